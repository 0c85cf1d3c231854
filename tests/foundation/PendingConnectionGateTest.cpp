#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "foundation/PendingConnectionGate.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// A gate over a manual clock and a scripted chance that records which connections it closed and what it
// reported.
struct GateRig {
    testing::ManualScheduler clock;
    std::vector<std::string> closed;
    std::vector<std::string> lines;
    std::vector<std::string> sourceLines;  // the lines that refuse a whole source, also in `lines`
    std::map<std::string, std::shared_ptr<PendingConnectionGate::Ticket>> tickets;
    double draw = 0.99;  // the next early-drop draws
    PendingConnectionGate gate;

    explicit GateRig(PendingConnectionGate::Limits limits)
        : gate(clock, limits, {"refused", "evicted", "silent", "too slow", "penalised"},
               [this](std::string line, RefusalLogThrottle::Refused what) {
                   if (what == RefusalLogThrottle::Refused::source) sourceLines.push_back(line);
                   lines.push_back(std::move(line));
               },
               [this] { return draw; }) {}

    // Admits connection `name` from `source`; answers whether it got a ticket.
    bool open(const std::string& name, const std::string& source) {
        auto ticket = gate.admit(source, [this, name] { closed.push_back(name); });
        if (ticket) tickets[name] = ticket;
        return ticket != nullptr;
    }
};

TEST(PendingConnectionGate, ANewcomerClosesTheOldestIdleConnectionOfTheSourceHoldingMost) {
    GateRig rig({.total = 4, .perSource = 3});
    ASSERT_TRUE(rig.open("b1", "B"));
    ASSERT_TRUE(rig.open("a1", "A"));
    ASSERT_TRUE(rig.open("a2", "A"));
    ASSERT_TRUE(rig.open("a3", "A"));
    // Full: the newcomer from C gets in, A (holding most) loses its oldest.
    EXPECT_TRUE(rig.open("c1", "C"));
    EXPECT_EQ(rig.closed, std::vector<std::string>{"a1"});
    EXPECT_EQ(rig.lines, std::vector<std::string>{"evicted"});
    EXPECT_EQ(rig.gate.pending(), 4u);
    EXPECT_EQ(rig.gate.pendingOf("A"), 2u);
}

TEST(PendingConnectionGate, TalkingConnectionsGiveWayLikeIdleOnes) {
    GateRig rig({.total = 3, .perSource = 3});
    ASSERT_TRUE(rig.open("a1", "A"));
    ASSERT_TRUE(rig.open("a2", "A"));
    ASSERT_TRUE(rig.open("b1", "B"));
    rig.tickets["a1"]->sawFirstByte();
    // A holds most: its oldest makes room, although it has talked.
    EXPECT_TRUE(rig.open("c1", "C"));
    EXPECT_EQ(rig.closed, std::vector<std::string>{"a1"});
    // With everyone talking a newcomer still gets in, and the oldest of the biggest source goes.
    rig.tickets["b1"]->sawFirstByte();
    rig.tickets["c1"]->sawFirstByte();
    rig.tickets["a2"]->sawFirstByte();
    EXPECT_TRUE(rig.open("d1", "D"));
    EXPECT_EQ(rig.closed, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"evicted", "evicted"}));
    // A released slot is taken again with nobody closed.
    rig.tickets["b1"]->release();
    EXPECT_TRUE(rig.open("e1", "E"));
    EXPECT_EQ(rig.closed.size(), 2u);
}

TEST(PendingConnectionGate, SilentConnectionsCloseAfterTheFirstByteWaitAndSlowHandshakesAfterTheirs) {
    GateRig rig({.total = 4, .perSource = 4, .firstByteWait = 2s, .handshakeWait = 10s});
    ASSERT_TRUE(rig.open("silent", "A"));
    ASSERT_TRUE(rig.open("slow", "A"));
    ASSERT_TRUE(rig.open("quick", "A"));
    rig.tickets["slow"]->sawFirstByte();
    rig.tickets["quick"]->sawFirstByte();
    rig.clock.advance(1999ms);
    EXPECT_TRUE(rig.closed.empty());
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.closed, std::vector<std::string>{"silent"});
    rig.tickets["quick"]->release();  // handshake done in time
    rig.clock.advance(8s);
    EXPECT_EQ(rig.closed, (std::vector<std::string>{"silent", "slow"}));
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"silent", "too slow"}));
    EXPECT_EQ(rig.gate.pending(), 0u);
    // A released ticket is never closed later, and releasing twice frees one slot only.
    rig.tickets["quick"]->release();
    rig.clock.advance(20s);
    EXPECT_EQ(rig.closed.size(), 2u);
}

TEST(PendingConnectionGate, ReleasingTheLastHandleFreesTheSlot) {
    GateRig rig({.total = 1, .perSource = 1});
    ASSERT_TRUE(rig.open("a1", "A"));
    rig.tickets["a1"]->sawFirstByte();
    EXPECT_EQ(rig.gate.pending(), 1u);
    rig.tickets.erase("a1");
    EXPECT_EQ(rig.gate.pending(), 0u);
    EXPECT_TRUE(rig.open("b1", "B"));
    EXPECT_TRUE(rig.closed.empty());
}

TEST(PendingConnectionGate, ClosingAllEndsEveryPendingConnectionOnceAndStopsTheDeadlines) {
    GateRig rig({.total = 4, .perSource = 4});
    ASSERT_TRUE(rig.open("a1", "A"));
    ASSERT_TRUE(rig.open("a2", "A"));
    rig.tickets["a2"]->sawFirstByte();
    rig.gate.closeAll();
    EXPECT_EQ(rig.closed, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(rig.gate.pending(), 0u);
    rig.clock.advance(20s);
    EXPECT_EQ(rig.closed.size(), 2u);
    EXPECT_TRUE(rig.lines.empty());
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Pressure from 4 of 8: a newcomer after `held` (admitted in order, named by source and rank: "A1", "A2")
// with the early-drop draw `draw`.
TEST(PendingConnectionGate, AdmissionUnderPressure) {
    struct Case {
        const char* name;
        std::vector<std::string> held;
        std::string source;
        double draw;
        bool admitted;
        std::vector<std::string> closed;
        std::vector<std::string> lines;
    } cases[] = {
        {"below pressure nothing is dropped", {"A", "A", "B"}, "A", 0.0, true, {}, {}},
        {"a source holding none is never dropped early", {"A", "A", "B", "B", "C"}, "D", 0.0, true, {}, {}},
        {"a repeat source under its share is dropped below its chance", {"A", "A", "B", "B", "C"}, "C", 0.39, false, {},
         {"refused"}},
        {"and let in above it", {"A", "A", "B", "B", "C"}, "C", 0.4, true, {}, {}},
        {"a source with its share full is refused and penalised", {"A", "A", "B", "B", "C"}, "A", 0.99, false, {},
         {"penalised: A"}},
        {"full: the oldest of the biggest source gives way", {"A", "A", "A", "B", "B", "C", "D", "E"}, "F", 0.0, true,
         {"A1"}, {"evicted"}},
        {"full: every share is one, a repeat source is penalised", {"A", "A", "A", "B", "B", "C", "D", "E"}, "E", 0.99,
         false, {}, {"penalised: E"}},
    };
    for (const auto& c : cases) {
        GateRig rig({.total = 8, .perSource = 4, .earlyDropFrom = 4});
        std::map<std::string, int> ranks;
        for (const auto& source : c.held)
            ASSERT_TRUE(rig.open(source + std::to_string(++ranks[source]), source)) << c.name;
        ASSERT_TRUE(rig.closed.empty() && rig.lines.empty()) << c.name;
        rig.draw = c.draw;
        EXPECT_EQ(rig.open("newcomer", c.source), c.admitted) << c.name;
        EXPECT_EQ(rig.closed, c.closed) << c.name;
        EXPECT_EQ(rig.lines, c.lines) << c.name;
        EXPECT_EQ(rig.gate.pending(), c.held.size() - c.closed.size() + (c.admitted ? 1 : 0)) << c.name;
    }
}

TEST(PendingConnectionGate, APenalisedSourceIsRefusedForItsPenaltyAndGivesWayFirst) {
    GateRig rig({.total = 8, .perSource = 4, .firstByteWait = 1h, .handshakeWait = 1h, .earlyDropFrom = 4,
                 .penalty = 30s});
    for (const char* name : {"b1", "b2", "a1", "a2", "c1"}) ASSERT_TRUE(rig.open(name, std::string(1, char(name[0] - 32))));
    EXPECT_FALSE(rig.open("a3", "A"));
    EXPECT_EQ(rig.lines, std::vector<std::string>{"penalised: A"});
    EXPECT_EQ(rig.sourceLines, rig.lines);
    rig.clock.advance(29s);
    EXPECT_FALSE(rig.open("a4", "A"));
    EXPECT_EQ(rig.lines.size(), 1u);  // said once, when the penalty began
    for (const char* name : {"d1", "e1", "f1"}) ASSERT_TRUE(rig.open(name, std::string(1, char(name[0] - 32))));
    // Full: the penalised source's connections give way before the oldest of the biggest source (b1).
    EXPECT_TRUE(rig.open("g1", "G"));
    EXPECT_TRUE(rig.open("h1", "H"));
    EXPECT_EQ(rig.closed, (std::vector<std::string>{"a1", "a2"}));
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.open("a5", "A"));
    EXPECT_EQ(rig.closed, (std::vector<std::string>{"a1", "a2", "b1"}));
}

// 8 at most, pressure from 4: the waits of a connection admitted with `before` pending, each from a
// source of its own.
TEST(PendingConnectionGate, WaitsShrinkWithTheLoadAtAdmission) {
    struct Case {
        size_t before;
        Duration firstByte;
        Duration handshake;
    } cases[] = {
        {0, 2s, 10s}, {3, 2s, 10s}, {4, 1700ms, 8500ms}, {7, 800ms, 4s}, {8, 500ms, 2500ms},
    };
    for (const auto& c : cases) {
        for (bool talks : {false, true}) {
            GateRig rig({.total = 8, .perSource = 8, .firstByteWait = 2s, .handshakeWait = 10s, .earlyDropFrom = 4});
            for (size_t i = 0; i < c.before; ++i) ASSERT_TRUE(rig.open("filler" + std::to_string(i), std::to_string(i)));
            ASSERT_TRUE(rig.open("x", "X"));
            if (talks) rig.tickets["x"]->sawFirstByte();
            const Duration wait = talks ? c.handshake : c.firstByte;
            rig.clock.advance(wait - 1ms);
            EXPECT_FALSE(contains(rig.closed, "x")) << c.before << (talks ? " talking" : " silent");
            rig.clock.advance(1ms);
            EXPECT_TRUE(contains(rig.closed, "x")) << c.before << (talks ? " talking" : " silent");
        }
    }
}

TEST(PendingConnectionGate, SourcesAreIPv4AddressesAndIPv6Slash64s) {
    struct Case {
        const char* address;
        const char* source;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1", "fe80::/64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PendingConnectionGate::sourceOf(asio::ip::make_address(c.address)), c.source) << c.address;
}

}  // namespace
}  // namespace velkora
