#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sender/video/PicturesInFlight.h"

namespace velkora::testing {
namespace {

// Two sessions answer on queues of their own, so their answers interleave in any order: what a session
// still has is what it was given less what it answered, in the order given.
TEST(PicturesInFlight, ASessionStillHasWhatItWasGivenAndHasNotAnswered) {
    PicturesInFlight inFlight;
    const uint64_t a = inFlight.submitted(1, 1000);
    const uint64_t b = inFlight.submitted(1, 1033);
    const uint64_t c = inFlight.submitted(1, 1066);
    const uint64_t d = inFlight.submitted(2, 1100);
    inFlight.answered(b);
    EXPECT_EQ(inFlight.of(1), (std::vector<int64_t>{1000, 1066}));
    EXPECT_EQ(inFlight.of(2), (std::vector<int64_t>{1100}));
    inFlight.answered(d);
    inFlight.answered(d);   // answered twice: nothing more goes
    inFlight.answered(99);  // never given
    inFlight.answered(a);
    EXPECT_EQ(inFlight.of(1), (std::vector<int64_t>{1066}));
    EXPECT_TRUE(inFlight.of(2).empty());
    inFlight.answered(c);
    EXPECT_TRUE(inFlight.of(1).empty());
}

// Session 1 is replaced by session 2 with two pictures still to encode; session 2's smaller pictures are
// done first. Its frames go out behind session 1's, in the order they came, once session 1 has answered
// both (a stale answer counts as one: it opens the way just as well).
TEST(PicturesInFlight, FramesOfTheNewSessionGoOutBehindThePicturesTheReplacedOneFinishes) {
    struct Case {
        const char* name;
        bool secondEncoded;  // session 1's second picture is encoded, or answered as stale
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"both encoded", true, {"old 1", "old 2", "new 1", "new 2"}},
        {"the second stale", false, {"old 1", "new 1", "new 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PicturesInFlight inFlight;
        std::vector<std::string> sent;
        auto send = [&sent](std::string name) { return [&sent, name] { sent.push_back(name); }; };
        const uint64_t first = inFlight.submitted(1, 1000);
        const uint64_t second = inFlight.submitted(1, 1033);
        inFlight.finishing(1);
        const uint64_t next = inFlight.submitted(2, 1066);
        inFlight.deliver(2, send("new 1"));
        inFlight.answered(next);
        inFlight.deliver(1, send("old 1"));
        inFlight.answered(first);
        inFlight.deliver(2, send("new 2"));
        EXPECT_EQ(sent, (std::vector<std::string>{"old 1"}));
        if (c.secondEncoded) inFlight.deliver(1, send("old 2"));
        inFlight.answered(second);
        EXPECT_EQ(sent, c.sent);
        // With nothing left to finish, frames go at once.
        inFlight.deliver(2, send("new 3"));
        EXPECT_EQ(sent.back(), "new 3");
    }
}

// A session replaced again while the one before it still finishes: the one replaced last finishes now, and
// the frames of the session it replaced no longer wait for anything.
TEST(PicturesInFlight, TheSessionReplacedLastIsTheOneFinishing) {
    PicturesInFlight inFlight;
    std::vector<int> sent;
    inFlight.submitted(1, 1000);
    inFlight.finishing(1);
    const uint64_t middle = inFlight.submitted(2, 1033);
    inFlight.deliver(2, [&sent] { sent.push_back(2); });
    EXPECT_TRUE(sent.empty());
    inFlight.finishing(2);
    EXPECT_EQ(sent, (std::vector<int>{2}));
    inFlight.deliver(3, [&sent] { sent.push_back(3); });
    EXPECT_EQ(sent, (std::vector<int>{2}));
    inFlight.answered(middle);
    EXPECT_EQ(sent, (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace velkora::testing
