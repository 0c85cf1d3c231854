/*
 * Pins down the sentences that describe a Stage Manager status, and the stored form of its last
 * change. Sentences are built from a status, a current time and a date formatter, so fixed numbers
 * make the wording exact. A change goes out as JSON text and comes back through decode, which
 * gives nullopt for text it can't accept in full. The depth tests feed decode values nested up to
 * and far beyond its bound.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "stagemanager/StageManagerStatus.h"

namespace velkora {
namespace {

using Change = StageManagerStatus::Change;
using Outcome = Change::Outcome;
using Skip = StageManagerStatus::Skip;

// A date written as its number, so each sentence shows which date it used.
std::string clock(double date) { return "t" + std::to_string(int64_t(date)); }

// All the cases are read at time 1000. A pause until 1200 is therefore still running and gets a
// sentence, while one until 900 is over and gets none.
TEST(StageManagerStatus, SentencesSayHowItStands) {
    StageManagerStatus ready;
    ready.shortcuts = StageManagerStatus::Shortcuts::ready;
    StageManagerStatus owedAfterWindowMode;
    owedAfterWindowMode.owed = true;
    owedAfterWindowMode.restoreAt = 500;
    StageManagerStatus owedForNothing;
    owedForNothing.owed = true;
    // Keeps the planned restore at 500 from the copied status, to show that the Window mode
    // sentence replaces the one with the restore time while a window mode is active.
    StageManagerStatus owedDuringWindowMode = owedAfterWindowMode;
    owedDuringWindowMode.windowModes = 1;
    StageManagerStatus paused;
    paused.pausedUntil = 1200;
    StageManagerStatus pauseOver;
    pauseOver.pausedUntil = 900;
    StageManagerStatus failed;
    // In order: turned off, automatic, at 400, outcome, exit code, summary, then the Dock settings
    // before and after. This gives "Turned off automatically at t400" with "(exit 1)" and "boom".
    failed.lastChange = Change{false, true, 400, Outcome::failed, 1, "boom", std::nullopt, std::nullopt};
    // The summary "boom" stays in the data, but a change that is done leaves it out of its
    // sentence.
    StageManagerStatus doneWithSummary = failed;
    doneWithSummary.lastChange->outcome = Outcome::done;
    // A skip is shown unless it is older than the last change. At 400 it ties with the change and
    // gets its own line first; at 399 the later change supersedes it.
    StageManagerStatus skipSameInstant = doneWithSummary;
    skipSameInstant.lastSkip = Skip{true, Skip::Reason::paused, 400};
    StageManagerStatus skipBefore = doneWithSummary;
    skipBefore.lastSkip = Skip{true, Skip::Reason::notSetUp, 399};
    StageManagerStatus dockChanged;
    dockChanged.lastChange = Change{false, false, 300, Outcome::done, 0, std::nullopt, DockSettings{true, true}, DockSettings{false, false}};
    // Here showDock is true both before and after, so only the recent apps half of the warning
    // appears. The case it is copied from changes both values and gets both halves.
    StageManagerStatus recentShown = dockChanged;
    recentShown.lastChange->dockBefore = DockSettings{true, false};
    recentShown.lastChange->dockAfter = DockSettings{true, true};
    StageManagerStatus settingsChanged;
    settingsChanged.shortcuts = StageManagerStatus::Shortcuts::settingsChanged;

    const struct {
        const char* name;
        StageManagerStatus status;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", {}, {}},
        {"ready shortcuts alone", ready, {}},
        {"owed, restore planned", owedAfterWindowMode, {"Turning Stage Manager back on at t500, unless Window mode starts again."}},
        {"owed, no restore", owedForNothing, {"Velkora turned Stage Manager off and hasn't turned it back on."}},
        {"owed in Window mode", owedDuringWindowMode, {"Turned off for Window mode. Velkora turns it back on after Window mode ends."}},
        {"paused", paused, {"Automatic switching is paused until t1200: it switched too often."}},
        {"pause over", pauseOver, {}},
        {"failed with summary", failed, {"Last change: Turned off automatically at t400: the shortcut failed (exit 1). boom"}},
        {"done keeps no summary", doneWithSummary, {"Last change: Turned off automatically at t400: done."}},
        {"skip at the change's instant",
         skipSameInstant,
         {"t400: Didn't turn it on: automatic switching is paused.", "Last change: Turned off automatically at t400: done."}},
        {"skip before the change", skipBefore, {"Last change: Turned off automatically at t400: done."}},
        {"dock hidden and recent apps hidden",
         dockChanged,
         {"Last change: Turned off when asked at t300: done.",
          "That change also turns Dock hiding on and hides recent apps in Stage Manager. Check the Dock in your desktop's settings."}},
        {"recent apps shown alone",
         recentShown,
         {"Last change: Turned off when asked at t300: done.",
          "That change also shows recent apps in Stage Manager. Check the Dock in your desktop's settings."}},
        {"settings changed",
         settingsChanged,
         {"Your Dock or recent apps setting changed since setup. Set up the shortcuts again so they don't change it back."}},
    };
    for (const auto& c : cases) EXPECT_EQ(StageManagerStatus::lines(c.status, 1000, clock), c.lines) << c.name;
}

TEST(StageManagerStatus, TheLastChangeIsStoredAsJSONAndReadBack) {
    // The fractional 12.5 shows that the date keeps its fraction. The three empty optionals must
    // be left out of the JSON altogether, leaving five keys.
    const Change plain{true, false, 12.5, Outcome::notApplied, 0, std::nullopt, std::nullopt, std::nullopt};
    const auto json = plain.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Sorted so the check doesn't depend on the order in which the JSON object yields its keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"at", "automatic", "exitCode", "outcome", "turnOn"}));
    EXPECT_EQ(Change::decode(plain.encoded()), plain);

    // Fills all the optional fields and uses a negative exit code, so nothing is lost when every
    // part is present.
    const Change full{false, true, 99, Outcome::timedOut, -2, "took too long", DockSettings{true, false}, DockSettings{false, false}};
    EXPECT_EQ(Change::decode(full.encoded()), full);
}

TEST(StageManagerStatus, AStoredChangeThatDoesNotReadIsNone) {
    // One bad field rejects the whole change; it is not dropped or given a default. 4294967296 is
    // 2^32, too large for a 32-bit exit code; 1 is not taken for true; and a dockBefore without
    // its recent apps value spoils a change that is otherwise complete.
    const char* stored[] = {
        R"({"turnOn":true,"automatic":true,"at":1,"outcome":"Done","exitCode":0})",     // unknown outcome
        R"({"turnOn":true,"automatic":true,"outcome":"done","exitCode":0})",             // no "at"
        R"({"turnOn":true,"automatic":true,"at":1,"outcome":"done","exitCode":1.5})",    // not an integer
        R"({"turnOn":true,"automatic":true,"at":1,"outcome":"done","exitCode":4294967296})",
        R"({"turnOn":1,"automatic":true,"at":1,"outcome":"done","exitCode":0})",
        R"({"turnOn":true,"automatic":true,"at":1,"outcome":"done","exitCode":0,"dockBefore":{"showDock":true}})",
        R"([1,2])",
        "not json",
        "",
    };
    for (const char* text : stored) EXPECT_EQ(Change::decode(text), std::nullopt) << text;
    // The keys' order does not matter.
    EXPECT_TRUE(Change::decode(R"({"exitCode":0,"outcome":"done","at":1,"automatic":false,"turnOn":true})"));
}

// A stored change with a value nested past its bound reads as none, closed or not; one within it reads.
TEST(StageManagerStatus, AStoredChangeNestedTooDeepIsNone) {
    struct Case {
        const char* name;
        int arrays;  // around an unknown key's value, inside the change's object
        bool closed;
        bool reads;
    };
    // The change's own object counts as one level. With kMaxStoredDepth - 1 arrays the total is
    // exactly the bound and the change reads; one more array passes it. The million-level cases
    // would exhaust the stack of a decoder that recursed into each level without a limit.
    const std::vector<Case> cases = {
        {"sixteen levels in all", Change::kMaxStoredDepth - 1, true, true},
        {"seventeen levels in all", Change::kMaxStoredDepth, true, false},
        {"a million levels", 1'000'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    for (const auto& c : cases) {
        // Three closed arrays would give "[[[]]]". The unclosed form stops after the opening
        // brackets, so the text is also invalid JSON.
        const std::string value = std::string(size_t(c.arrays), '[') + (c.closed ? std::string(size_t(c.arrays), ']') : "");
        const std::string stored = R"({"turnOn":true,"automatic":true,"at":1,"outcome":"done","exitCode":0,"x":)" + value + "}";
        // The case that reads also shows that an unknown key, "x", is ignored as long as its value
        // stays within the bound.
        EXPECT_EQ(Change::decode(stored).has_value(), c.reads) << c.name;
    }
}

}  // namespace
}  // namespace velkora
