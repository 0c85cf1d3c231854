/*
 * Drives a coordinator that decides which capture mode each live session uses, and checks both its
 * in-memory state and the JSON records it leaves per device. A session starts from its device's
 * stored record, or from the computer's defaults where the record has no say. Requests change the
 * live assignment at once, but the record follows only when captureRunning reports a capture in
 * that same assignment. The tests therefore read live() and the store separately, and the order of
 * request, report and check matters. The last tests cover the mode's display text and the choice
 * of a display to mirror.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/modes/DisplayModeCoordinator.h"
#include "displays/modes/MirrorSourceCandidate.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using nlohmann::json;
using ChangeKind = DisplayModeChange::Kind;

class Coordinator : public ::testing::Test {
protected:
    // The defaults start with no display to mirror. Coordinators made within one test share
    // store_, so a record written through one is seen by the next.
    DisplayModeCoordinator make(CaptureMode mode = CaptureMode::extend, bool video = true) {
        return DisplayModeCoordinator({mode, std::nullopt}, video, store_);
    }
    // The test framework builds a new fixture for each test, so records never carry over from one
    // test to another.
    testing::MemoryDefaults store_;
};

TEST_F(Coordinator, VideoOffAllowsOnlyMirror) {
    auto coordinator = make();
    coordinator.registerSession("s1", "peer");
    // Turned off after the session is registered, so s1 is still in Extend and the later Mirror
    // request counts as a change.
    coordinator.videoEnabled = false;
    EXPECT_EQ(coordinator.requestMode(CaptureMode::extend, "s1", true),
              DisplayModeChange::rejected(DisplayModeRejection::videoOff));
    EXPECT_EQ(coordinator.requestMode(CaptureMode::window, "s1", true),
              DisplayModeChange::rejected(DisplayModeRejection::videoOff));
    EXPECT_EQ(coordinator.requestMode(CaptureMode::mirror, "s1", true).kind, ChangeKind::changed);
    // The last argument says whether there is a physical display to mirror. Without one Mirror is
    // refused even though s1 is already in it.
    EXPECT_EQ(coordinator.requestMode(CaptureMode::mirror, "s1", false),
              DisplayModeChange::rejected(DisplayModeRejection::noPhysicalDisplay));
    EXPECT_EQ(coordinator.requestMode(CaptureMode::mirror, "nobody", true),
              DisplayModeChange::rejected(DisplayModeRejection::unknownSession));

    // Preserving keeps the stored Extend for new sessions but still refuses an Extend request.
    coordinator.preservingAssignmentsWhileVideoOff = true;
    DeviceDisplayAssignment::save(store_, "keeper", CaptureMode::extend, std::nullopt);
    EXPECT_EQ(coordinator.registerSession("s2", "keeper").mode, CaptureMode::extend);
    EXPECT_EQ(coordinator.requestMode(CaptureMode::extend, "s2", true).kind, ChangeKind::rejected);
}

TEST_F(Coordinator, VideoTurningOffListsExtendSessionsInOrder) {
    auto coordinator = make();
    // The three sessions differ in where their mode comes from: a stored Extend with a display,
    // the computer's default, and a stored Window.
    DeviceDisplayAssignment::save(store_, "pb", CaptureMode::extend, MirrorSourcePreference::display("U"));
    DeviceDisplayAssignment::save(store_, "pw", CaptureMode::window, std::nullopt);
    coordinator.registerSession("s9", "pb");
    coordinator.registerSession("s1", std::nullopt);  // the computer's default: Extend
    coordinator.registerSession("s5", "pw");

    // The result is ordered by session id, not by registration: s9 was registered first but comes
    // after s1. The Window session s5 is not listed.
    EXPECT_EQ(coordinator.videoDidTurnOff(true, false), (std::vector<std::string>{"s1", "s9"}));
    // This covers s5 too: its live assignment becomes Mirror although its id was not returned and
    // its record stays Window.
    for (const auto& [id, session] : coordinator.live()) EXPECT_EQ(session.assignment.mode, CaptureMode::mirror) << id;
    // A stored Extend is rewritten to Mirror, and the display chosen with it survives the rewrite.
    EXPECT_EQ(*store_.value("displayMode.pb"),
              (json{{"mode", "mirror"}, {"mirrorSource", "display"}, {"mirrorDisplayUUID", "U"}}));
    EXPECT_EQ(*store_.value("displayMode.pw"), (json{{"mode", "window"}})) << "a Window choice is kept";
    EXPECT_EQ(coordinator.defaults.mode, CaptureMode::mirror);

    auto preserving = make();
    // With the second argument true nothing is switched: no ids come back and the session stays in
    // Extend.
    preserving.registerSession("s1", std::nullopt);
    EXPECT_TRUE(preserving.videoDidTurnOff(true, true).empty());
    EXPECT_EQ(preserving.live().at("s1").assignment.mode, CaptureMode::extend);
}

TEST_F(Coordinator, StoredChoices) {
    auto coordinator = make(CaptureMode::mirror);
    coordinator.registerSession("s1", "peer");
    // Each choice is the session's at once and is stored once the session's capture runs in it.
    auto runs = [&] { return coordinator.captureRunning("s1", coordinator.live().at("s1").assignment); };
    // The same mode again: unchanged, yet the device's choice.
    EXPECT_EQ(coordinator.requestMode(CaptureMode::mirror, "s1", true), DisplayModeChange::unchanged());
    // The request changes no mode, but it turns a default into a choice of the device, which is
    // what gives captureRunning something to store.
    EXPECT_TRUE(coordinator.live().at("s1").assignment.modeIsDeviceChoice);
    EXPECT_FALSE(store_.value("displayMode.peer"));
    EXPECT_TRUE(runs());
    EXPECT_EQ(*store_.value("displayMode.peer"), (json{{"mode", "mirror"}}));
    EXPECT_FALSE(runs()) << "nothing is left to store";

    // A copy taken before the switch stands in for a late report from the capture that is still
    // running in Mirror.
    const DeviceDisplayAssignment mirroring = coordinator.live().at("s1").assignment;
    EXPECT_EQ(coordinator.requestMode(CaptureMode::extend, "s1", true).kind, ChangeKind::changed);
    EXPECT_EQ(coordinator.choice("s1")->mode, std::optional(CaptureMode::extend));
    // The reported assignment must match the live one. The stale Mirror report returns false and
    // leaves both the pending Extend and the old record alone.
    EXPECT_FALSE(coordinator.captureRunning("s1", mirroring)) << "the capture still runs in the old mode";
    EXPECT_EQ(*store_.value("displayMode.peer"), (json{{"mode", "mirror"}}));
    // Outside Mirror the display to mirror does not matter.
    EXPECT_EQ(coordinator.selectMirrorDisplay(MirrorSourcePreference::display("X"), "s1"), DisplayModeChange::unchanged());
    // Dropping the device's mode puts the session back on the default Mirror. The display X,
    // picked while in Extend, now takes effect, and the record that follows holds the display
    // without a mode.
    EXPECT_EQ(coordinator.useHostDefaultMode("s1").kind, ChangeKind::changed);
    EXPECT_TRUE(runs());
    EXPECT_EQ(*store_.value("displayMode.peer"), (json{{"mirrorSource", "display"}, {"mirrorDisplayUUID", "X"}}));
    // Clearing the only remaining part removes the record.
    EXPECT_EQ(coordinator.selectMirrorDisplay(std::nullopt, "s1").kind, ChangeKind::changed);
    EXPECT_TRUE(runs());
    EXPECT_FALSE(store_.value("displayMode.peer"));
    EXPECT_FALSE(coordinator.choice("nobody"));

    // The mode name is case-sensitive, and a display source without its UUID is incomplete. Each
    // bad part loads as unset instead of failing the load.
    store_.set("displayMode.odd", json{{"mode", "Extend"}, {"mirrorSource", "display"}});
    auto odd = DeviceDisplayAssignment::load(store_, "odd");
    EXPECT_FALSE(odd.mode);
    EXPECT_FALSE(odd.mirrorSource);
}

// Extend asked for a device that mirrors, at connect (the session starts in it) or of its live session
// (the session switches): the device's stored mode becomes Extend only once the capture runs in it; a
// start that fails, its session gone, leaves the stored Mirror, and the device's next session mirrors; a
// start that streams Mirror instead (no display could be added) stores nothing and reads Mirror.
TEST_F(Coordinator, AModeIsStoredOnlyOnceTheCaptureRunsInIt) {
    enum class Outcome { runs, fails, fallsBack };
    for (const bool atConnect : {true, false})
    for (const Outcome outcome : {Outcome::runs, Outcome::fails, Outcome::fallsBack}) {
        SCOPED_TRACE(std::string(atConnect ? "connect" : "live switch") + " outcome " + std::to_string(int(outcome)));
        const CaptureMode storedAfter = outcome == Outcome::runs ? CaptureMode::extend : CaptureMode::mirror;
        // Saved again in every round, because the round where the capture runs leaves Extend in
        // the shared store and the next must start from Mirror.
        DeviceDisplayAssignment::save(store_, "peer", CaptureMode::mirror, MirrorSourcePreference::display("M"));
        auto coordinator = make(CaptureMode::mirror);
        if (atConnect) {
            // The mode is set before the session registers, and registering must keep it instead
            // of loading the device's stored Mirror over it.
            coordinator.setSessionMode(CaptureMode::extend, "s1", "peer");
            EXPECT_EQ(coordinator.registerSession("s1", "peer").mode, CaptureMode::extend);
        } else {
            coordinator.registerSession("s1", "peer");
            EXPECT_EQ(coordinator.requestMode(CaptureMode::extend, "s1", true).kind, ChangeKind::changed);
        }
        // Both flags are true because mode and display come from the device: Extend from the
        // request, M from its record. M is kept although Extend does not use it.
        EXPECT_EQ(coordinator.live().at("s1").assignment, (DeviceDisplayAssignment{CaptureMode::extend, "M", true, true}));
        // Checked before any outcome is reported, which shows that neither path to Extend writes
        // the record by itself.
        EXPECT_EQ(DeviceDisplayAssignment::load(store_, "peer").mode, std::optional(CaptureMode::mirror));
        switch (outcome) {
        case Outcome::runs:
            EXPECT_TRUE(coordinator.captureRunning("s1", coordinator.live().at("s1").assignment));
            break;
        case Outcome::fails:
            coordinator.startFailed("s1");
            EXPECT_EQ(coordinator.live().at("s1").assignment.mode, CaptureMode::mirror) << "a new connect of it mirrors";
            break;
        case Outcome::fallsBack:
            // The session now reads Mirror, but as a result of the fallback, so the report that
            // follows stores nothing.
            coordinator.fellBackToMirror("s1");
            EXPECT_EQ(coordinator.live().at("s1").assignment.mode, CaptureMode::mirror);
            EXPECT_FALSE(coordinator.captureRunning("s1", coordinator.live().at("s1").assignment)) << "Mirror was not chosen";
            break;
        }
        // A second session of the same device shows what a later connect would get: Extend after a
        // capture that ran, Mirror after the other two outcomes.
        EXPECT_EQ(coordinator.registerSession("s2", "peer").mode, storedAfter);
    }
}

// A choice not stored yet is what the session's next requests and the computer's defaults build on, and
// video turning off makes an Extend not stored yet a Mirror.
TEST_F(Coordinator, AChoiceNotStoredYetIsTheSessionsOwn) {
    auto coordinator = make(CaptureMode::extend);
    coordinator.registerSession("s1", "peer");
    EXPECT_EQ(coordinator.requestMode(CaptureMode::mirror, "s1", true).kind, ChangeKind::changed);
    // The session already mirrors, so a new display to mirror is a real change here, unlike the
    // same call made in Extend.
    EXPECT_EQ(coordinator.selectMirrorDisplay(MirrorSourcePreference::display("M"), "s1").kind, ChangeKind::changed);
    EXPECT_EQ(coordinator.choice("s1")->mode, std::optional(CaptureMode::mirror)) << "the mode asked before stays";
    // New defaults reach the sessions only through applyDefaults. Here mode and display are both
    // the device's own, so neither Extend nor D replaces them.
    coordinator.defaults = {CaptureMode::extend, std::string("D")};
    EXPECT_TRUE(coordinator.applyDefaults().empty()) << "the device's own Mirror of M stays";
    EXPECT_FALSE(store_.value("displayMode.peer"));

    EXPECT_EQ(coordinator.requestMode(CaptureMode::extend, "s1", true).kind, ChangeKind::changed);
    EXPECT_EQ(coordinator.videoDidTurnOff(true, false), (std::vector<std::string>{"s1"}));
    // The pending choice was turned from Extend into Mirror, not dropped, so there is still
    // something to store once the capture runs.
    EXPECT_TRUE(coordinator.captureRunning("s1", coordinator.live().at("s1").assignment));
    EXPECT_EQ(*store_.value("displayMode.peer"), (json{{"mode", "mirror"}, {"mirrorSource", "display"}, {"mirrorDisplayUUID", "M"}}));
}

TEST_F(Coordinator, PeersDefaultsAndSessionModes) {
    auto coordinator = make(CaptureMode::extend);
    DeviceDisplayAssignment::save(store_, "peer", CaptureMode::mirror, std::nullopt);
    coordinator.registerSession("s1", std::nullopt);
    // The session registered without a device and took the default Extend. Binding the device
    // loads its stored Mirror, hence the change.
    EXPECT_EQ(coordinator.bindPeer("s1", "peer").kind, ChangeKind::changed);
    // The first binding wins: a second device is ignored and the session keeps peer.
    EXPECT_EQ(coordinator.bindPeer("s1", "other"), DisplayModeChange::unchanged());
    EXPECT_EQ(coordinator.live().at("s1").peerID, "peer");
    EXPECT_EQ(coordinator.bindPeer("zz", "peer").kind, ChangeKind::rejected);

    // Setting a mode for an id that was never registered creates its live entry, with the mode
    // marked as chosen and the display not.
    coordinator.setSessionMode(CaptureMode::window, "s2");
    EXPECT_EQ(coordinator.live().at("s2").assignment,
              (DeviceDisplayAssignment{CaptureMode::window, std::nullopt, true, false}));
    coordinator.registerSession("s3", std::nullopt);

    coordinator.defaults = {CaptureMode::mirror, std::string("M")};
    // Returns the sessions whose assignment changed, keyed by id, with the new assignment. For s1
    // just the display moves, because its Mirror is its own and its display is not.
    auto changed = coordinator.applyDefaults();
    EXPECT_EQ(changed.size(), 2u) << "s1 follows its stored Mirror to the new default display; s3 the new mode";
    EXPECT_EQ(changed.at("s3"), (DeviceDisplayAssignment{CaptureMode::mirror, std::string("M"), false, false}));
    EXPECT_EQ(coordinator.live().at("s2").assignment.mode, CaptureMode::window) << "its own choice stays";

    // Sessions not named here are dropped, so s1 and s3 go.
    coordinator.retainSessions({"s2"});
    EXPECT_EQ(coordinator.live().size(), 1u);
}

TEST(DisplayModeTexts, SourceText) {
    // The third field picks the wording for the mode. The display part appears for Mirror and is
    // left out for Windows.
    EXPECT_EQ(displayModeSourceText({CaptureMode::mirror, std::nullopt, true, false}),
              "Mirror (this device's choice) \u00B7 Automatic display");
    EXPECT_EQ(displayModeSourceText({CaptureMode::mirror, std::string("U"), false, true}),
              "Mirror (computer default) \u00B7 Selected display");
    EXPECT_EQ(displayModeSourceText({CaptureMode::window, std::nullopt, false, false}), "Windows (computer default)");
}

TEST(MirrorSourceCandidate, Resolution) {
    // The third candidate has no UUID, so it cannot be picked by a stored choice, just by the
    // automatic order.
    const std::vector<MirrorSourceCandidate> candidates{{10, std::string("A")}, {11, std::string("B")}, {12, std::nullopt}};
    using K = MirrorSourceResolution::Kind;
    // An explicit choice wins even when its display is in the excluded set. The automatic pick
    // skips 10 and takes 11, the next in order.
    EXPECT_EQ(MirrorSourceResolution::resolve(std::string("A"), candidates, {10}), (MirrorSourceResolution{K::selected, 10, {}}));
    EXPECT_EQ(MirrorSourceResolution::resolve(std::nullopt, candidates, {10}), (MirrorSourceResolution{K::automatic, 11, {}}));
    EXPECT_EQ(MirrorSourceResolution::resolve(std::string("Z"), candidates, {10}),
              (MirrorSourceResolution{K::fallbackToAutomatic, 11, "Z"}));
    // With every candidate excluded there is nothing to fall back to.
    EXPECT_EQ(MirrorSourceResolution::resolve(std::string("Z"), candidates, {10, 11, 12}).kind, K::unavailable);
    // The current display is kept while it is still a candidate, excluded or not. 99 is not in the
    // list, so the first eligible one, 11, replaces it.
    EXPECT_EQ(MirrorSourceCandidate::keepOrFirstEligible(10, candidates, {10}), 10u);
    EXPECT_EQ(MirrorSourceCandidate::keepOrFirstEligible(99, candidates, {10}), 11u);
    EXPECT_EQ(MirrorSourceCandidate::firstEligible({}, {}), std::nullopt);
}

}  // namespace
}  // namespace velkora
