// The Wake-on-LAN magic packet and its one datagram, caught by a UDP socket on loopback.
#include <gtest/gtest.h>

#include <vector>

#include "discovery/WakeOnLAN.h"
#include "support/LoopbackUdpCatcher.h"

namespace velkora {
namespace {

using testing::LoopbackUdpCatcher;

// The bytes that each spelling of the test address has to turn into.
const std::vector<uint8_t> kOctets{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

TEST(WakeOnLAN, OneDatagramOfSixFFsAndSixteenCopiesOfTheAddress) {
    LoopbackUdpCatcher catcher;
    // Nothing can be sent to port 0, so the test stops here if the catcher has no port.
    ASSERT_NE(catcher.port(), 0);
    EXPECT_EQ(WakeOnLAN::send("02-1A-2B-3C-4D-5E", "127.0.0.1", catcher.port()), std::nullopt);
    const auto datagrams = catcher.caught();
    ASSERT_EQ(datagrams.size(), 1u);
    const auto& packet = datagrams[0];
    // 6 leading bytes plus 16 copies of 6 make 102. The size is asserted first because the slices
    // below index up to that end without a check of their own.
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 6), std::vector<uint8_t>(6, 0xFF));
    for (size_t copy = 0; copy < 16; ++copy)
        EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 6 + 6 * copy, packet.begin() + 12 + 6 * copy), kOctets) << copy;
}

TEST(WakeOnLAN, AddressTextsSplitAtColonsAndHyphens) {
    const auto lower = WakeOnLAN::magicPacket("02:1a:2b:3c:4d:5e");
    ASSERT_TRUE(lower);
    EXPECT_EQ(WakeOnLAN::magicPacket("02-1A-2B-3C-4D-5E"), lower);
    EXPECT_EQ(WakeOnLAN::magicPacket("02::1a:2b:3c:4d:5e"), lower) << "an empty piece is dropped";
    // The refused texts have five or seven octets, a digit that is not hex, no separators, a value
    // of 0x100 that does not fit a byte, or no pieces at all once the empty ones are dropped.
    for (const char* refused : {"02:1a:2b:3c:4d", "02:1a:2b:3c:4d:5e:00", "02:1a:2b:3c:4d:5g", "021a2b3c4d5e",
                                "02:1a:2b:3c:4d:100", "", "::::::"})
        EXPECT_EQ(WakeOnLAN::magicPacket(refused), std::nullopt) << refused;
}

TEST(WakeOnLAN, BadTextsAreRefusedBeforeAnythingIsSent) {
    LoopbackUdpCatcher catcher;
    using Kind = WakeOnLAN::SendErrorKind;
    const struct {
        const char* mac;
        const char* broadcast;
        Kind expected;
    } cases[] = {
        {"021a2b3c4d5e", "127.0.0.1", Kind::invalidMACAddress},
        {"02:1a:2b:3c:4d:5g", "127.0.0.1", Kind::invalidMACAddress},
        {"02:1a:2b:3c:4d:5e", "127.0.0", Kind::invalidBroadcastAddress},
        {"02:1a:2b:3c:4d:5e", "broadcast", Kind::invalidBroadcastAddress},
    };
    for (const auto& c : cases) {
        const auto outcome = WakeOnLAN::send(c.mac, c.broadcast, catcher.port());
        // An empty outcome means the datagram was sent, so this must hold before the error's kind
        // is read.
        ASSERT_TRUE(outcome) << c.mac << " " << c.broadcast;
        EXPECT_EQ(outcome->kind, c.expected) << c.mac << " " << c.broadcast;
    }
    // All rows send towards the same catcher, so a datagram let out by whichever row would turn up
    // here.
    EXPECT_TRUE(catcher.caught(100).empty());
}

}  // namespace
}  // namespace velkora
