// A connection that ends gracefully while its peer is still sending: the peer reads everything sent
// before the close and then a clean end, and its own sends keep going until it ends its side. Closing
// a socket with unread bytes would instead reset the connection, and the reset can discard the last
// message before the peer reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "support/LoopbackTlsDial.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

using velkora::testing::await;
using velkora::testing::dialPinned;
using velkora::testing::keyOf;
using velkora::testing::listenPinnedOnLoopback;
using velkora::testing::newIdentity;

std::string patterned(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 31 + seed);
    return bytes;
}

// The dialling side plays the peer that keeps sending; the accepted side is the one that closes.
class TlsGracefulClose : public ::testing::Test {
protected:
    void SetUp() override {
        auto dialler = newIdentity(), acceptor = newIdentity();
        std::promise<std::shared_ptr<TlsConnection>> acceptedPromise;
        listener = listenPinnedOnLoopback(closingQueue, acceptor, [=] { return std::vector<std::string>{keyOf(dialler)}; },
                                          [&](std::shared_ptr<TlsConnection> c) { acceptedPromise.set_value(c); });
        ASSERT_TRUE(listener);
        auto dial = dialPinned(peerQueue, dialler, keyOf(acceptor), listener->port());
        ASSERT_EQ(dial.state, TlsConnection::State::ready);
        peer = dial.connection;
        closing = await(acceptedPromise.get_future());
        closing->setStateHandler([this](TlsConnection::State state, const auto&) {
            if (state == TlsConnection::State::cancelled || state == TlsConnection::State::failed)
                closingEnded.set_value(state);
        });
    }
    void TearDown() override {
        if (peer) peer->cancel();
        if (closing) closing->cancel();
        if (listener) listener->stop();
        peerQueue.sync([] {});
        closingQueue.sync([] {});
    }

    std::optional<std::string> sendFromPeer(std::string bytes) {
        std::promise<std::optional<std::string>> sent;
        EXPECT_TRUE(peer->send(std::move(bytes), [&](auto error) { sent.set_value(error); }));
        return await(sent.get_future());
    }
    Result<std::string> peerReads(size_t count) {
        std::promise<Result<std::string>> read;
        peer->receive(count, [&](Result<std::string> bytes) { read.set_value(std::move(bytes)); });
        return await(read.get_future());
    }
    std::future<void> closed() {
        auto done = std::make_shared<std::promise<void>>();
        closing->whenClosed([done] { done->set_value(); });
        return done->get_future();
    }

    SerialQueue peerQueue{"tls.peer"}, closingQueue{"tls.closing"};
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<TlsConnection> peer, closing;
    std::promise<TlsConnection::State> closingEnded;
};

TEST_F(TlsGracefulClose, APeerStillSendingReadsTheLastMessageThenACleanEnd) {
    // Bytes the closing side never reads: a plain close of its socket would answer them with a reset.
    ASSERT_EQ(sendFromPeer(patterned(64 * 1024, 1)), std::nullopt);
    ASSERT_TRUE(closing->send("closing", {}));
    closing->closeGracefully(60s);
    EXPECT_EQ(await(closingEnded.get_future()), TlsConnection::State::cancelled);
    EXPECT_FALSE(closing->send("late", {})) << "an ended connection takes no sends";

    // The closing side has ended its stream; the peer's sends still go out, and nothing reset it.
    EXPECT_EQ(sendFromPeer(patterned(64 * 1024, 2)), std::nullopt);
    auto last = peerReads(7);
    ASSERT_TRUE(last.ok()) << last.error().message;
    EXPECT_EQ(*last, "closing");
    auto end = peerReads(1);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().code, TlsConnection::kPeerClosedCode) << end.error().message;
    EXPECT_EQ(peer->state(), TlsConnection::State::ready);

    // The socket lets go once the peer ends its side, long before the limit.
    auto released = closed();
    EXPECT_EQ(released.wait_for(200ms), std::future_status::timeout) << "the socket closed under the peer";
    peer->cancel();
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

TEST_F(TlsGracefulClose, SendsQueuedBeforeTheCloseGoOutWholeAndLaterOnesAreRefused) {
    // More than the socket takes at once: the close waits for the peer to read it.
    const std::string frame = patterned(4 * 1024 * 1024, 3);
    std::promise<std::optional<std::string>> sent;
    ASSERT_TRUE(closing->send(frame, [&](auto error) { sent.set_value(error); }));
    closing->closeGracefully(60s);
    closingQueue.sync([] {});
    EXPECT_FALSE(closing->send("after", {})) << "a closing connection takes no new sends";

    auto read = peerReads(frame.size());
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(*read == frame);
    EXPECT_EQ(await(sent.get_future()), std::nullopt);
    auto end = peerReads(1);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().code, TlsConnection::kPeerClosedCode) << end.error().message;
    EXPECT_EQ(await(closingEnded.get_future()), TlsConnection::State::cancelled);
}

TEST_F(TlsGracefulClose, APeerThatNeverEndsItsSideIsLetGoAfterTheLimit) {
    auto released = closed();
    closing->closeGracefully(300ms);
    EXPECT_EQ(await(closingEnded.get_future()), TlsConnection::State::cancelled);
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
    auto end = peerReads(1);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().code, TlsConnection::kPeerClosedCode) << end.error().message;
}

TEST_F(TlsGracefulClose, ACancelWhileDrainingClosesAtOnce) {
    auto released = closed();
    closing->closeGracefully(60s);
    EXPECT_EQ(await(closingEnded.get_future()), TlsConnection::State::cancelled);
    closing->cancel();
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

}  // namespace
