// Frames on a real loopback connection: the length bounds, reassembly, back-to-back frames, a peer that
// closes mid-body, and readiness.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <future>

#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingCrypto.h"
#include "pairing/protocol/PairingTransport.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "transport/tls/PeerPin.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

// Blocks the test until a connection callback has delivered its result. The future is taken by
// value and used up, since `get` can return the result once.
template <class T>
T await(std::future<T> future) {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

PairingEnvelope helloEnvelope(size_t jsonSize = 0) {
    auto identity = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    auto spki = certificateSPKI((*identity)->certificateDer()).value_or("");
    auto handshake = PairingHandshake::make(PairingRole::initiator, "peer", "", PairingBytes(spki.begin(), spki.end()));
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::hello;
    envelope.hello = handshake->localHello();
    // The name is still empty when the JSON is measured, so its size is that of everything else,
    // and each 'n' adds one byte. If the rest took 400 bytes, a size of 65,536 would need a name
    // of 65,136. `jsonSize` must not be smaller than the JSON without a name, or the subtraction
    // wraps around.
    if (jsonSize) envelope.hello->displayName = std::string(jsonSize - envelope.json()->size(), 'n');
    return envelope;
}

std::string wire(const PairingEnvelope& envelope) {
    auto bytes = envelope.encodedForWire();
    EXPECT_TRUE(bytes.ok());
    return std::string(bytes->begin(), bytes->end());
}

std::string lengthField(uint32_t length) {
    // Most significant byte first: 65,537 is 0x00010001 and becomes the bytes 0, 1, 0, 1.
    return std::string{char(length >> 24), char(length >> 16 & 0xff), char(length >> 8 & 0xff), char(length & 0xff)};
}

// An accepted pairing connection, ready, and the plain socket at the other end. The connection is taken
// over from a plain acceptor: a pairing listener hands a connection on only once it has talked.
class FramingPair : public ::testing::Test {
protected:
    void SetUp() override {
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        // Connecting before accepting works on one thread, because the system completes the
        // connection for a listening socket and queues it until `accept`.
        peer.connect(acceptor.local_endpoint());
        asio::ip::tcp::socket accepted(io);
        acceptor.accept(accepted);
        // `release` gives up the socket handle, so `accepted` does not close it when it goes out
        // of scope; the pairing connection owns it from here.
        connection = TcpPairingConnection::adopt(accepted.release(), AF_INET);
        std::promise<PairingOutcome<std::monostate>> ready;
        waitUntilReady(connection, [&](auto outcome) { ready.set_value(outcome); });
        ASSERT_TRUE(await(ready.get_future()).ok());
    }
    void TearDown() override { connection->cancel(); }
    // Reads exactly one frame. Bytes behind it stay available to the next call, which the
    // back-to-back test relies on.
    PairingOutcome<PairingEnvelope> readOne() {
        std::promise<PairingOutcome<PairingEnvelope>> read;
        receiveEnvelope(connection, [&](auto outcome) { read.set_value(outcome); });
        return await(read.get_future());
    }

    asio::io_context io;
    asio::ip::tcp::socket peer{io};
    std::shared_ptr<PairingConnection> connection;
};

TEST_F(FramingPair, LengthFieldBounds) {
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    // The bound counts the JSON body alone, so the largest frame is four bytes longer on the wire:
    // 65,540.
    auto largest = wire(helloEnvelope(65536));
    ASSERT_EQ(largest.size(), 4u + 65536u);
    // The two refused rows send a length field and no body, so the refusal has to come from the
    // field alone; a reader that went on to the body would wait. Each leaves nothing unread, so
    // the next row starts at a frame boundary on the same connection.
    for (const Case& c : {Case{"length 0", lengthField(0), false}, Case{"length 65,537", lengthField(65537), false},
                          Case{"length 65,536", largest, true}}) {
        SCOPED_TRACE(c.name);
        asio::write(peer, asio::buffer(c.bytes));
        auto outcome = readOne();
        if (c.read) {
            ASSERT_TRUE(outcome.ok());
            // The size is taken from another hello with a fresh key, which works because the JSON
            // without a name is equally long each time.
            EXPECT_EQ(outcome->hello->displayName.size(), 65536u - helloEnvelope().json()->size());
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_TRUE(isPairingError(outcome.error(), PairingError::malformedMessage));
        }
    }
}

TEST_F(FramingPair, SplitAndBackToBackFramesAreReadWhole) {
    auto envelope = helloEnvelope();
    std::string frame = wire(envelope);
    // Sends each small write at once instead of letting the system gather several into one
    // segment.
    peer.set_option(asio::ip::tcp::no_delay(true));
    for (char byte : frame) {
        asio::write(peer, asio::buffer(&byte, 1));
        if (&byte - frame.data() < 8) std::this_thread::sleep_for(1ms);
    }
    auto first = readOne();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, envelope);

    PairingEnvelope commit;
    commit.kind = PairingEnvelope::Kind::commit;
    commit.authenticator = PairingBytes(32, 9);
    // Two frames in a single write: the second read has to stop at its own length, or the third
    // would lose its beginning.
    asio::write(peer, asio::buffer(wire(commit) + frame));
    auto second = readOne();
    auto third = readOne();
    ASSERT_TRUE(second.ok() && third.ok());
    EXPECT_EQ(*second, commit);
    EXPECT_EQ(*third, envelope);
}

TEST_F(FramingPair, APeerClosingMidBodyIsMalformed) {
    std::string frame = wire(helloEnvelope());
    // The length field arrives whole and announces more bytes than follow, so the connection ends
    // inside the body.
    asio::write(peer, asio::buffer(frame.substr(0, frame.size() / 2)));
    peer.close();
    auto outcome = readOne();
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(isPairingError(outcome.error(), PairingError::malformedMessage));
}

TEST_F(FramingPair, ZeroBytesAreReturnedAtOnce) {
    std::promise<PairingOutcome<std::string>> read;
    // The peer sends nothing in this test, so a read that waited for data would not finish.
    receiveExactly(connection, 0, [&](auto outcome) { read.set_value(outcome); });
    auto outcome = await(read.get_future());
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->empty());
}

TEST(PairingReadiness, ACancelledOrRefusedConnectionNeverBecomesReady) {
    uint16_t unused;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        // The system picks a free port, and the acceptor closes at the end of the block, so
        // nothing is listening there when it is dialled.
        unused = probe.local_endpoint().port();
    }
    auto refused = TcpPairingConnection::dial("127.0.0.1", unused);
    std::promise<PairingOutcome<std::monostate>> refusedReady;
    waitUntilReady(refused, [&](auto outcome) { refusedReady.set_value(outcome); });
    auto outcome = await(refusedReady.get_future());
    ASSERT_FALSE(outcome.ok());
    ASSERT_TRUE(std::holds_alternative<Error>(outcome.error()));
    // A failure reported by the system keeps its error code, while the cancel below is reported as
    // a `PairingError`.
    EXPECT_EQ(std::get<Error>(outcome.error()).code, ECONNREFUSED);

    // Cancelled while still connecting (nothing answers on this address): `rejected`, once.
    auto waiting = TcpPairingConnection::dial("192.0.2.1", 9);
    std::promise<PairingOutcome<std::monostate>> waitingReady;
    waitUntilReady(waiting, [&](auto outcome) { waitingReady.set_value(outcome); });
    // The readiness handler is already set, so the cancel itself has to answer it. A promise takes
    // one value, so a second report would throw from `set_value`.
    waiting->cancel();
    auto cancelled = await(waitingReady.get_future());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(isPairingError(cancelled.error(), PairingError::rejected));
}

}  // namespace
