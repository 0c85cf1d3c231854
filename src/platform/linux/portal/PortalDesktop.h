#pragma once
// What the desktop portal tells of the desktop, for the sender's listings and input: one display (the
// portal's stream, whichever monitor the owner picks for it) at the size of the stream last granted
// (before any, a full-HD guess the encoder scales from), beside it the virtual monitor of an extending
// session while one is wanted (where the portal offers virtual monitors), the pointer where this program
// last put it, and permissions that hold (the portal asks the owner at each start instead).
#include <memory>

#include "platform/capture/CapturePermissions.h"
#include "platform/input/PointerScreen.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/displays/VirtualMonitors.h"

namespace velkora {

class PortalGrants;

// The part of the desktop the portal's monitor covers.
ScreenRect portalDisplayBounds(const PortalGrants& grants);

class PortalShareableContent final : public ShareableContentSource {
public:
    explicit PortalShareableContent(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override;
    void watch(std::function<void()>) override {}
    void stop() override {}

private:
    std::shared_ptr<PortalGrants> grants_;
};

class PortalPointerScreen final : public PointerScreen {
public:
    explicit PortalPointerScreen(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}
    std::optional<ScreenPoint> pointer() override;
    std::vector<ScreenMonitor> monitors() override;
    std::map<uint32_t, std::string> monitorNames() override;

private:
    std::shared_ptr<PortalGrants> grants_;
};

// The virtual monitor of an extending session: it is the portal's to make when the session's stream
// starts, so here it only records the size the session asks of it.
class PortalVirtualMonitors final : public VirtualMonitorFactory {
public:
    explicit PortalVirtualMonitors(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}
    // None, with a log line naming the reason, when the portal offers no virtual monitor.
    std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) override;
    // A Wayland compositor scales each monitor on its own: the receiver's scale.
    double pixelsPerPoint(double statedScale) override { return statedScale; }

private:
    std::shared_ptr<PortalGrants> grants_;
};

class PortalCapturePermissions final : public CapturePermissions {
public:
    bool screenRecordingGranted() override { return true; }
    bool accessibilityGranted() override { return true; }
};

}  // namespace velkora
