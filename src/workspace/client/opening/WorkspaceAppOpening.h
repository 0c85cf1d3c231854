#pragma once
// One attempt to get a window of one of the sender's apps into the workspace: maybe wait for input
// control, have the sender launch (or bring forward) the app, watch its catalog until a window of the app
// appears that was not there before, let it settle for a second, then place it or ask which of several to
// take. An app that had windows listed already and shows no new one a few seconds after its answer took
// the launch into one of those (a tab in its open window): then those are the ones to place or choose from. The operations here decide the next step from the catalog, the control situation and the time;
// they send nothing and touch no layout. Times are seconds of the workspace model's clock. Pure values.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/layout/WorkspaceDrop.h"
#include "workspace/layout/WorkspaceSource.h"
#include "workspace/layout/WorkspaceTile.h"

namespace velkora {

struct WorkspaceAppOpening {
    enum class Failure { launchFailed, noAnswer, noWindow, controlDenied, controlEnded, tileChanged, disconnected, hostLocked };
    enum class Control { allowed, requesting, denied, refused, off };

    struct Choosing {
        std::vector<CatalogWindowItem> candidates;  // in catalog order
        bool operator==(const Choosing&) const = default;
    };
    struct Placed {
        CatalogWindowItem window;
        bool operator==(const Placed&) const = default;
    };
    struct Failed {
        Failure failure = Failure::noWindow;
        bool operator==(const Failed&) const = default;
    };
    struct AwaitingControl {
        bool operator==(const AwaitingControl&) const = default;
    };
    struct Launching {
        bool operator==(const Launching&) const = default;
    };
    struct WaitingForWindow {
        bool operator==(const WaitingForWindow&) const = default;
    };
    using Phase = std::variant<Choosing, Placed, Failed, AwaitingControl, Launching, WaitingForWindow>;

    struct Step {
        enum class Kind { none, place, choose, fail, launch };
        Kind kind = Kind::none;
        std::vector<CatalogWindowItem> windows;  // place: the one window; choose: the candidates
        Failure failure = Failure::noWindow;     // fail
        bool operator==(const Step&) const = default;
        static Step none() { return {}; }
        static Step launch() { return {Kind::launch, {}, Failure::noWindow}; }
        static Step place(CatalogWindowItem window) { return {Kind::place, {std::move(window)}, Failure::noWindow}; }
        static Step choose(std::vector<CatalogWindowItem> windows) { return {Kind::choose, std::move(windows), Failure::noWindow}; }
        static Step fail(Failure failure) { return {Kind::fail, {}, failure}; }
    };

    // Where an app dropped on the workspace puts its window: at the drop target, or floating centred on
    // `floatAt` (unit picture coordinates); `panes` are the tree's panes when it was dropped, which a
    // split or an empty slot is counted against.
    struct Drop {
        WorkspaceWindowDrop target;
        std::optional<WorkspacePoint> floatAt;
        std::vector<std::string> panes;
        bool operator==(const Drop&) const = default;
    };

    std::string bundleID;
    std::string name;
    std::optional<std::string> tile;           // the pane the window is meant for
    std::optional<Drop> drop;                   // or where it was dropped
    std::optional<WorkspaceSource> tileSource;  // what that pane showed when the opening began
    Phase phase = AwaitingControl{};
    std::set<uint32_t> known;  // the app's windows listed when the launch began: never new
    double startedAt = 0;
    double phaseSince = 0;
    std::optional<double> firstSeenAt;  // new windows were first seen in this wait
    bool sawRequesting = false;
    bool pickWasStale = false;
    bool reveal = false;  // bring the app forward: an answer without a window is no failure
    bool fullscreenOnPlace = false;  // an app-first opening: its window is shown alone, full screen
    bool attached = false;           // an app-first opening found several windows of the app already listed
    bool reusing = false;            // no new window came: the app's windows listed before the launch are taken
    bool operator==(const WorkspaceAppOpening&) const = default;

    static constexpr double kControlLimit = 60;
    static constexpr double kAnswerLimit = 15;
    static constexpr double kWindowLimit = 20;
    static constexpr double kSettle = 1;
    static constexpr double kReuseAfter = 3;
    static constexpr double kSlowAfter = 5;

    // The window has a place of its own: a drop, or full screen alone.
    bool hasPlacement() const { return drop.has_value() || fullscreenOnPlace; }
    bool active() const {
        return !std::holds_alternative<Placed>(phase) && !std::holds_alternative<Failed>(phase);
    }
    // The windows of the app that were not listed when the launch began, in catalog order.
    std::vector<CatalogWindowItem> newWindows(const std::vector<CatalogWindowItem>& windows) const;
    // The windows the opening may take, in catalog order: the new ones, or once it reuses them, the app's
    // windows that were listed when the launch began.
    std::vector<CatalogWindowItem> candidates(const std::vector<CatalogWindowItem>& windows) const;
    void beginLaunch(const std::vector<CatalogWindowItem>& windows, double now);
    // The sender's answer to the launch; changes something only while launching.
    Step applyLaunchResult(bool ok, std::optional<bool> window, double now);
    // The periodic decision, also run on every new catalog and workspace state.
    Step stepAppOpening(const std::vector<CatalogWindowItem>& windows, Control control, bool targetIntact, double now);
    // Whether `current` (the pane with the opening's tile ID, none when gone) still shows what it showed.
    bool tileUnchanged(const WorkspaceTile* current) const;
    // An app-first opening is not tried again after control was refused or ended.
    bool canRetry() const;

    // Whether two bundle IDs name the same app (the sender names an app with and without ".desktop").
    static bool sameApp(std::string_view a, std::string_view b);
    static bool isRetryable(Failure failure) { return failure != Failure::tileChanged && failure != Failure::disconnected; }
    static const char* rawValue(Failure failure);
    // The control situation as log lines name it.
    static const char* controlName(Control control);
    static std::optional<Failure> failureNamed(const std::string& raw);
    // "id#generation" for each window, in order.
    static std::vector<std::string> windowKeys(const std::vector<CatalogWindowItem>& windows);

private:
    Step settle(const std::vector<CatalogWindowItem>& fresh, double now);
    Step take(const std::vector<CatalogWindowItem>& windows);
    Step failWith(Failure failure);
};

}  // namespace velkora
