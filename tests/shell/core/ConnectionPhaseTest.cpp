/*
 * Checks how session state turns into the phase and wording shown to the user. The first test
 * reduces a failed flag, an approval flag and a capture phase to one canonical phase. The second
 * turns a mode, detail, phase and device name into the text for one session, and the third merges
 * several entries into one phase and one toolbar text. Each step takes the kind of phase the step
 * before it yields, so a change in the first mapping reaches the texts as well.
 */
#include <gtest/gtest.h>

#include "shell/ConnectionPhase.h"

namespace velkora {
namespace {

using P = CanonicalConnectionPhase;
using C = CaptureLifecyclePhase;

// The checks run in a fixed order and the first that applies decides. With failed and awaiting
// both true over a running capture, the result is lost; with awaiting alone it is
// awaitingApproval, even if the capture is paused. Only when both are false does the capture phase
// count, and there pausing already reads as paused and resuming as connected.
TEST(ConnectionPhase, EntryPhaseIsFailedThenApprovalThenCapture) {
    struct Case {
        bool failed;
        bool awaiting;
        C capture;
        P expected;
    };
    for (const Case& c : std::vector<Case>{
             {false, false, C::running, P::connected},
             {false, false, C::pausing, P::paused},
             {false, false, C::paused, P::paused},
             {false, false, C::resuming, P::connected},
             {false, false, C::recovering, P::reconnecting},
             {false, false, C::stopped, P::lost},
             {true, false, C::running, P::lost},
             {false, true, C::running, P::awaitingApproval},
             {false, true, C::paused, P::awaitingApproval},
             {true, true, C::running, P::lost},
         }) {
        // The message prints the three inputs, since the rows carry no names; the phase is cast so
        // that it streams as a number.
        EXPECT_EQ(canonicalPhase(c.failed, c.awaiting, c.capture), c.expected)
            << c.failed << c.awaiting << static_cast<int>(c.capture);
    }
}

// A Window-mode session shows this computer's windows on the device and says so by the device's name; the
// other modes say what the device is to this computer.
TEST(ConnectionPhase, SessionTextsAppendTheDetailOnlyWhereTheyShould) {
    const std::optional<std::string> usb = "USB";
    struct Case {
        CaptureMode mode;
        std::optional<std::string> detail;
        P phase;
        std::string device;
        std::string expected;
    };
    // The detail follows only the connected and paused texts; idle, reconnecting, awaiting
    // approval and lost leave it out even when one is given. The device name appears only for a
    // connected Window-mode session, and an empty name drops the "on" with it, giving "Showing
    // windows" and not "Showing windows on ".
    for (const Case& c : std::vector<Case>{
             {CaptureMode::mirror, usb, P::connected, "Desk", "Mirroring \u00b7 USB"},
             {CaptureMode::mirror, usb, P::paused, "Desk", "Paused \u00b7 USB"},
             {CaptureMode::mirror, usb, P::reconnecting, "Desk", "Reconnecting\u2026"},
             {CaptureMode::extend, std::nullopt, P::connected, "Desk", "Extending"},
             {CaptureMode::window, std::nullopt, P::connected, "Desk", "Showing windows on Desk"},
             {CaptureMode::window, usb, P::connected, "Desk", "Showing windows on Desk \u00b7 USB"},
             {CaptureMode::window, usb, P::connected, "", "Showing windows \u00b7 USB"},
             {CaptureMode::window, usb, P::paused, "Desk", "Paused \u00b7 USB"},
             {CaptureMode::window, usb, P::idle, "Desk", "Idle"},
             {CaptureMode::extend, usb, P::awaitingApproval, "Desk", "Waiting for approval\u2026"},
             {CaptureMode::extend, usb, P::lost, "Desk", "Connection Lost"},
         }) {
        // The overload with separate arguments and the one taking a StatusEntry must give the same
        // text, so both run on every row.
        EXPECT_EQ(sessionStatusText(c.mode, c.detail, c.phase, c.device), c.expected);
        EXPECT_EQ(sessionStatusText(StatusEntry{c.mode, c.detail, c.phase, c.device}), c.expected);
    }
}

TEST(ConnectionPhase, AggregateAndToolbarTexts) {
    // No entries means idle. Otherwise the entry that most needs attention wins, wherever it
    // stands in the list: lost, then reconnecting, then awaiting approval, then connected, then
    // paused. So one connected session among paused ones makes the whole connected.
    EXPECT_EQ(aggregatePhase({}), P::idle);
    EXPECT_EQ(aggregatePhase({P::paused, P::paused}), P::paused);
    EXPECT_EQ(aggregatePhase({P::paused, P::connected}), P::connected);
    EXPECT_EQ(aggregatePhase({P::reconnecting, P::awaitingApproval}), P::reconnecting);
    EXPECT_EQ(aggregatePhase({P::reconnecting, P::lost}), P::lost);

    // Leaves the device name at its default, which is why the row about showing windows builds its
    // StatusEntry in full.
    auto entry = [](CaptureMode mode, P phase, std::optional<std::string> detail = std::nullopt) { return StatusEntry{mode, detail, phase}; };
    struct Case {
        const char* name;
        std::vector<StatusEntry> entries;
        std::string expected;
    };
    // A single entry gets its own session text, detail included. With several, the merged phase
    // picks the wording: connected and paused give a count of all entries, so one paused and one
    // running read as "2 devices connected", and the "LAN" of one paused entry is dropped. Lost,
    // reconnecting and approval show their own text without a count.
    for (const Case& c : std::vector<Case>{
             {"none", {}, "Idle"},
             {"one mirroring on USB", {entry(CaptureMode::mirror, P::connected, "USB")}, "Mirroring \u00b7 USB"},
             {"one showing windows", {StatusEntry{CaptureMode::window, "LAN", P::connected, "Desk"}}, "Showing windows on Desk \u00b7 LAN"},
             {"two connected", {entry(CaptureMode::mirror, P::connected), entry(CaptureMode::extend, P::connected)}, "2 devices connected"},
             {"one paused one running", {entry(CaptureMode::extend, P::paused), entry(CaptureMode::extend, P::connected)}, "2 devices connected"},
             {"two paused", {entry(CaptureMode::extend, P::paused), entry(CaptureMode::mirror, P::paused, "LAN")}, "2 devices paused"},
             {"lost beats approval", {entry(CaptureMode::extend, P::lost), entry(CaptureMode::extend, P::awaitingApproval)}, "Connection Lost"},
             {"recovering", {entry(CaptureMode::extend, P::reconnecting), entry(CaptureMode::extend, P::paused), entry(CaptureMode::extend, P::connected)}, "Reconnecting\u2026"},
             {"approval", {entry(CaptureMode::extend, P::awaitingApproval), entry(CaptureMode::extend, P::connected)}, "Waiting for approval\u2026"},
         }) {
        EXPECT_EQ(toolbarStatusText(c.entries), c.expected) << c.name;
    }

    // Zero reads as idle instead of "0 devices connected", and one takes the singular.
    EXPECT_EQ(deviceCountText(0), "Idle");
    EXPECT_EQ(deviceCountText(1), "1 device connected");
    EXPECT_EQ(deviceCountText(3), "3 devices connected");
}

}  // namespace
}  // namespace velkora
