/*
 * Drives arrangement requests through their whole life on a fake display system: asked, put to the
 * owner, applied for the session, then kept or put back. A request enters through ask, the
 * question lands in confirmer_, the tests move time and queued work by hand through queue_, and
 * the replies collect as JSON text in the device's sent list. Devices of one test share the
 * configurator, the confirmer, the queue and exclusivity_, so one can find the right to arrange
 * already taken by another. After an answer the tests drain the queue before they look at the
 * outcome.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangementService.h"
#include "displays/arrangement/LiveDisplayOriginConfigurator.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingArrangementConfirmer.h"

namespace velkora {
namespace {

using nlohmann::json;
using testing::FakeDisplayConfiguration;
using testing::ManualScheduler;
using testing::RecordingArrangementConfirmer;
using Decision = DisplayArrangementDecision;

// Two displays side by side, A (1, main) | B (2); one device session's service over them.
class ArrangementService : public ::testing::Test {
protected:
    struct Device {
        std::vector<std::string> sent;
        std::vector<ArrangementOrigins> restored;
        // Declared after the two lists, so it is destroyed before them; its callbacks write into
        // both.
        std::shared_ptr<DisplayArrangementService> service;
        // What the control callback handed over by ask returns. A test clears it to take control
        // away while a request is running.
        bool control = true;
    };

    // B starts exactly where A ends, at x 1920, so the two are connected from the start.
    void SetUp() override {
        displays_.add(1, {0, 0, 1920, 1080}, true);
        displays_.add(2, {1920, 0, 1280, 800});
    }

    std::unique_ptr<Device> connect(const std::string& name) {
        auto device = std::make_unique<Device>();
        // The callbacks keep this raw pointer. The Device lives on the heap, so its address stays
        // the same when connect hands the unique_ptr to the caller.
        Device* d = device.get();
        DisplayArrangementService::Environment env;
        env.sendMessage = [d](const nlohmann::ordered_json& message) { d->sent.push_back(message.dump()); };
        env.onArrangementRestored = [d](const ArrangementOrigins& origins) { d->restored.push_back(origins); };
        // Plain pointers to fixture members, which outlive the devices because those are locals of
        // the test bodies.
        env.configurator = &configurator_;
        env.confirmer = &confirmer_;
        env.queue = &queue_;
        env.exclusivity = &exclusivity_;
        env.deviceName = name;
        // One counter serves all devices, so no two questions of a test get the same token. The
        // first is 101.
        env.makeToken = [this] { return ++tokens_; };
        env.log = [this](std::string_view line) { log_.emplace_back(line); };
        d->service = DisplayArrangementService::make(std::move(env));
        return device;
    }

    // Asks to move B only. The base is read from the fake displays at the moment of the call, so a
    // request made here is never stale; tests that need a wrong base call handleRequest
    // themselves.
    void ask(Device& device, int req, DisplayPoint bOrigin, bool alwaysAllowed = false) {
        json origins = json::array({json{{"id", 2}, {"x", bOrigin.x}, {"y", bOrigin.y}}});
        json base = json::array();
        for (DisplayID id : displays_.activeDisplays()) {
            auto b = displays_.facts(id).bounds;
            base.push_back(json{{"id", id}, {"x", b.x}, {"y", b.y}, {"w", b.width}, {"h", b.height}});
        }
        // The first flag says that the device has control as the request arrives. The callback at
        // the end can be asked again later, as recheckControl does, and it refers to the Device
        // itself, which must therefore live as long as the request.
        device.service->handleRequest(json{{"type", "displayArrangeRequest"}, {"req", req}, {"origins", origins}, {"base", base}},
                                      true, alwaysAllowed, [&device] { return device.control; });
    }

    DisplayPoint originOf(DisplayID id) { return displays_.facts(id).bounds.origin(); }

    FakeDisplayConfiguration displays_;
    VirtualDisplayRegistry registry_;
    // The displays that count as the asking session's own. The configurator looks the set up
    // through a callback, so a test can change it after the service exists.
    std::set<DisplayID> own_;
    // The services and the configurator both write here, so a check of the last line depends on
    // which of them spoke last.
    std::vector<std::string> log_;
    // Has to follow displays_ and registry_, which it refers to, and own_ and log_, which its
    // callbacks use.
    LiveDisplayOriginConfigurator configurator_{displays_, registry_, [this] { return own_; },
                                                [this](std::string_view line) { log_.emplace_back(line); }};
    RecordingArrangementConfirmer confirmer_;
    ManualScheduler queue_;
    DisplayArrangementExclusivity exclusivity_;
    uint64_t tokens_ = 100;
};

// Both texts carry req 1, so they fit only a device's request with that number.
constexpr const char* kAwaiting = R"({"type":"displayArrangeState","req":1,"state":"awaitingMacConfirm"})";
constexpr const char* kApplied = R"({"type":"displayArrangeState","req":1,"state":"applied","revertIn":15})";

TEST_F(ArrangementService, AllowedThenRevertedAfterFifteenSeconds) {
    auto phone = connect("Phone");
    auto tablet = connect("Tablet");
    // B is 1280 wide, so an origin of -1280 puts its right edge at 0, against A's left edge: B
    // moves from the right side to the left.
    ask(*phone, 1, {-1280, 0});
    EXPECT_EQ(phone->sent, (std::vector<std::string>{kAwaiting}));
    ASSERT_EQ(confirmer_.questions.size(), 1u);
    const auto& question = confirmer_.questions[0];
    EXPECT_EQ(question.deviceName, "Phone");
    EXPECT_EQ(question.mainFrame, (DisplayRect{0, 0, 1920, 1080}));
    ASSERT_EQ(question.changes.size(), 1u);
    EXPECT_EQ(question.changes[0], (DisplayArrangementConfirmationRequest::Change{2, {1920, 0, 1280, 800}, {-1280, 0}}));
    EXPECT_EQ(log_.back(), "display arrange: request 1 asks this computer's owner (1 display(s))");

    // While the first request waits for the owner, another device is refused, and so is a second
    // request from the same device.
    ask(*tablet, 7, {-1280, 0});
    EXPECT_EQ(tablet->sent.back(), R"({"type":"displayArrangeState","req":7,"state":"denied","reason":"busy"})");
    ask(*phone, 2, {-1280, 0});
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":2,"state":"denied","reason":"busy"})");

    ASSERT_TRUE(confirmer_.answer(Decision::allow));
    // The answer alone has not been acted on for certain; draining runs the work it queued, and
    // the reply and the move are checked after that.
    queue_.drain();
    EXPECT_EQ(phone->sent.back(), kApplied);
    EXPECT_EQ(originOf(2), (DisplayPoint{-1280, 0}));
    // Applied for the session only, so the change does not become permanent before the device
    // sends keep.
    EXPECT_EQ(displays_.completed.back(), DisplayConfigureOption::forSession);

    // 14.9 s is just short of the 15 s promised in revertIn and nothing may change yet; the next
    // 200 ms bring the total to 15.1 s and set off the revert.
    queue_.advance(std::chrono::milliseconds(14900));
    EXPECT_EQ(phone->sent.back(), kApplied);
    queue_.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"reverted","reason":"timeout"})");
    EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));
    ASSERT_EQ(phone->restored.size(), 1u);
    // The device is also told which origins are back in force, so that it need not work them out
    // from the reverted message.
    EXPECT_EQ(phone->restored[0].at(2), (DisplayPoint{1920, 0}));
    EXPECT_EQ(log_.back(), "display arrange: request 1 reverted (timeout)");

    // The right to arrange is free again; a keep after the revert changes nothing.
    phone->service->keep(1, true);
    // The four are awaitingMacConfirm, the busy refusal of request 2, applied and reverted; the
    // late keep adds none.
    EXPECT_EQ(phone->sent.size(), 4u);
    ask(*tablet, 8, {-1280, 0});
    EXPECT_EQ(tablet->sent.back(), R"({"type":"displayArrangeState","req":8,"state":"awaitingMacConfirm"})");
}

TEST_F(ArrangementService, KeptPermanently) {
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0});
    phone->service->keep(1, true);  // still waiting for the owner: nothing happens
    EXPECT_EQ(phone->sent.size(), 1u);
    confirmer_.answer(Decision::allow);
    queue_.drain();
    // A keep that names another request is ignored, and request 1 stays applied but not yet kept.
    phone->service->keep(2, true);
    EXPECT_EQ(phone->sent.back(), kApplied);
    phone->service->keep(1, true);
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"kept"})");
    EXPECT_EQ(displays_.completed.back(), DisplayConfigureOption::permanently);
    // 20 s is past the 15 s limit, so a revert that keep had failed to cancel would have moved B
    // back by now.
    queue_.advance(std::chrono::seconds(20));
    EXPECT_EQ(originOf(2), (DisplayPoint{-1280, 0}));
    EXPECT_EQ(log_.back(), "display arrange: request 1 kept");
}

TEST_F(ArrangementService, AlwaysAllowedAppliesWithoutAsking) {
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0}, true);
    // With standing permission the first message is already applied: there is no
    // awaitingMacConfirm before it, and the queue need not be drained.
    EXPECT_EQ(phone->sent, (std::vector<std::string>{kApplied}));
    EXPECT_TRUE(confirmer_.questions.empty());
}

TEST_F(ArrangementService, OwnerAnswersAndTimeouts) {
    struct Case {
        const char* name;
        Decision decision;
        const char* reason;
    };
    const Case cases[] = {{"declined", Decision::deny, "declined"},
                          {"another panel is up", Decision::busy, "busy"},
                          {"nobody to ask", Decision::unavailable, "unavailable"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto phone = connect("Phone");
        ask(*phone, 1, {-1280, 0});
        // Each decision other than allow ends the request as denied, with its own reason, and B
        // stays where it was.
        confirmer_.answer(c.decision);
        queue_.drain();
        EXPECT_EQ(phone->sent.back(),
                  std::string(R"({"type":"displayArrangeState","req":1,"state":"denied","reason":")") + c.reason + "\"}");
        EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));
    }

    // The owner answers after 60 s: the device already had "timeout", and the late answer moves nothing.
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0});
    // Takes the answer callback out of the confirmer, so that it can be called after the request
    // has timed out.
    auto late = confirmer_.takeCompletion();
    queue_.advance(std::chrono::seconds(60));
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"denied","reason":"timeout"})");
    // The panel that is still open is dismissed by the token of its own question.
    EXPECT_EQ(confirmer_.dismissed.back(), confirmer_.questions.back().token);
    late(Decision::allow);
    queue_.drain();
    // The two are awaitingMacConfirm and the timeout; the late allow sends nothing more.
    EXPECT_EQ(phone->sent.size(), 2u);
    EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));
}

TEST_F(ArrangementService, BadRequestsMoveNothing) {
    auto phone = connect("Phone");
    json seventeen = json::array();
    for (int i = 0; i < 17; ++i) seventeen.push_back(json{{"id", i}, {"x", 0}, {"y", 0}});
    // The origins are malformed, but req is a readable integer, so the refusal can still name the
    // request it answers.
    phone->service->handleRequest(json{{"req", 5}, {"origins", seventeen}, {"base", json::array()}}, true, false,
                                  [] { return true; });
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":5,"state":"denied","reason":"malformed"})");
    phone->service->handleRequest(json{{"req", "5"}, {"origins", seventeen}, {"base", json::array()}}, true, false,
                                  [] { return true; });
    EXPECT_EQ(phone->sent.size(), 1u) << "without an integer req there is no one to answer";

    ask(*phone, 2, {1000, 0});
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":2,"state":"denied","reason":"overlap"})");
    // B already sits at (1920, 0), so once unchanged displays are left out nothing remains to be
    // moved.
    ask(*phone, 3, {1920, 0});
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":3,"state":"denied","reason":"empty"})");
    // The move itself would be valid, but the base names none of the two displays, so the device
    // did not see the present arrangement.
    phone->service->handleRequest(json{{"req", 4}, {"origins", json::array({json{{"id", 2}, {"x", -1280}, {"y", 0}}})},
                                       {"base", json::array()}},
                                  true, false, [] { return true; });
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":4,"state":"denied","reason":"stale"})");
    // This request has no origins and no matching base either, yet the reason is control, so that
    // check comes before the others.
    phone->service->handleRequest(json{{"req", 6}, {"origins", json::array()}, {"base", json::array()}}, false, false,
                                  [] { return true; });
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":6,"state":"denied","reason":"control"})");
    EXPECT_TRUE(displays_.completed.empty());
    // Taking the right works only while nobody holds it; the fixture's address serves as the
    // identity of the taker.
    EXPECT_TRUE(exclusivity_.take(this)) << "every refusal gave the right back";
}

TEST_F(ArrangementService, ControlRevertsAndSessionEnd) {
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0}, true);
    phone->control = false;
    // Clearing the flag does nothing by itself; recheckControl is what asks the callback again and
    // reverts the applied request.
    phone->service->recheckControl();
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"reverted","reason":"control"})");
    EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));

    phone->control = true;
    ask(*phone, 2, {-1280, 0});
    // Request 2 is still waiting for the owner, so there is nothing to put back: it ends as
    // denied, not reverted, and its panel is dismissed.
    phone->service->revertRequested(2);
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":2,"state":"denied","reason":"requested"})");
    EXPECT_EQ(confirmer_.dismissed.size(), 1u);

    ask(*phone, 3, {-1280, 0}, true);
    const size_t sent = phone->sent.size();
    // Ending the session puts B back at once, without waiting for the timer, and the log records
    // that the restore worked.
    phone->service->sessionEnded();
    EXPECT_EQ(phone->sent.size(), sent) << "a session that ended is told nothing";
    EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));
    EXPECT_EQ(log_.back(), "display arrange: request 3 reverted (session ended), restored=true");
    auto tablet = connect("Tablet");
    // The tablet can apply its own request, so the ended session no longer holds the right to
    // arrange.
    ask(*tablet, 1, {-1280, 0}, true);
    EXPECT_EQ(tablet->sent.back(), kApplied);
}

TEST_F(ArrangementService, ServiceThatGoesAwayGivesBackTheRightToArrange) {
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0});
    phone->service.reset();  // its session went without ending the request
    auto tablet = connect("Tablet");
    ask(*tablet, 1, {-1280, 0});
    // The phone's request was neither answered nor ended, so a busy reply here would mean that the
    // right had gone with its service.
    EXPECT_EQ(tablet->sent, (std::vector<std::string>{kAwaiting}));
}

TEST_F(ArrangementService, DisplaysThatDoNotEndUpAsAsked) {
    auto phone = connect("Phone");
    // The system puts B a little lower than asked: restored, and the device hears "notApplied".
    displays_.onComplete = [this] {
        // The condition matters: only the move to -1280 is disturbed, while the restore to 1920
        // passes through this hook untouched and can be checked.
        if (originOf(2).x == -1280) displays_.at(2).facts.bounds.y = 10;
    };
    ask(*phone, 1, {-1280, 0}, true);
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"failed","reason":"notApplied"})");
    EXPECT_EQ(originOf(2), (DisplayPoint{1920, 0}));
    displays_.onComplete = nullptr;

    // Makes completing the configuration fail with result 8, the number that the log line has to
    // repeat.
    displays_.failComplete = 8;
    ask(*phone, 2, {-1280, 0}, true);
    EXPECT_EQ(phone->sent.back(),
              R"({"type":"displayArrangeState","req":2,"state":"failed","reason":"configurationError"})");
    // The configurator's line is the last but one because one more line is logged after it.
    EXPECT_EQ(log_[log_.size() - 2], "display arrange: configuration failed (result 8)");
    displays_.failComplete = 0;

    // While applied, the owner moves B elsewhere: keep leaves it there and reports the change.
    ask(*phone, 3, {-1280, 0}, true);
    // Changes the fake directly, past the configurator, as if somebody else had moved the display.
    // Keep then finds B at y 280 and not at the 0 that was applied, so it neither makes the change
    // permanent nor puts B back.
    displays_.at(2).facts.bounds = {-1280, 280, 1280, 800};
    phone->service->keep(3, true);
    EXPECT_EQ(phone->sent.back(),
              R"({"type":"displayArrangeState","req":3,"state":"failed","reason":"displaysChanged"})");
    EXPECT_EQ(originOf(2), (DisplayPoint{-1280, 280}));
}

TEST_F(ArrangementService, AnotherSessionsDisplayStays) {
    int otherSession = 0, otherDisplay = 0;
    // Registers B under another session. The two local integers only lend their addresses as
    // identities.
    registry_.registerDisplay(&otherDisplay, 2, {1, 1}, &otherSession);
    auto phone = connect("Phone");
    ask(*phone, 1, {-1280, 0});
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":1,"state":"denied","reason":"notMovable"})");
    own_ = {2};  // the asking session's own display may move
    ask(*phone, 2, {-1280, 0});
    EXPECT_EQ(phone->sent.back(), R"({"type":"displayArrangeState","req":2,"state":"awaitingMacConfirm"})");
}

}  // namespace
}  // namespace velkora
