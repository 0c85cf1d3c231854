// A request of this device to move the sender's displays: what its status compares, the sender's answers
// to the current request and to others, and the watchdog that ends a request the sender leaves without a
// final answer (re-checking the request when it runs), on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "support/ManualScheduler.h"
#include "workspace/client/arrange/DisplayArrangementRequest.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Status = DisplayArrangeStatus;
using State = DisplayArrangeState;

// Leaving the reason out differs from giving one: a kept request with "owner" and one without a
// reason are not equal.
Status finished(State state, std::optional<std::string> reason = std::nullopt) { return {Status::Finished{state, std::move(reason)}}; }

TEST(DisplayArrangementRequest, StatusesCompareByCaseAndPayload) {
    struct Case {
        const char* name;
        Status a, b;
        bool equal;
    } cases[] = {
        {"applied at the same time", {Status::Applied{30}}, {Status::Applied{30}}, true},
        {"applied at other times", {Status::Applied{30}}, {Status::Applied{30.5}}, false},
        {"finished alike", finished(State::kept, "owner"), finished(State::kept, "owner"), true},
        {"finished with and without a reason", finished(State::kept, "owner"), finished(State::kept), false},
        {"finished in other states", finished(State::kept), finished(State::reverted), false},
        // "é" written as one character and as "e" with its accent.
        {"reasons canonically equal", finished(State::denied, "caf\u00e9"), finished(State::denied, "cafe\u0301"), true},
        {"sending", {Status::Sending{}}, {Status::Sending{}}, true},
        {"sending and keeping", {Status::Sending{}}, {Status::Keeping{}}, false},
        {"awaiting and reverting", {Status::AwaitingConfirm{}}, {Status::Reverting{}}, false},
    };
    // Both operators are checked for each pair, so that one cannot change without the other.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

// Two clocks run side by side: `main` fires the watchdog, and `clock` is the time the request
// reads for its deadlines. Moving just one of them would let the two disagree.
struct Fixture {
    testing::ManualScheduler main;
    std::vector<nlohmann::ordered_json> sent;
    int announced = 0;
    double clock = 100;
    // Declared last because it uses the scheduler and its callbacks reach the members above; those
    // have to be built before it and outlive it.
    DisplayArrangementRequest request{main,
                                      {.send =
                                           [this](const nlohmann::ordered_json& message) {
                                               sent.push_back(message);
                                               return true;
                                           },
                                       .announceChange = [this] { ++announced; },
                                       .now = [this] { return clock; }}};
    void answer(int64_t req, State state, std::optional<int64_t> revertIn = std::nullopt,
                std::optional<std::string> reason = std::nullopt) {
        request.apply({req, state, std::move(reason), revertIn});
    }
    void wait(std::chrono::seconds by) {
        // Timers due within the step run before `clock` moves, so a callback that reads the time
        // sees the one from the start of the step.
        main.advance(by);
        clock += double(by.count());
    }
};

TEST(DisplayArrangementRequest, OnlyTheCurrentRequestsAnswersCountAndAFinalOneAsksForTheCatalog) {
    Fixture f;
    // Before the first `begin` there is no current request, so an answer leaves the status empty,
    // whatever it says.
    f.answer(0, State::awaitingHostConfirm);
    EXPECT_FALSE(f.request.status()) << "no request was made";
    EXPECT_EQ(f.request.begin(), 1);
    EXPECT_EQ(f.request.status(), Status{Status::Sending{}});
    struct Step {
        const char* name;
        int64_t req;
        State state;
        std::optional<int64_t> revertIn;
        std::optional<std::string> reason;
        Status shown;
        size_t catalogRequests;
    } steps[] = {
        {"another request's answer", 2, State::awaitingHostConfirm, std::nullopt, std::nullopt, {Status::Sending{}}, 0},
        {"the owner is asked", 1, State::awaitingHostConfirm, std::nullopt, std::nullopt, {Status::AwaitingConfirm{}}, 0},
        {"applied, put back in 20 s", 1, State::applied, 20, std::nullopt, {Status::Applied{120}}, 0},
        {"applied, put back in the usual 15 s", 1, State::applied, std::nullopt, std::nullopt, {Status::Applied{115}}, 0},
        {"kept", 1, State::kept, std::nullopt, "asked", finished(State::kept, "asked"), 1},
        {"an old answer after the end", 0, State::failed, std::nullopt, std::nullopt, finished(State::kept, "asked"), 1},
    };
    // The steps share one fixture and their order matters: an ignored answer has to leave the
    // status of the step before it.
    for (const auto& step : steps) {
        f.answer(step.req, step.state, step.revertIn, step.reason);
        // `clock` stays at 100 through all the steps, so a revert time of 20 s gives the deadline
        // 120. The next answer, without a time, replaces it with 100 + 15 = 115.
        EXPECT_EQ(f.request.status(), step.shown) << step.name;
        // `begin` and the answers on the way send nothing through this callback, so the number of
        // messages is the number of catalog requests. The late answer after the end must not add a
        // second one.
        EXPECT_EQ(f.sent.size(), step.catalogRequests) << step.name;
    }
    EXPECT_EQ(f.sent.front(), nlohmann::ordered_json({{"type", "windowCatalogRequest"}}));
    // The final answer ended the watchdog: nothing changes later.
    f.wait(120s);
    EXPECT_EQ(f.request.status(), finished(State::kept, "asked"));
    EXPECT_EQ(f.request.begin(), 2) << "numbers go on";
}

TEST(DisplayArrangementRequest, ARequestLeftWithoutAFinalAnswerFailsWhenItsWatchdogRuns) {
    struct Case {
        const char* name;
        std::vector<std::pair<State, std::optional<int64_t>>> answers;
        // While the owner is asked, the watch lasts 70 s. Once applied, it lasts 10 s longer than
        // the revert time: 20 + 10 = 30 s, and with the usual 15 s, 25 s.
        std::chrono::seconds lasts;  // the status holds this long after the last answer, and then fails
    } cases[] = {
        {"the owner never confirms", {{State::awaitingHostConfirm, std::nullopt}}, 70s},
        {"applied and never kept or put back", {{State::awaitingHostConfirm, std::nullopt}, {State::applied, 20}}, 30s},
        {"applied without a revert time", {{State::applied, std::nullopt}}, 25s},
    };
    for (const auto& c : cases) {
        Fixture f;
        const int64_t number = f.request.begin();
        for (const auto& [state, revertIn] : c.answers) {
            // Time passes before each answer, which shows that the watch counts from the last
            // answer. In the second case `applied` arrives at 10 s and the request fails at 40 s,
            // well before the first watch would have ended at 75 s.
            f.wait(5s);
            f.answer(number, state, revertIn);
        }
        const Status held = *f.request.status();
        // One second short of the limit the status must still hold; the single second after that
        // has to end it.
        f.wait(c.lasts - 1s);
        EXPECT_EQ(f.request.status(), held) << c.name;
        // Read just before the limit, so that an announcement made for an earlier answer cannot
        // pass for the one the failure owes.
        const int announced = f.announced;
        f.wait(1s);
        EXPECT_EQ(f.request.status(), finished(State::failed)) << c.name;
        EXPECT_GT(f.announced, announced) << c.name;
        // Unlike a final answer from the sender, a failure by the watchdog does not ask for the
        // catalog.
        EXPECT_TRUE(f.sent.empty()) << c.name;
    }
}

TEST(DisplayArrangementRequest, ALateWatchdogChangesNothing) {
    // Armed for request 1, it runs after request 2 began.
    Fixture newer;
    newer.request.begin();
    newer.answer(1, State::awaitingHostConfirm);
    // The new request takes over before the watch of request 1 is due. When those 70 s are over,
    // the watch finds another number current and leaves request 2 in Sending.
    newer.request.begin();
    newer.wait(70s);
    EXPECT_EQ(newer.request.status(), Status{Status::Sending{}});

    // Armed by hand for a request that has ended already.
    Fixture ended;
    const int64_t number = ended.request.begin();
    ended.answer(number, State::denied, std::nullopt, "busy");
    // The number still matches the last request, so it is the finished status that has to stop
    // this watch; otherwise "denied" would turn into "failed".
    ended.request.armWatchdog(number, 5s);
    ended.wait(5s);
    EXPECT_EQ(ended.request.status(), finished(State::denied, "busy"));

    // Arming again replaces the earlier watch.
    Fixture rearmed;
    const int64_t current = rearmed.request.begin();
    rearmed.request.armWatchdog(current, 5s);
    rearmed.request.armWatchdog(current, 50s);
    // At 49 s the first watch of 5 s would be long overdue, so the status shows that it no longer
    // acts; the second one ends the request at exactly 50 s.
    rearmed.wait(49s);
    EXPECT_EQ(rearmed.request.status(), Status{Status::Sending{}});
    rearmed.wait(1s);
    EXPECT_EQ(rearmed.request.status(), finished(State::failed));
}

TEST(DisplayArrangementRequest, TheModelFollowsTheSendersAnswersAndEndsAnOpenRequestWithTheConnection) {
    testing::RecordingWorkspaceModel f;
    f.post({WorkspaceEvent::Connected{"A"}});
    f.post({WorkspaceEvent::Features{{"window", "displayArrange"}}});
    // No request of this receiver: the sender's state is none of its business.
    f.post({WorkspaceEvent::DisplayArrange{{1, State::awaitingHostConfirm, std::nullopt, std::nullopt}}});
    EXPECT_FALSE(f.model.displayArrangeStatus());
    // A first `begin` returns 1, the very number of the answer ignored above. That answer was
    // dropped because no request was open, not because its number was wrong.
    const int64_t number = f.model.displayArrangement().begin();
    f.post({WorkspaceEvent::DisplayArrange{{number, State::applied, std::nullopt, 10}}});
    ASSERT_TRUE(f.model.displayArrangeStatus());
    // The case alone is checked, because the deadline inside depends on the model's clock, which
    // this test does not set.
    EXPECT_TRUE(std::holds_alternative<Status::Applied>(f.model.displayArrangeStatus()->value));
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_EQ(f.model.displayArrangeStatus(), finished(State::failed));
    EXPECT_FALSE(f.model.canArrangeDisplays());
    // With a revert time of 10 s the watch would be due after 20 s, so 60 s covers it: the request
    // that ended with the connection stays as it was.
    f.main.advance(60s);
    EXPECT_EQ(f.model.displayArrangeStatus(), finished(State::failed));
}

}  // namespace
}  // namespace velkora
