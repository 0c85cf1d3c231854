/*
 * Converts Stage Manager status values to and from stored JSON, and words them as the lines shown
 * to the owner. A change is stored through encoded and toJSON, and comes back through decode and
 * fromJSON, which reject the whole record if one known field has the wrong type. Outcome and
 * reason names are the fixed machine form, while the phrase helpers give the readable form used by
 * lines. Nothing here keeps state: lines gets the current time and the time formatter from its
 * caller.
 */
#include "stagemanager/StageManagerStatus.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "foundation/DepthBoundedJSON.h"
#include "foundation/ReferenceDate.h"

namespace velkora {

namespace {

using Outcome = StageManagerStatus::Change::Outcome;
using Reason = StageManagerStatus::Skip::Reason;

// The separator is added only once there is text before it: "a" and "b" with " and " give "a and
// b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// These phrases end a sentence in lines, which adds the full stop. The exit code is shown only for
// failed.
std::string outcomePhrase(const StageManagerStatus::Change& change) {
    switch (change.outcome) {
        case Outcome::done: return "done";
        case Outcome::notApplied: return "the desktop didn't apply it";
        case Outcome::failed: return "the shortcut failed (exit " + std::to_string(change.exitCode) + ")";
        case Outcome::timedOut: return "the shortcut didn't finish in time";
        case Outcome::couldNotStart: return "Shortcuts couldn't start";
    }
    return {};
}

std::string reasonPhrase(Reason reason) {
    switch (reason) {
        case Reason::notSetUp: return "the shortcuts aren't set up";
        case Reason::needsSetUpAgain: return "the shortcuts need setting up again";
        case Reason::paused: return "automatic switching is paused";
    }
    return {};
}

}  // namespace

// The system clock counts from the Unix epoch, so the difference between the two epochs is taken
// off. It is a wall clock and can jump when the system time is set.
double stageManagerNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - kReferenceDateUnixSeconds;
}

// These names go into stored records, so renaming one makes records already stored with it
// undecodable.
std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::done: return "done";
        case Outcome::notApplied: return "notApplied";
        case Outcome::failed: return "failed";
        case Outcome::timedOut: return "timedOut";
        case Outcome::couldNotStart: return "couldNotStart";
    }
    return "done";
}

// The inverse of outcomeName, found by comparing with each name, case included. A new outcome must
// be added to this list as well, or its records could be written but not read back.
std::optional<Outcome> outcomeNamed(std::string_view name) {
    for (Outcome o : {Outcome::done, Outcome::notApplied, Outcome::failed, Outcome::timedOut, Outcome::couldNotStart})
        if (outcomeName(o) == name) return o;
    return std::nullopt;
}

std::string_view skipReasonName(Reason reason) {
    switch (reason) {
        case Reason::notSetUp: return "notSetUp";
        case Reason::needsSetUpAgain: return "needsSetUpAgain";
        case Reason::paused: return "paused";
    }
    return "notSetUp";
}

nlohmann::json DockSettings::toJSON() const { return {{"showDock", showDock}, {"showRecentApps", showRecentApps}}; }

// Both keys must be present and Boolean, so 1 or null in place of true gives no value. Other keys
// are ignored.
std::optional<DockSettings> DockSettings::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto dock = value.find("showDock");
    const auto recent = value.find("showRecentApps");
    if (dock == value.end() || recent == value.end() || !dock->is_boolean() || !recent->is_boolean()) return std::nullopt;
    return DockSettings{dock->get<bool>(), recent->get<bool>()};
}

// Compares field by field and words the new state, showDock being the opposite of hiding. From
// {true, true} to {false, true} the result is just "turns Dock hiding on"; equal settings give an
// empty list.
std::vector<std::string> DockSettings::changes(const DockSettings& before, const DockSettings& after) {
    std::vector<std::string> out;
    if (before.showDock != after.showDock) out.push_back(after.showDock ? "turns Dock hiding off" : "turns Dock hiding on");
    if (before.showRecentApps != after.showRecentApps)
        out.push_back(after.showRecentApps ? "shows recent apps in Stage Manager" : "hides recent apps in Stage Manager");
    return out;
}

nlohmann::json StageManagerStatus::Change::toJSON() const {
    nlohmann::json out{{"turnOn", turnOn},
                       {"automatic", automatic},
                       {"at", at},
                       {"outcome", std::string(outcomeName(outcome))},
                       {"exitCode", exitCode}};
    // Absent optionals are left out and not written as null, because fromJSON takes a null here as
    // a wrong type and rejects the record.
    if (errorSummary) out["errorSummary"] = *errorSummary;
    if (dockBefore) out["dockBefore"] = dockBefore->toJSON();
    if (dockAfter) out["dockAfter"] = dockAfter->toJSON();
    return out;
}

std::optional<StageManagerStatus::Change> StageManagerStatus::Change::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    // Gives null for a missing key only. A key holding JSON null still gives a pointer, and then
    // fails the type check on it.
    const auto field = [&](const char* key) -> const nlohmann::json* {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    const auto* turnOn = field("turnOn");
    const auto* automatic = field("automatic");
    const auto* at = field("at");
    const auto* outcome = field("outcome");
    const auto* exitCode = field("exitCode");
    // The time may be an integer or a fraction, but the exit code must be an integer: 1.0 is
    // rejected.
    if (!turnOn || !turnOn->is_boolean() || !automatic || !automatic->is_boolean() || !at || !at->is_number() ||
        !outcome || !outcome->is_string() || !exitCode || !exitCode->is_number_integer())
        return std::nullopt;
    const auto named = outcomeNamed(outcome->get_ref<const std::string&>());
    // Parsed text holds a non-negative integer as unsigned.
    const int64_t code = exitCode->is_number_unsigned() ? int64_t(std::min<uint64_t>(exitCode->get<uint64_t>(), INT64_MAX))
                                                        : exitCode->get<int64_t>();
    if (!named || code < INT32_MIN || code > INT32_MAX) return std::nullopt;
    Change change;
    change.turnOn = turnOn->get<bool>();
    change.automatic = automatic->get<bool>();
    change.at = at->get<double>();
    change.outcome = *named;
    change.exitCode = int32_t(code);
    // The optional keys: one of another type is a record that does not decode.
    if (const auto* summary = field("errorSummary")) {
        if (!summary->is_string()) return std::nullopt;
        change.errorSummary = summary->get<std::string>();
    }
    // Each key is paired with the member it fills. A missing key leaves that member empty, while
    // one that is present but malformed rejects the record.
    for (auto [key, slot] : {std::pair{"dockBefore", &change.dockBefore}, std::pair{"dockAfter", &change.dockAfter}}) {
        if (const auto* dock = field(key)) {
            *slot = DockSettings::fromJSON(*dock);
            if (!*slot) return std::nullopt;
        }
    }
    return change;
}

// The error summary must be valid UTF-8, since dump throws on other strings.
std::string StageManagerStatus::Change::encoded() const { return toJSON().dump(); }

std::optional<StageManagerStatus::Change> StageManagerStatus::Change::decode(std::string_view stored) {
    // The depth limit applies during parsing, so deeply nested text is refused before a tree is
    // walked.
    const auto value = parseDepthBoundedJSON(stored, kMaxStoredDepth);
    if (!value) return std::nullopt;
    return fromJSON(*value);
}

// Lines come in a fixed order: shortcut setup, debt, pause, last skip, last change, Dock effect.
// Each part is left out when it has nothing to tell, so the result can be empty.
std::vector<std::string> StageManagerStatus::lines(const StageManagerStatus& status, double now, const TimeText& timeText) {
    std::vector<std::string> out;
    if (status.shortcuts == Shortcuts::settingsChanged)
        out.push_back("Your Dock or recent apps setting changed since setup. Set up the shortcuts again so they don't change it back.");
    else if (status.shortcuts == Shortcuts::outdated)
        out.push_back("Stage Manager shortcuts need setting up again so they don't change your Dock.");
    if (status.owed) {
        // A running Window mode goes first, and a restore time is then not mentioned. With
        // neither, the last text says only that the debt is still open.
        if (status.windowModes >= 1)
            out.push_back("Turned off for Window mode. Velkora turns it back on after Window mode ends.");
        else if (status.restoreAt)
            out.push_back("Turning Stage Manager back on at " + timeText(*status.restoreAt) + ", unless Window mode starts again.");
        else
            out.push_back("Velkora turned Stage Manager off and hasn't turned it back on.");
    }
    // A pause ending exactly now is already over and gives no line.
    if (status.pausedUntil && *status.pausedUntil > now)
        out.push_back("Automatic switching is paused until " + timeText(*status.pausedUntil) + ": it switched too often.");
    // A skip older than the last change is out of date and stays hidden. At equal times both are
    // shown, the skip first.
    if (status.lastSkip && (!status.lastChange || status.lastSkip->at >= status.lastChange->at)) {
        const auto& skip = *status.lastSkip;
        out.push_back(timeText(skip.at) + ": " + (skip.turnOn ? "Didn't turn it on" : "Didn't turn it off") + ": " +
                      reasonPhrase(skip.reason) + ".");
    }
    if (status.lastChange) {
        const auto& change = *status.lastChange;
        // Builds, for example, "Last change: Turned off automatically at 10:32: done." when the
        // formatter gives "10:32".
        std::string line = std::string("Last change: ") + (change.turnOn ? "Turned on" : "Turned off") + " " +
                           (change.automatic ? "automatically" : "when asked") + " at " + timeText(change.at) + ": " +
                           outcomePhrase(change) + ".";
        if (change.outcome != Outcome::done && change.errorSummary) line += " " + *change.errorSummary;
        out.push_back(std::move(line));
        // Both readings are needed to tell a difference, so a change with only one of them says
        // nothing about the Dock. As the two differ, the list of changes has at least one entry
        // and the sentence is complete.
        if (change.dockBefore && change.dockAfter && *change.dockBefore != *change.dockAfter)
            out.push_back("That change also " + joined(DockSettings::changes(*change.dockBefore, *change.dockAfter), " and ") +
                          ". Check the Dock in your desktop's settings.");
    }
    return out;
}

}  // namespace velkora
