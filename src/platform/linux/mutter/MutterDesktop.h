#pragma once
// What GNOME's compositor tells of its desktop to the rest of the sender: the monitors to capture (no
// windows: per-window capture needs an X11 session), the displays as the display configuration arranges
// them, and whether its screen-cast and remote-desktop services are there (the capture permissions: the
// compositor asks no one, so a service on the bus is a grant). Each call asks the compositor anew over
// a session-bus connection of its own; any thread.
#include <memory>
#include <string>

#include "platform/capture/CapturePermissions.h"
#include "platform/displays/DisplayConfiguration.h"
#include "platform/capture/ShareableContentSource.h"

namespace velkora {

class MutterVirtualStreams;
class SerialQueue;

class MutterShareableContent final : public ShareableContentSource {
public:
    MutterShareableContent();
    ~MutterShareableContent() override;
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override;
    // Reports MonitorsChanged, read every 100 ms on the source's queue.
    void watch(std::function<void()> onReconfigured) override;
    void stop() override;

    struct Core;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};


// Changes are applied as a temporary monitors configuration (gone at the next login, never written for
// the owner), and only the program's own virtual monitors (`ours`) may be moved or switched: the other
// monitors' layout is the owner's, and keeps its place and mode.
class MutterDisplayConfiguration final : public DisplayConfiguration {
public:
    explicit MutterDisplayConfiguration(std::shared_ptr<MutterVirtualStreams> ours = nullptr) : ours_(std::move(ours)) {}
    std::vector<DisplayID> activeDisplays() override;
    std::vector<DisplayID> onlineDisplays() override;
    DisplayID mainDisplay() override;
    DisplayFacts facts(DisplayID display) override;
    std::vector<DisplayMode> modes(DisplayID display) override;
    std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() override;

private:
    std::shared_ptr<MutterVirtualStreams> ours_;
};

class MutterCapturePermissions final : public CapturePermissions {
public:
    bool screenRecordingGranted() override;
    bool accessibilityGranted() override;
};

// Whether `name` has an owner on the session bus now.
bool sessionBusNameOwned(const char* name);

}  // namespace velkora
