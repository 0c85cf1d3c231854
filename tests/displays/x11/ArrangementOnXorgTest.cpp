/*
 * Runs one display arrangement from request to automatic revert against a private X server. The
 * request passes from a service to the confirmer, an allowed answer queues the change, and the
 * configurator moves the monitors. Two services share the confirmer, the queue and the exclusivity
 * object, so the second is turned away while the first waits. Time moves only by hand, so the
 * fifteen seconds cost no waiting.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangementService.h"
#include "displays/arrangement/LiveDisplayOriginConfigurator.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "support/ManualScheduler.h"
#include "support/RecordingArrangementConfirmer.h"
#include "support/TestXServer.h"
#include "XrandrTool.h"

namespace velkora {
namespace {

using nlohmann::json;
using testing::xrandr;

// Monitors A (the dummy output, main) | B (a monitor of the desktop's own, right of A) on a private Xorg.
TEST(ArrangementOnXorg, MoveLeftThenRevertAfterFifteenSeconds) {
    auto server = testing::TestXServer::dummyXorg(1920, 1080);
    ASSERT_FALSE(server.display().empty());
    // The screen has to be widened first, as monitor B will cover its right half, from 1920 to
    // 3840.
    xrandr(server.display(), {"--fb", "3840x1080"});
    // The geometry gives pixels and millimetres per side, then the offset. "none" ties B to no
    // output, so it is just a region of the screen.
    xrandr(server.display(), {"--setmonitor", "B", "1920/508x1080/286+1920+0", "none"});
    RandrDisplayConfiguration displays(server.display());
    ASSERT_TRUE(displays.connected());
    DisplayID a = displays.mainDisplay(), b = 0;
    for (DisplayID id : displays.activeDisplays())
        if (displays.facts(id).name == "B") b = id;
    ASSERT_NE(b, 0u);

    VirtualDisplayRegistry registry;
    std::vector<std::string> log;
    LiveDisplayOriginConfigurator configurator(displays, registry, [] { return std::set<DisplayID>{}; },
                                               [&](std::string_view line) { log.emplace_back(line); });
    testing::RecordingArrangementConfirmer confirmer;
    testing::ManualScheduler queue;
    DisplayArrangementExclusivity exclusivity;
    auto connect = [&](std::vector<std::string>& sent) {
        DisplayArrangementService::Environment env;
        env.sendMessage = [&sent](const nlohmann::ordered_json& m) { sent.push_back(m.dump()); };
        env.configurator = &configurator;
        env.confirmer = &confirmer;
        env.queue = &queue;
        env.exclusivity = &exclusivity;
        env.deviceName = "Tablet";
        env.makeToken = randomArrangementToken;
        env.log = [&](std::string_view line) { log.emplace_back(line); };
        return DisplayArrangementService::make(std::move(env));
    };
    // The services write into these vectors by reference, so the vectors are declared first and
    // destroyed last.
    std::vector<std::string> sent, otherSent;
    auto service = connect(sent);
    auto other = connect(otherSent);

    // The base lists where all displays are at the moment of asking, while origins names only the
    // one to move: B, to the left of A.
    auto request = [&](int req) {
        json base = json::array();
        for (DisplayID id : displays.activeDisplays()) {
            auto f = displays.facts(id).bounds;
            base.push_back(json{{"id", id}, {"x", f.x}, {"y", f.y}, {"w", f.width}, {"h", f.height}});
        }
        return json{{"type", "displayArrangeRequest"}, {"req", req},
                    {"origins", json::array({json{{"id", b}, {"x", -1920}, {"y", 0}}})}, {"base", base}};
    };
    service->handleRequest(request(1), true, false, [] { return true; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], R"({"type":"displayArrangeState","req":1,"state":"awaitingMacConfirm"})");
    other->handleRequest(request(9), true, false, [] { return true; });
    EXPECT_EQ(otherSent.back(), R"({"type":"displayArrangeState","req":9,"state":"denied","reason":"busy"})");

    // Until this answer the first service has only announced that it is waiting, which is enough
    // to make the second one busy. The change itself runs from the queue.
    ASSERT_TRUE(confirmer.answer(DisplayArrangementDecision::allow));
    queue.drain();
    EXPECT_EQ(sent.back(), R"({"type":"displayArrangeState","req":1,"state":"applied","revertIn":15})");
    // Positions are relative to the main display, but X screen coordinates start at 0. B at -1920
    // therefore means B at 0 and the main output at 1920 on the server.
    EXPECT_EQ(displays.facts(b).bounds, (DisplayRect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(displays.facts(a).bounds, (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_NE(xrandr(server.display(), {"--listmonitors"}).find("+1920+0  DUMMY0"), std::string::npos)
        << "the main output's CRTC moved right to make room";

    // Nobody confirms the new arrangement within the announced time, so both monitors must return
    // to where they were, on the server as well as in the reported bounds.
    queue.advance(std::chrono::seconds(15));
    EXPECT_EQ(sent.back(), R"({"type":"displayArrangeState","req":1,"state":"reverted","reason":"timeout"})");
    EXPECT_EQ(displays.facts(b).bounds, (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_NE(xrandr(server.display(), {"--listmonitors"}).find("+0+0  DUMMY0"), std::string::npos);
}

}  // namespace
}  // namespace velkora
