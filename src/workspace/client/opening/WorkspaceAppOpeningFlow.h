#pragma once
// Opening one of the sender's apps from the picker, and app-first sessions. An opening (at most one at a
// time) asks for input control when it must, has the sender launch the app, watches the catalog once a
// second until the app's new window appears, and then has it placed in the pane the picker was opened for,
// or asks which of several to take, or ends with a reason. An app-first session shows one app alone, full
// screen on this computer; leaving it brings back the layout, the full-screen pane and the display mode
// from before it, and a one-time note says where input goes. The layout itself is changed only through
// the Link, by the workspace's one writer of it.
//
// Runs on the workspace model's main queue; holds no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/opening/WorkspaceAppFirst.h"
#include "workspace/client/opening/WorkspaceAppOpening.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class UserDefaults;

class WorkspaceAppOpeningFlow {
public:
    static constexpr const char* kAppFirstInputNoteShownKey = "workspace.appFirstInputNoteShown";
    static constexpr Duration kAppFirstInputNoteDuration = std::chrono::seconds(8);

    // What the flow needs of the workspace around it.
    struct Link {
        std::function<bool(const nlohmann::ordered_json&)> send;
        // Tells the observers to read the workspace again.
        std::function<void()> announceChange;
        // Seconds on the workspace's clock.
        std::function<double()> now;
        std::function<void(std::string_view)> log;
        // The session's input control.
        std::function<bool()> inputAllowed;
        // A launch of the app is about to be asked for.
        std::function<void(const std::string& bundleID)> launching;
        std::function<SessionInputWireState()> controlState;
        std::function<void()> requestControl;
        // The sender's last window catalog.
        std::function<const std::optional<WorkspaceCatalogMessage>&()> catalog;
        // The connected sender, and whether this computer shows Window view, extends or mirrors it.
        std::function<const std::optional<std::string>&()> host;
        std::function<bool()> windowMode;
        std::function<bool()> extending;
        std::function<bool()> mirroring;
        // Asks the receiver session for Window view, or for Mirror or Extend; false when it could not go out.
        std::function<bool()> requestWindowMode;
        std::function<bool(ReceiverDisplayMode)> requestDisplayMode;
        // True: `perform` waits for the person to confirm leaving Extend, and the caller must not go on.
        std::function<bool(std::function<void()>)> askToLeaveExtend;
        // The picker: whether it is open, the pane it was opened for, and closing it without telling anyone.
        std::function<bool()> overviewOpen;
        std::function<const std::optional<std::string>&()> replacingTile;
        std::function<void()> closePicker;
        // An opening's window goes into `tile` as a window picked there does.
        std::function<void(const CatalogWindowItem&, const std::optional<std::string>& tile)> placeOpenedWindow;
        // An opening's window goes where its app was dropped: floating at the point, else at the target.
        std::function<void(const CatalogWindowItem&, WorkspacePoint)> floatOpenedWindow;
        std::function<void(const CatalogWindowItem&, const WorkspaceWindowDrop&)> dropOpenedWindow;
        // The layouts: the user's own, fitted to the canvas; the pane shown alone here.
        std::function<const WorkspaceLayout&()> saved;
        std::function<const WorkspaceLayout&()> arranged;
        std::function<const std::optional<std::string>&()> localFullscreen;
        // What a tile showing the catalog entry shows, and the entry's generation kept for it.
        std::function<WorkspaceSource(const CatalogWindowItem&)> sourceFor;
        std::function<void(const WorkspaceSource&, uint64_t)> setWindowGeneration;
        // A new tile (with the next tile ID) showing `source`.
        std::function<WorkspaceTile(const WorkspaceSource&)> newTile;
        // One undo step: the user's layout becomes the tile alone, with no pane shown alone; stored and
        // published.
        std::function<void(const WorkspaceTile&)> showAlone;
        // One undo step: the layout and the pane shown alone from before a session come back (without
        // windows since closed); stored, published and sent at once.
        std::function<void(const WorkspaceAppFirst::Previous&)> restore;
        std::function<void(const std::string&)> enterLocalFullscreen;
        // The settings store, none before it is given.
        std::function<UserDefaults*()> defaults;
    };

    WorkspaceAppOpeningFlow(Scheduler& main, Link link);
    ~WorkspaceAppOpeningFlow();
    WorkspaceAppOpeningFlow(const WorkspaceAppOpeningFlow&) = delete;
    WorkspaceAppOpeningFlow& operator=(const WorkspaceAppOpeningFlow&) = delete;

    // ---- Opening an app from the picker.
    const std::optional<WorkspaceAppOpening>& appOpening() const { return appOpening_; }
    // The opening has been launching or waiting for its window for 5 s or more.
    bool appOpeningSlow() const { return appOpeningSlow_; }
    // Goes up each time an opening starts, asks to choose or fails.
    int appOpeningRound() const { return appOpeningRound_; }
    // The picker's confirmation of `app`: only while the picker is open, for the pane it was opened for.
    void confirmAppFromPicker(const SenderAppItem& app, bool requestControl);
    void openAppFromPicker(const std::string& bundleID, const std::string& name, std::optional<std::string> tile,
                           std::optional<WorkspaceAppOpening::Drop> drop, bool requestControl, bool reveal);
    // The person's choice among several new windows.
    void pickOpenedWindow(uint32_t windowID, uint64_t generation);
    void retryAppOpening(bool reveal);
    // A new catalog or state came: the opening takes its next step.
    void handleAppOpeningWindows();
    void performAppOpeningAction(const WorkspaceAppOpening::Step& step);
    void cancelAppOpening();
    void applyLaunchResult(const std::string& bundleID, bool ok, std::optional<bool> window);
    // An active opening ends with `failure` (the connection ended, the sender locked).
    void endAppOpeningWith(WorkspaceAppOpening::Failure failure);
    // Asks the sender to launch (or bring forward) the app; false when input may not be sent or the send failed.
    bool launchApp(const std::string& bundleID, bool reveal);

    // ---- App-first sessions.
    // Opens the app full screen: one of its listed windows at once (the person chooses among several),
    // else it is launched when control is held; without control and without a window it fails at once.
    void requestAppFirst(const std::string& bundleID, const std::string& name, bool reveal);
    // The session's window alone in one pane, full screen, in Window view; what was there is kept.
    void placeAppFirst(const CatalogWindowItem& window, const std::string& bundleID, const std::string& name);
    // Leaves the session: the layout, pane and display mode from before it come back.
    void endAppFirst();
    // Whether the sender's running apps still list the session's app.
    bool appFirstAppListed(const WorkspaceAppFirst& session) const;
    // Window view started: a return to the mode from before a session left outside it is asked for now.
    void windowViewStarted();
    // The sender emptied these tiles: a session whose pane is one of them has ended.
    void panesEmptied(const std::set<std::string>& tiles);
    // Window view was asked for by other means: no earlier mode is brought back once it starts.
    void dropReturnMode() { appFirstWindowRequest_.returnMode.reset(); }
    // Another sender: the session and the switch asked for belong to the last one.
    void forgetSender();
    const std::optional<WorkspaceAppFirst>& appFirst() const { return appFirst_; }
    // The one-time note on where input goes, up for 8 s after the first session started.
    bool appFirstInputNote() const { return appFirstInputNote_; }
    const WorkspaceAppFirstWindowRequest& appFirstWindowRequest() const { return appFirstWindowRequest_; }

private:
    WorkspaceAppOpening::Control appOpeningControl(bool withRequest) const;
    bool appOpeningStillValid(const WorkspaceAppOpening& opening) const;
    std::optional<WorkspaceSource> tileSource(const std::string& tile) const;
    std::vector<CatalogWindowItem> catalogWindows() const;
    void startAppOpeningWatcher();
    void stopAppOpeningWatcher();
    void publishAppOpening(WorkspaceAppOpening opening, const WorkspaceAppOpening::Step& step);
    void logAppOpening(const std::string& line) const;
    void returnToPreviousMode(ReceiverDisplayMode mode);
    void showAppFirstInputNote();
    void logAppFirst(const std::string& line) const;

    Scheduler& main_;
    Link link_;
    std::optional<WorkspaceAppOpening> appOpening_;
    bool appOpeningSlow_ = false;
    int appOpeningRound_ = 0;
    Timer appOpeningTask_;
    std::optional<WorkspaceAppFirst> appFirst_;
    bool appFirstInputNote_ = false;
    Timer appFirstInputNoteClear_;
    WorkspaceAppFirstWindowRequest appFirstWindowRequest_;
    std::shared_ptr<WorkspaceAppOpeningFlow*> self_ = std::make_shared<WorkspaceAppOpeningFlow*>(this);
};

}  // namespace velkora
