// Locking this session's screen: asked for once, then checked every 0.2 s until it is locked or the time
// limit passes; the answer always comes later on the checking queue.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/lock/HostLock.h"
#include "support/FakeScreenLocker.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::HostLockResult;

// Runs lockThisHost against a scripted locker, with time that moves only when the test advances
// the scheduler, so each case can pin the check that brings the answer. The call must return
// unanswered, stay silent until one check before the expected time, answer once, and then stay
// silent. The request count and the log lines are compared last.
TEST(HostLock, AnswersByWhatTheScreenDoes) {
    struct Case {
        const char* name;
        FakeLocker::State state;
        bool withLocker;
        Duration answeredBy;    // the answer has come by then, and not one check earlier
        HostLockResult result;
        std::vector<std::string> lines;  // the "lock host:" lines, in order
    };
    const std::vector<Case> cases = {
        {"already locked", {true, false, -1, 0}, true, 0ms, HostLockResult::locked, {}},
        {"logind refuses", {false, true, -1, 0}, true, 0ms, HostLockResult::accessibility,
         {"lock host: can't ask logind to lock the screen (refused)"}},
        {"no login session", {}, false, 0ms, HostLockResult::accessibility,
         {"lock host: can't ask logind to lock the screen (no login session)"}},
        {"locks after a second", {false, false, 4, 0}, true, 1000ms, HostLockResult::locked,
         {"lock host: screen lock requested", "lock host: locked"}},
        {"never locks", {false, false, -1, 0}, true, 3000ms, HostLockResult::failed,
         {"lock host: screen lock requested", "lock host: failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        LogWatch log;
        ManualScheduler checks;
        // The locker works on this copy, so the test can read lockRequests from it afterwards
        // while c.state keeps the starting values.
        auto state = std::make_shared<FakeLocker::State>(c.state);
        std::shared_ptr<platform::ScreenLocker> locker;
        if (c.withLocker) locker = std::make_shared<FakeLocker>(state);
        std::vector<HostLockResult> results;
        platform::lockThisHost(locker, checks, 3s, [&](HostLockResult r) { results.push_back(r); });
        EXPECT_TRUE(results.empty()) << "never answered inside the call";
        // For 1000 ms this advances 800 ms and expects silence; the next 200 ms must bring the
        // answer. At 0 ms the step would be negative, so it is skipped.
        if (c.answeredBy > 0ms) {
            checks.advance(c.answeredBy - 200ms);
            EXPECT_TRUE(results.empty());
        }
        // Advancing by zero still runs work that is already due, which is how the immediate
        // answers arrive.
        checks.advance(c.answeredBy == 0ms ? 0ms : 200ms);
        ASSERT_EQ(results, std::vector<HostLockResult>{c.result});
        // This goes well past the 3 s limit, so a check left running would show up as a second
        // answer.
        checks.advance(5s);
        EXPECT_EQ(results.size(), 1u);
        // The conditional applies to the whole `||` expression: no request is counted when the
        // screen was already locked or the request could not be made, and exactly one otherwise.
        EXPECT_EQ(state->lockRequests, c.result == HostLockResult::accessibility || c.state.locked ? 0 : 1);
        std::vector<std::string> lines;
        std::string text = log.since();
        for (size_t at = text.find("lock host: "); at != std::string::npos; at = text.find("lock host: ", at + 1))
            lines.push_back(text.substr(at, text.find('\n', at) - at));
        EXPECT_EQ(lines, c.lines) << text;
    }
}

}  // namespace
}  // namespace velkora::testing
