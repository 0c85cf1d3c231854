#pragma once
// The receiver's settings pages in the running program: each is built from the receiver role's running
// session, and its choices go to whichever session runs when they are made (none: they go nowhere). While
// the role does not run, a page says why. One page shows at a time, picked at the top; it starts on the
// Overview.
#include <functional>
#include <optional>

#include "settings/receiver/ReceiverDevicesPage.h"
#include "settings/receiver/ReceiverDisplaysPage.h"
#include "settings/receiver/ReceiverOverviewPage.h"
#include "settings/receiver/ReceiverRemoteAccessPage.h"
#include "settings/receiver/ReceiverStreamingPage.h"
#include "settings/receiver/ReceiverSystemPage.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/window/SettingsCategory.h"

namespace velkora {

class ReceiverAdaptiveState;
class ReceiverController;
class SettingsNavigationModel;
class StreamReceiver;
class UserDefaults;

// What the Displays and Streaming pages read of a running receiver; `streaming`, `framesPerSecond` and
// `avSyncOffsetMs` are the role's own.
ReceiverDisplaysFacts receiverDisplaysFacts(StreamReceiver& receiver, bool streaming);
ReceiverStreamingFacts receiverStreamingFacts(StreamReceiver& receiver, std::optional<int64_t> framesPerSecond,
                                              int avSyncOffsetMs);

class RunningReceiverPages final : private ReceiverStreamingHost,
                                   private ReceiverOverviewHost,
                                   private ReceiverDisplaysHost,
                                   private ReceiverSystemHost {
public:
    // In the order they are offered.
    enum class Page { overview, displays, streaming, system, remoteAccess };

    using PinnedPeers = std::function<std::vector<std::pair<std::string, std::string>>()>;

    // `changed`: the shown page must be drawn again (another page was picked or a stored setting changed).
    // `pinnedPeers`: the receiver role's paired computers (peer, name), for Remote Access.
    RunningReceiverPages(ReceiverController& controller, UserDefaults& defaults, ReceiverAdaptiveState& adaptive,
                         ReceiverSystemParts systemParts, std::function<void()> changed, PinnedPeers pinnedPeers = {});

    // The picked page under `title`, after the row that picks it.
    SettingsPage page(const std::string& title);
    void show(Page page);

    // In the receiver's own settings window: its pages are walked by `navigation`, and `devices` is its
    // Devices page. Set once, before any page is built.
    void showInWindow(SettingsNavigationModel& navigation, ReceiverDevicesPage::Parts devices) {
        navigation_ = &navigation;
        devices_.emplace(std::move(devices));
    }
    // The window's page of `category`, under its title; while the receiver does not run, why.
    SettingsPage windowPage(SettingsCategory category);
    std::optional<SettingsAlert> windowPageAlert(SettingsCategory category);
    // The System page's Streaming Diagnostics section, whose panel shows the running receiver's recorder.
    StreamDiagnosticsSection& diagnostics() { return diagnostics_; }

private:
    SettingsPage pageShown();
    void requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) override;
    void sendStreamingPriority(const std::string& priority) override;
    void requestMaxFPS(bool enabled, int64_t maxFPS) override;
    void resyncAudio() override;
    void setAudioPreferred(bool preferred) override;
    void setAVSyncOffset(int64_t milliseconds) override;
    void showVideoWindow() override;
    void openInFullScreenChanged(bool on) override;
    void reconnect() override;
    void disconnect() override;
    void setAutoReconnectEnabled(bool enabled) override;
    void openDisplays() override;
    void openDevices() override;
    void pageSettingChanged() override;
    void sendVideoRequest(bool enabled) override;
    void requestDisplayMode(ReceiverDisplayMode mode) override;
    void dismissModeRefusal() override;
    void requestMirrorDisplay(const std::optional<std::string>& uuid) override;
    void requestExtendShape(const ExtendDisplayShapePreference& preference) override;
    void setReceiverName(const std::string& name) override;

    ReceiverController& controller_;
    UserDefaults& defaults_;
    ReceiverAdaptiveState& adaptive_;
    std::function<void()> changed_;
    StreamDiagnosticsSection diagnostics_;
    const ReceiverSystemParts systemParts_;
    ReceiverRemoteAccessPage remoteAccess_;
    Page shown_ = Page::overview;
    SettingsNavigationModel* navigation_ = nullptr;
    std::optional<ReceiverDevicesPage> devices_;
};

}  // namespace velkora
