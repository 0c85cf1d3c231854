#pragma once
// The receiver's workspace model (Window view): what the connected sender offers (its feature flags, its
// display mode, its lock and privacy-shield state, the sender it is), the window picker and arranging
// switches of the receiver window, a pending request to show one of the sender's windows, and the
// catalog requests while the picker is open. One model lives as long as the receiver controller; each
// receiver session rewires its injected functions. Main actor only.
//
// Observers are told after every change of what the views read.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/AppInventoryRequestPlanner.h"
#include "workspace/client/RemoteFilesModel.h"
#include "workspace/client/ClipboardModel.h"
#include "workspace/client/WorkspaceEvent.h"

namespace velkora {

class WorkspaceModel {
public:
    static constexpr Duration kPrivacyNoticeDuration = std::chrono::milliseconds(4000);
    static constexpr Duration kCatalogRefreshPeriod = std::chrono::seconds(3);

    // A request to bring one of the sender's windows forward, waiting for input control.
    struct PendingWindowShow {
        std::string host;       // the sender the request was made for
        uint32_t windowID = 0;  // the window to bring forward
        std::optional<std::string> pane;
        double deadline = 0;    // on `clock`: the request expires then
        bool sawPrompt = false;  // the control request was seen pending
        bool operator==(const PendingWindowShow&) const = default;
    };

    explicit WorkspaceModel(Scheduler& main);
    ~WorkspaceModel();
    WorkspaceModel(const WorkspaceModel&) = delete;
    WorkspaceModel& operator=(const WorkspaceModel&) = delete;

    // Injected by the receiver controller for each receiver session; the defaults reach nothing.
    std::function<bool(const nlohmann::ordered_json&)> send = [](const nlohmann::ordered_json&) { return false; };
    std::function<bool()> requestWindowMode = [] { return false; };
    std::function<bool()> inputAllowed = [] { return false; };
    std::function<bool()> mirroring = [] { return false; };
    std::function<bool()> extending = [] { return false; };
    std::function<std::optional<MirrorDisplayEntry>()> mirrorChoice = [] { return std::nullopt; };
    std::function<SessionInputWireState()> controlState = [] { return SessionInputWireState::allowed; };
    std::function<void()> requestControl = [] {};
    std::function<bool()> requestControlForWindowShow = [] { return false; };
    std::function<void()> withdrawControlForWindowShow = [] {};
    // Seconds; the model's deadlines are read against it.
    std::function<double()> clock;
    // The window-action layer's request that brings a window forward on the sender once control is
    // allowed; none: the user is asked to choose Show again.
    std::function<void(const PendingWindowShow&)> showWindowOnSender;

    // Makes the clipboard client, which the sender's features, "clip" messages and disconnection reach
    // from then on; `origin` is this side's identity in clipboard events.
    void enableClipboard(UserDefaults& defaults, std::optional<std::string> origin);
    ClipboardModel* clipboard() const { return clipboard_.get(); }
    // Runs after the clipboard client's state changed.
    std::function<void()> clipboardChanged;

    // Applies one event of the receiver session (in the order they were posted).
    void handleWorkspaceEvent(const WorkspaceEvent& event);
    // Every change of the session's input-control state: a pending show request goes on, waits or ends.
    void failWindowShow(SessionInputWireState state);
    // Asks the sender for its window and app catalogs now, and again every 3 s while the picker is open.
    void refreshCatalog();
    // Opens the window picker to add windows (not to replace one): what the title bar's "Windows" button
    // and the window shortcut do.
    void openWindowOverview();
    // A request to show a window waits for input control (the window-action layer starts it).
    void beginWindowShow(PendingWindowShow request);

    // What the views read.
    bool available() const { return available_; }
    bool windowMode() const { return windowMode_; }
    bool senderLocked() const { return senderLocked_; }
    const std::optional<bool>& privacyShieldNotice() const { return privacyShieldNotice_; }
    bool canCloseWindows() const { return canCloseWindows_; }
    bool canUseDisplayActions() const { return canUseDisplayActions_; }
    bool canResizeWindows() const { return canResizeWindows_; }
    bool canShowOverviewPane() const { return canShowOverviewPane_; }
    bool canLockSender() const { return canLockSender_; }
    bool canArrangeDisplays() const { return canArrangeDisplays_; }
    bool trackpadPeekSupported() const { return trackpadPeekSupported_; }
    bool workspaceTrackpadSupported() const { return workspaceTrackpadSupported_; }
    bool extendedDisplaySupported() const { return extendedDisplaySupported_; }
    bool supportsOffscreenRestore() const { return supportsOffscreenRestore_; }
    const std::optional<std::string>& host() const { return host_; }
    bool overviewOpen() const { return overviewOpen_; }
    const std::optional<std::string>& replacingTile() const { return replacingTile_; }
    bool arranging() const { return arranging_; }
    bool windowShowPending() const { return windowShowPending_; }
    const std::optional<std::string>& windowShowNotice() const { return windowShowNotice_; }
    const std::optional<PendingWindowShow>& pendingWindowShow() const { return pendingWindowShow_; }
    const AppInventoryRequestPlanner& inventory() const { return inventory_; }
    // A layout send waits for the sender's first window catalog.
    bool awaitingCatalogToSend() const { return awaitingCatalogToSend_; }

    // The connected sender's shared files.
    RemoteFilesModel& files() { return files_; }
    const RemoteFilesModel& files() const { return files_; }

    // The views' switches.
    void setOverviewOpen(bool open);
    void setReplacingTile(std::optional<std::string> tile);
    void setArranging(bool arranging);

    using ObserverID = uint64_t;
    ObserverID observe(std::function<void()> observer);
    void unobserve(ObserverID id);
    // Tells the observers to read the model again.
    void announceChange();

private:
    void applyFeatures(const std::set<std::string>& names);
    void setSenderLocked(bool locked);
    void showPrivacyNotice(bool on);
    void applyMode(bool window);
    void applyConnected(const std::string& peer);
    void applyDisconnected();
    void endWindowShow(std::optional<std::string> notice, bool withdrawControl);
    void requestAppCatalog(bool forced);
    void scheduleCatalogRefresh();
    bool catalogPanelOpen() const { return overviewOpen_; }
    double now() const;

    Scheduler& main_;
    RemoteFilesModel files_;
    bool available_ = false;
    bool windowMode_ = false;
    bool senderLocked_ = false;
    std::optional<bool> privacyShieldNotice_;
    Timer privacyNoticeClear_;
    bool canCloseWindows_ = false;
    bool canUseDisplayActions_ = false;
    bool canResizeWindows_ = false;
    bool canShowOverviewPane_ = false;
    bool canLockSender_ = false;
    bool canArrangeDisplays_ = false;
    bool trackpadPeekSupported_ = false;
    bool workspaceTrackpadSupported_ = false;
    bool extendedDisplaySupported_ = false;
    bool supportsOffscreenRestore_ = false;
    std::optional<std::string> host_;
    bool overviewOpen_ = false;
    std::optional<std::string> replacingTile_;
    bool arranging_ = false;
    std::optional<PendingWindowShow> pendingWindowShow_;
    bool windowShowPending_ = false;
    std::optional<std::string> windowShowNotice_;
    bool awaitingCatalogToSend_ = false;
    AppInventoryRequestPlanner inventory_;
    Timer refreshTimer_;
    std::map<ObserverID, std::function<void()>> observers_;
    ObserverID nextObserver_ = 1;
    std::shared_ptr<WorkspaceModel*> self_ = std::make_shared<WorkspaceModel*>(this);
    std::unique_ptr<ClipboardModel> clipboard_;
};

}  // namespace velkora
