// The sender's window overview as the receiver follows it: which panes it pauses, what the receiver may
// offer to end it, the request to leave it, and the folded notices. The sender's states are scripted, as
// is this computer's control of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using S = SessionInputWireState;
using Offer = WorkspaceModel::MissionControlOffer;
using Pause = WorkspaceModel::MissionControlPause;

// The sender "A" in Window view with panes w1..w5: windows 11 and 12, a display, the trackpad pane and
// window 15.
struct OverviewFixture : testing::RecordingWorkspaceModel {
    // A pane holds a display as its number with the top bit set, so this is display 2; the saved
    // pane and the reported tile for w3 both use this value.
    static constexpr uint32_t kDisplay = 0x80000002u;
    // Tests change these two after construction. The callbacks below read them at each call, so
    // the model gets the value current when it asks.
    S control = S::allowed;
    bool input = true;

    OverviewFixture() {
        model.useSettings(defaults);
        model.inputAllowed = [this] { return input; };
        model.controlState = [this] { return control; };
        const auto panes = testing::panesShowing({11, 12, kDisplay, WorkspaceSource::kTrackpadID, 15});
        // Stored before the Connected event, under a key that ends in that sender's name, so the
        // five panes are there to load when A connects.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(panes));
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{{"window"}}});
        post({WorkspaceEvent::Mode{true}});
        // Work the events scheduled for the next 100 ms runs first, so the cleared list then holds
        // just what a test itself causes.
        main.advance(100ms);
        sent.clear();
    }
    // The sender's state with its overview open or closed and every pane but w5 in `status`.
    void report(bool open, RemoteTileStatus status = RemoteTileStatus::waiting) {
        WorkspaceStateMessage state;
        state.missionControlOpen = open;
        state.tiles = {RemoteTileItem{.id = "w1", .windowID = 11, .status = status},
                       RemoteTileItem{.id = "w2", .windowID = 12, .status = status},
                       RemoteTileItem{.id = "w3", .windowID = kDisplay, .status = status},
                       RemoteTileItem{.id = "w4", .windowID = WorkspaceSource::kTrackpadID, .status = status}};
        post({WorkspaceEvent::State{state}});
    }
    // Whole messages are compared, and ordered_json compares the order of keys too, so an action
    // with another field or another key order is not counted.
    size_t exits() const {
        size_t found = 0;
        for (const auto& message : sent)
            found += message == nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"missionControl","exit":true})");
        return found;
    }
};

// A pause needs three things together: the overview open, a pane that shows a window, and a
// reported status of waiting, offscreen, paused or retrying. With waiting, w1 is paused while w3
// and w4, reported with the same status, are not.
TEST(WorkspaceMissionControl, OnlyWindowPanesTheSenderReportsNotDrawnArePausedWhileTheOverviewIsOpen) {
    OverviewFixture f;
    // Without the saved panes, the checks on w3 to w5 would pass for lack of panes and not because
    // of the rule, so the test stops here.
    ASSERT_EQ(f.model.layout().tiles.size(), 5u);
    struct Case {
        RemoteTileStatus status;
        bool paused;
    };
    const std::vector<Case> cases{
        {RemoteTileStatus::waiting, true},  {RemoteTileStatus::offscreen, true}, {RemoteTileStatus::paused, true},
        {RemoteTileStatus::retrying, true}, {RemoteTileStatus::live, false},     {RemoteTileStatus::closed, false},
        {RemoteTileStatus::failed, false},  {RemoteTileStatus::limit, false},
    };
    // One model serves all the cases; the closing report in each pass lets the next start from a
    // closed overview.
    for (const auto& c : cases) {
        const std::string name(rawValue(c.status));
        f.report(true, c.status);
        EXPECT_EQ(f.model.isPausedForMissionControl("w1"), c.paused) << name;
        EXPECT_EQ(f.model.missionControlPauseState("w1"), c.paused ? Pause::shown : Pause::notPaused) << name;
        EXPECT_FALSE(f.model.isPausedForMissionControl("w3")) << "a display pane, " << name;
        EXPECT_FALSE(f.model.isPausedForMissionControl("w4")) << "the trackpad pane, " << name;
        EXPECT_FALSE(f.model.isPausedForMissionControl("w5")) << "a pane the sender does not list, " << name;
        EXPECT_FALSE(f.model.isPausedForMissionControl("w9")) << "no such pane, " << name;
        f.report(false, c.status);
        EXPECT_FALSE(f.model.isPausedForMissionControl("w1")) << "the overview closed, " << name;
    }
    // One pane waiting and the other live in the same state.
    WorkspaceStateMessage state;
    state.missionControlOpen = true;
    state.tiles = {RemoteTileItem{.id = "w1", .windowID = 11, .status = RemoteTileStatus::live},
                   RemoteTileItem{.id = "w2", .windowID = 12, .status = RemoteTileStatus::waiting}};
    f.post({WorkspaceEvent::State{state}});
    EXPECT_FALSE(f.model.isPausedForMissionControl("w1"));
    EXPECT_TRUE(f.model.isPausedForMissionControl("w2"));
}

// Input and control state are weighed together: with input refused, allowed still gives
// requestControl and requestsDisabled gives pressEsc. A closed overview gives none even with both
// granted.
TEST(WorkspaceMissionControl, TheOfferFollowsInputAndTheControlState) {
    struct Case {
        bool open;
        bool input;
        S control;
        Offer offer;
    };
    const std::vector<Case> cases{
        {true, true, S::allowed, Offer::exit},
        {true, true, S::notAllowed, Offer::requestControl},
        {true, false, S::allowed, Offer::requestControl},
        {true, true, S::off, Offer::requestControl},
        {true, true, S::requesting, Offer::awaitingApproval},
        {true, false, S::requestsDisabled, Offer::pressEsc},
        {false, true, S::allowed, Offer::none},
    };
    for (const auto& c : cases) {
        OverviewFixture f;
        EXPECT_EQ(f.model.missionControlAction(), Offer::none) << "no state yet";
        f.input = c.input;
        f.control = c.control;
        f.report(c.open);
        EXPECT_EQ(f.model.missionControlAction(), c.offer) << int(c.control) << " input " << c.input << " open " << c.open;
    }
}

// Three conditions must hold before the request goes out: input allowed, control allowed, and a
// latest report that says open. The cases take away one at a time.
TEST(WorkspaceMissionControl, LeavingTheOverviewIsAskedOnlyWithControlWhileTheSenderReportsItOpen) {
    struct Case {
        const char* what;
        bool input;
        S control;
        size_t exits;
    };
    const std::vector<Case> cases{
        {"control granted", true, S::allowed, 1},
        {"input not allowed", false, S::allowed, 0},
        {"control not allowed", true, S::notAllowed, 0},
        {"control asked for", true, S::requesting, 0},
    };
    for (const auto& c : cases) {
        OverviewFixture f;
        // The fixture starts with input and control granted, so here the absent report alone holds
        // the request back.
        f.model.exitMissionControl();
        EXPECT_EQ(f.exits(), 0u) << "no state yet, " << c.what;
        f.input = c.input;
        f.control = c.control;
        f.report(true);
        f.model.exitMissionControl();
        EXPECT_EQ(f.exits(), c.exits) << c.what;
        // The total equals the exits, so a refused call does not send a request for control in its
        // place.
        EXPECT_EQ(f.sent.size(), c.exits) << "nothing else goes out, " << c.what;
    }
    OverviewFixture f;
    f.report(true);
    f.report(false);
    f.model.exitMissionControl();
    EXPECT_TRUE(f.sent.empty()) << "the sender reports the overview closed";
}

// A fold is kept by pane id and turns that pane's state from shown to folded. It takes hold only
// if the pane is paused at the time of the call.
TEST(WorkspaceMissionControl, AFoldedNoticeStaysWhileTheOverviewIsOpenAndIsForgottenOnceItCloses) {
    OverviewFixture f;
    f.report(true);
    f.model.foldMissionControlNotice("w1");
    EXPECT_EQ(f.model.missionControlPauseState("w1"), Pause::folded);
    EXPECT_EQ(f.model.missionControlPauseState("w2"), Pause::shown) << "folding one leaves the others";
    f.model.foldMissionControlNotice("w3");
    EXPECT_EQ(f.model.missionControlFolded(), std::set<std::string>{"w1"}) << "a display pane is not paused";

    f.report(true);
    EXPECT_EQ(f.model.missionControlFolded(), std::set<std::string>{"w1"}) << "the next open state keeps it";
    f.report(false);
    EXPECT_TRUE(f.model.missionControlFolded().empty());
    f.report(true);
    EXPECT_EQ(f.model.missionControlPauseState("w1"), Pause::shown) << "opened again, the notice is shown";

    // Leaving Window view or the session drops the sender's state, and the folds with it.
    f.model.foldMissionControlNotice("w1");
    // The overview is still reported open here, so the fold goes because of the mode change and
    // not because of a closing report.
    f.post({WorkspaceEvent::Mode{false}});
    EXPECT_TRUE(f.model.missionControlFolded().empty());
    f.post({WorkspaceEvent::Mode{true}});
    // The open state must be reported again before folding: a fold on a pane that is not paused is
    // ignored, and the check after the disconnect would then pass with nothing to forget.
    f.report(true);
    f.model.foldMissionControlNotice("w2");
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_TRUE(f.model.missionControlFolded().empty());
}

}  // namespace
}  // namespace velkora
