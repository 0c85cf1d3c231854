#pragma once
// What Stage Manager control knows and tells the owner: the two Dock options a switch also sets, the state
// of the two shortcuts, the debt of a switch made for Window mode, the pause after too many switches, the
// last switch run (stored between launches as JSON) and the last one declined, and the sentences the
// System page shows for all of it. Dates count seconds from 1 January 2001 UTC, as stored.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// The keys under which Stage Manager control keeps its state.
namespace stagemanager_keys {
inline constexpr const char* kOffDuringWindowMode = "stageManager.offDuringWindowMode";
inline constexpr const char* kTurnedOffByVelkora = "stageManager.turnedOffByVelkora";
inline constexpr const char* kLastChange = "stageManager.lastChange";
inline constexpr const char* kPendingShortcutSetup = "stageManager.pendingShortcutSetup";
inline constexpr const char* kShortcutFormat = "stageManager.shortcutFormat";
inline constexpr const char* kShortcutShowDock = "stageManager.shortcutShowDock";
inline constexpr const char* kShortcutShowRecentApps = "stageManager.shortcutShowRecentApps";
}  // namespace stagemanager_keys

// The layout of the shortcut files this program makes; a record under another format counts as none.
inline constexpr int64_t kStageManagerShortcutFormat = 2;

struct DockSettings {
    bool showDock = true;        // the Dock is not hidden automatically
    bool showRecentApps = true;  // Stage Manager's strip shows recent applications
    bool operator==(const DockSettings&) const = default;

    nlohmann::json toJSON() const;
    // Both keys as Booleans, or none.
    static std::optional<DockSettings> fromJSON(const nlohmann::json& value);
    // What a switch from `before` to `after` changed, in words ("turns Dock hiding on", ...).
    static std::vector<std::string> changes(const DockSettings& before, const DockSettings& after);
};

struct StageManagerStatus {
    enum class Shortcuts { unknown, missing, ready, outdated, settingsChanged };

    struct Change {
        enum class Outcome { done, notApplied, failed, timedOut, couldNotStart };
        bool turnOn = false;
        bool automatic = false;
        double at = 0;
        Outcome outcome = Outcome::done;
        int32_t exitCode = 0;  // -1: the tool could not start; -2: it timed out
        std::optional<std::string> errorSummary;
        std::optional<DockSettings> dockBefore, dockAfter;  // only when the switch changed them
        bool operator==(const Change&) const = default;

        nlohmann::json toJSON() const;
        static std::optional<Change> fromJSON(const nlohmann::json& value);
        // The stored form: the JSON text; text that does not decode reads as no change. A record nests
        // two levels (the change, a Dock record in it); text nested deeper than kMaxStoredDepth is refused
        // as it is read, before anything walks it.
        static constexpr int kMaxStoredDepth = 16;
        std::string encoded() const;
        static std::optional<Change> decode(std::string_view stored);
    };

    struct Skip {
        enum class Reason { notSetUp, needsSetUpAgain, paused };
        bool turnOn = false;
        Reason reason = Reason::notSetUp;
        double at = 0;
        bool operator==(const Skip&) const = default;
    };

    Shortcuts shortcuts = Shortcuts::unknown;
    std::set<std::string> present;
    std::vector<std::string> copies;
    bool setupNeedsRemoval = false;
    std::optional<DockSettings> shortcutDock;
    std::optional<DockSettings> liveDock;
    bool owed = false;
    int64_t windowModes = 0;
    std::optional<double> restoreAt;
    std::optional<double> pausedUntil;
    std::optional<Change> lastChange;
    std::optional<Skip> lastSkip;
    bool operator==(const StageManagerStatus&) const = default;

    // A date as the time of day alone, in the owner's short style.
    using TimeText = std::function<std::string(double date)>;
    // The sentences that tell the owner how things stand at `now`, in order; possibly none.
    static std::vector<std::string> lines(const StageManagerStatus& status, double now, const TimeText& timeText);
};

// The wall clock now, in seconds from 1 January 2001 UTC.
double stageManagerNow();

std::string_view outcomeName(StageManagerStatus::Change::Outcome outcome);
std::optional<StageManagerStatus::Change::Outcome> outcomeNamed(std::string_view name);
std::string_view skipReasonName(StageManagerStatus::Skip::Reason reason);

}  // namespace velkora
