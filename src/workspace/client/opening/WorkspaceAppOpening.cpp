/*
 * Decides, step by step, whether one launch of an app ends in a window to place, a choice between
 * several, or a failure. stepAppOpening moves the phase from waiting for control through launching
 * to waiting for the window, and applyLaunchResult feeds in the sender's answer. Both return a
 * Step the caller has to carry out. beginLaunch must come before the launch, because the known set
 * it fills is what later separates new windows from old ones.
 */
#include "workspace/client/opening/WorkspaceAppOpening.h"

#include <array>
#include <string_view>

namespace velkora {

namespace {

// A window whose ID has this bit set is never offered, neither as new nor for reuse.
constexpr uint32_t kTopBit = 0x8000'0000u;

// A sender lists an app by its desktop entry's name with or without the ".desktop" ending: its app list
// without, its windows with.
std::string_view appName(std::string_view bundle) {
    // The length must exceed eight so that a bundle called just ".desktop" does not become an
    // empty name.
    if (bundle.size() > 8 && bundle.ends_with(".desktop")) bundle.remove_suffix(8);
    return bundle;
}

// Indexed by the value of Failure, so the names must keep the enum's order; failureNamed searches
// the same table backwards.
constexpr std::array<const char*, 8> kFailureNames{"launchFailed", "noAnswer",   "noWindow",     "controlDenied",
                                                   "controlEnded", "tileChanged", "disconnected", "macLocked"};

}  // namespace

const char* WorkspaceAppOpening::rawValue(Failure failure) { return kFailureNames[size_t(failure)]; }

const char* WorkspaceAppOpening::controlName(Control control) {
    switch (control) {
        case Control::allowed: return "allowed";
        case Control::requesting: return "requesting";
        case Control::denied: return "denied";
        case Control::refused: return "refused";
        case Control::off: return "off";
    }
    return "off";
}

std::optional<WorkspaceAppOpening::Failure> WorkspaceAppOpening::failureNamed(const std::string& raw) {
    for (size_t k = 0; k < kFailureNames.size(); ++k)
        if (raw == kFailureNames[k]) return Failure(k);
    return std::nullopt;
}

std::vector<std::string> WorkspaceAppOpening::windowKeys(const std::vector<CatalogWindowItem>& windows) {
    std::vector<std::string> keys;
    keys.reserve(windows.size());
    // Window 7 of generation 2 gives "7#2"; a new generation or another order therefore makes the
    // list count as changed.
    for (const auto& window : windows) keys.push_back(std::to_string(window.id) + "#" + std::to_string(window.generation));
    return keys;
}

std::vector<CatalogWindowItem> WorkspaceAppOpening::newWindows(const std::vector<CatalogWindowItem>& windows) const {
    std::vector<CatalogWindowItem> fresh;
    for (const auto& window : windows)
        if (sameApp(window.bundleID, bundleID) && !known.count(window.id) && !(window.id & kTopBit))
            fresh.push_back(window);
    return fresh;
}

std::vector<CatalogWindowItem> WorkspaceAppOpening::candidates(const std::vector<CatalogWindowItem>& windows) const {
    if (!reusing) return newWindows(windows);
    std::vector<CatalogWindowItem> listed;
    for (const auto& window : windows)
        if (sameApp(window.bundleID, bundleID) && known.count(window.id) && !(window.id & kTopBit)) listed.push_back(window);
    return listed;
}

void WorkspaceAppOpening::beginLaunch(const std::vector<CatalogWindowItem>& windows, double now) {
    known.clear();
    reusing = false;
    for (const auto& window : windows)
        if (sameApp(window.bundleID, bundleID)) known.insert(window.id);
    // Both clocks restart here, so time spent waiting for control counts neither towards the
    // answer limit nor as a slow launch.
    phase = Launching{};
    startedAt = phaseSince = now;
    firstSeenAt.reset();
}

WorkspaceAppOpening::Step WorkspaceAppOpening::failWith(Failure failure) {
    phase = Failed{failure};
    return Step::fail(failure);
}

WorkspaceAppOpening::Step WorkspaceAppOpening::applyLaunchResult(bool ok, std::optional<bool> window, double now) {
    if (!std::holds_alternative<Launching>(phase)) return Step::none();
    if (!ok) return failWith(Failure::launchFailed);
    // No word about a window, or reveal being set, means waiting on; only a plain "no window"
    // without reveal fails at once.
    if (!window || *window || reveal) {
        phase = WaitingForWindow{};
        phaseSince = now;
        return Step::none();
    }
    return failWith(Failure::noWindow);
}

WorkspaceAppOpening::Step WorkspaceAppOpening::settle(const std::vector<CatalogWindowItem>& fresh, double now) {
    // The wait runs from the first sighting: seen at 10.0, a window is taken at 11.0 or later,
    // together with others that came meanwhile.
    if (!firstSeenAt) firstSeenAt = now;
    if (now - *firstSeenAt < kSettle) return Step::none();
    return take(fresh);
}

WorkspaceAppOpening::Step WorkspaceAppOpening::take(const std::vector<CatalogWindowItem>& windows) {
    if (windows.size() == 1) {
        phase = Placed{windows.front()};
        return Step::place(windows.front());
    }
    // Callers pass at least one window, so this is reached with two or more.
    phase = Choosing{windows};
    return Step::choose(windows);
}

WorkspaceAppOpening::Step WorkspaceAppOpening::stepAppOpening(const std::vector<CatalogWindowItem>& windows, Control control,
                                                             bool targetIntact, double now) {
    if (!active()) return Step::none();
    if (!targetIntact) return failWith(Failure::tileChanged);
    const std::vector<CatalogWindowItem> fresh = candidates(windows);

    if (auto* choosing = std::get_if<Choosing>(&phase)) {
        if (fresh.empty()) return failWith(Failure::noWindow);
        // An unchanged list yields no step, so the choice on show is not presented again at every
        // turn.
        if (windowKeys(fresh) == windowKeys(choosing->candidates)) return Step::none();
        phase = Choosing{fresh};
        return Step::choose(fresh);
    }
    if (std::holds_alternative<AwaitingControl>(phase)) {
        switch (control) {
            case Control::allowed:
                beginLaunch(windows, now);
                return Step::launch();
            case Control::requesting:
                sawRequesting = true;
                break;
            case Control::denied:
                // A denial counts only after a request was seen pending; before that it may be the
                // answer to an earlier request.
                if (sawRequesting) return failWith(Failure::controlDenied);
                break;
            case Control::refused:
                return failWith(Failure::controlDenied);
            case Control::off:
                break;
        }
        if (now - phaseSince >= kControlLimit) return failWith(Failure::controlDenied);
        return Step::none();
    }
    if (std::holds_alternative<Launching>(phase)) {
        if (!fresh.empty()) {
            // A window can be listed before the answer arrives; a late answer is then ignored,
            // since the phase is no longer Launching.
            phase = WaitingForWindow{};
            phaseSince = now;
            return settle(fresh, now);
        }
        if (control != Control::allowed) return failWith(Failure::controlEnded);
        if (now - phaseSince >= kAnswerLimit) return failWith(Failure::noAnswer);
        return Step::none();
    }
    // Waiting for the window.
    if (!fresh.empty()) return settle(fresh, now);
    // A window that vanished before settling starts the second afresh when one appears again.
    firstSeenAt.reset();
    if (!reusing && now - phaseSince >= kReuseAfter) {
        // The flag is set first because candidates depends on it, and stays set if windows are
        // found, so later steps compare the same kind of list. With none found, the wait for a new
        // window goes on up to kWindowLimit.
        reusing = true;
        if (auto listed = candidates(windows); !listed.empty()) return take(listed);
        reusing = false;
    }
    if (now - phaseSince >= kWindowLimit) return failWith(Failure::noWindow);
    return Step::none();
}

bool WorkspaceAppOpening::tileUnchanged(const WorkspaceTile* current) const {
    if (!tile) return true;
    if (!current) return false;
    // A pane that was empty at the start must still be empty.
    if (!tileSource) return !current->source;
    return current->source && current->source->host == tileSource->host && current->source->windowID == tileSource->windowID;
}

bool WorkspaceAppOpening::canRetry() const {
    const auto* failed = std::get_if<Failed>(&phase);
    if (!failed || !isRetryable(failed->failure)) return false;
    return !fullscreenOnPlace || (failed->failure != Failure::controlDenied && failed->failure != Failure::controlEnded);
}

bool WorkspaceAppOpening::sameApp(std::string_view a, std::string_view b) { return appName(a) == appName(b); }

}  // namespace velkora
