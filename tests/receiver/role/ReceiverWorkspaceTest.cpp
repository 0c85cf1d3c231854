// The role session binds its receiver to the controller's workspace model: the sender's welcome, display
// mode, lock and admission reach the model; the model's sends and control requests reach the sender; the
// controller hears the connection and the input-control state, and an end returns both to off.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"

namespace velkora::testing {
namespace {

TEST(ReceiverWorkspace, TheSessionFeedsTheWorkspaceModelAndTheControllersState) {
    RoleOnLoopback r;
    ASSERT_TRUE(r.h.runUntil([&] { return !r.connectedSeen.empty(); }));
    EXPECT_EQ(r.connectedSeen, std::vector<bool>{false});
    EXPECT_EQ(r.inputState, SessionInputWireState::off) << "the first, unconnected state counts as an end";
    EXPECT_FALSE(r.workspace->requestControlForWindowShow()) << "no sender: control is not asked for";

    r.connect();
    ASSERT_TRUE(r.h.runUntil([&] { return r.connectedSeen.back(); }));
    r.send(nlohmann::json{{"type", "welcome"},
                          {"pv", 23},
                          {"features", {"window", "windowClose", "lockMac"}},
                          {"workspaceFeatures", {"overviewPane"}},
                          {"privacyShield", true}});
    r.send(nlohmann::json{{"type", "sessionInvite"}, {"id", "W-1"}, {"initiator", "sender"}, {"intent", "manual"},
                          {"mode", "extend"}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().published().pendingSessionApproval.has_value(); }));
    r.receiver().answerSessionInvite("W-1", ReceiverApprovalDecision::allow);
    ASSERT_TRUE(r.h.runUntil([&] { return r.workspace->host() == "sender-1"; })) << "admitted: the model knows the sender";
    EXPECT_TRUE(r.workspace->available());
    EXPECT_TRUE(r.workspace->canCloseWindows());
    EXPECT_TRUE(r.workspace->canLockSender());
    EXPECT_TRUE(r.workspace->canShowOverviewPane()) << "a workspace feature of a sender offering windows";
    EXPECT_EQ(r.workspace->privacyShieldNotice(), true);

    // The sender's chosen mirror display, found by its UUID among the displays it lists.
    r.send(nlohmann::json{{"type", "mirrorDisplayState"},
                          {"selectedUUID", "B"},
                          {"displays", {{{"uuid", "A"}, {"name", "Left"}}, {{"uuid", "B"}, {"name", "Right"}}}}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.workspace->mirrorChoice().has_value(); }));
    EXPECT_EQ(r.workspace->mirrorChoice()->name, "Right");

    // Window mode: the model asks for the window catalog on the session's connection.
    r.send(nlohmann::json{{"type", "displayModeState"}, {"mode", "window"}});
    EXPECT_TRUE(r.readUntil("windowCatalogRequest"));
    EXPECT_TRUE(r.workspace->windowMode());

    // The sender's input grant reaches the controller and the input forwarding alike.
    r.send(nlohmann::json{{"type", "allowInputState"}, {"allowed", true}, {"state", "allowed"}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.inputState == SessionInputWireState::allowed; }));
    EXPECT_EQ(r.workspace->controlState(), SessionInputWireState::allowed);
    EXPECT_EQ(r.session->input().forwarder().grant, SessionInputWireState::allowed);

    // The model's control requests go to the sender while the session is connected.
    EXPECT_TRUE(r.workspace->requestControlForWindowShow());
    auto request = r.readUntil("allowInputRequest");
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["allowed"], true);
    r.workspace->withdrawControlForWindowShow();
    request = r.readUntil("allowInputRequest");
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["allowed"], false);

    // The picker: the input forwarding opens it with the shortcut and a local overlay keeps the keys.
    EXPECT_FALSE(r.session->input().localOverlayActive());
    ASSERT_TRUE(r.session->input().onOpenWindowOverview);
    r.session->input().onOpenWindowOverview();
    EXPECT_TRUE(r.workspace->overviewOpen());
    EXPECT_TRUE(r.session->input().localOverlayActive());
    EXPECT_TRUE(r.readUntil("appCatalogRequest"));
    r.workspace->setOverviewOpen(false);
    r.workspace->setArranging(true);
    EXPECT_TRUE(r.session->input().localOverlayActive());

    // A sender in use by another user counts as locked, and the window covers the picture.
    r.send(nlohmann::json{{"type", "macLockState"}, {"state", "switchedOut"}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.workspace->senderLocked(); }));
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.senderLock == ScreenPrivacy::switchedOut; })) << "the window covers";

    // The sender hangs up: the controller hears the end, the input state is off, the model unconnected.
    r.sender.connection->cancel();
    ASSERT_TRUE(r.h.runUntil([&] { return !r.connectedSeen.back(); }));
    EXPECT_EQ(r.connectedSeen, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(r.inputState, SessionInputWireState::off);
    EXPECT_FALSE(r.workspace->available());
    EXPECT_FALSE(r.workspace->windowMode());
    EXPECT_FALSE(r.workspace->arranging());
    EXPECT_FALSE(r.workspace->senderLocked());
    EXPECT_FALSE(r.workspace->inputAllowed());
    ASSERT_TRUE(r.h.runUntil([&] { return !r.video.senderLock; })) << "the cover goes with the session";
}

TEST(ReceiverWorkspace, TheBindingsReachNothingOnceTheSessionIsGone) {
    std::shared_ptr<WorkspaceModel> workspace;
    {
        RoleOnLoopback r;
        workspace = r.workspace;
        ASSERT_TRUE(r.h.runUntil([&] { return !r.connectedSeen.empty(); }));
    }
    EXPECT_FALSE(workspace->send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}}));
    EXPECT_FALSE(workspace->requestWindowMode());
    EXPECT_FALSE(workspace->inputAllowed());
    EXPECT_FALSE(workspace->mirroring());
    EXPECT_FALSE(workspace->extending());
    EXPECT_EQ(workspace->mirrorChoice(), std::nullopt);
    EXPECT_FALSE(workspace->requestControlForWindowShow());
}

}  // namespace
}  // namespace velkora::testing
