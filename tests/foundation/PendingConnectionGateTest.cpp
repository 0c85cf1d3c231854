#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include <map>
#include <vector>

#include "foundation/PendingConnectionGate.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// A gate over a manual clock that records which connections it closed and what it reported.
struct GateRig {
    testing::ManualScheduler clock;
    std::vector<std::string> closed;
    std::vector<std::string> lines;
    std::map<std::string, std::shared_ptr<PendingConnectionGate::Ticket>> tickets;
    PendingConnectionGate gate;

    explicit GateRig(PendingConnectionGate::Limits limits)
        : gate(clock, limits, {"refused", "evicted", "silent", "too slow"},
               [this](std::string line) { lines.push_back(std::move(line)); }) {}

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

TEST(PendingConnectionGate, TalkingConnectionsAreNeverClosedToMakeRoom) {
    GateRig rig({.total = 3, .perSource = 3});
    ASSERT_TRUE(rig.open("a1", "A"));
    ASSERT_TRUE(rig.open("a2", "A"));
    ASSERT_TRUE(rig.open("b1", "B"));
    rig.tickets["a1"]->sawFirstByte();
    // A holds most: its oldest idle one (a2, not the talking a1) makes room.
    EXPECT_TRUE(rig.open("c1", "C"));
    EXPECT_EQ(rig.closed, std::vector<std::string>{"a2"});
    // With everyone talking the newcomer is refused and nobody is closed.
    rig.tickets["b1"]->sawFirstByte();
    rig.tickets["c1"]->sawFirstByte();
    EXPECT_FALSE(rig.open("d1", "D"));
    EXPECT_EQ(rig.closed.size(), 1u);
    EXPECT_EQ(rig.lines.back(), "refused");
    // A released slot is taken again.
    rig.tickets["b1"]->release();
    EXPECT_TRUE(rig.open("d2", "D"));
}

TEST(PendingConnectionGate, OneSourceNeverHoldsMoreThanItsShare) {
    GateRig rig({.total = 8, .perSource = 2});
    ASSERT_TRUE(rig.open("a1", "A"));
    ASSERT_TRUE(rig.open("a2", "A"));
    // Its own oldest idle one makes room, however empty the rest is.
    EXPECT_TRUE(rig.open("a3", "A"));
    EXPECT_EQ(rig.closed, std::vector<std::string>{"a1"});
    EXPECT_EQ(rig.gate.pendingOf("A"), 2u);
    rig.tickets["a2"]->sawFirstByte();
    rig.tickets["a3"]->sawFirstByte();
    EXPECT_FALSE(rig.open("a4", "A"));
    EXPECT_TRUE(rig.open("b1", "B"));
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
    EXPECT_FALSE(rig.open("b1", "B"));
    rig.tickets.erase("a1");
    EXPECT_TRUE(rig.open("b2", "B"));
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
