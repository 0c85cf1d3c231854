// Our dial against our listener: both present their identities, each side learns the other's key,
// frames cross intact in both directions, and an unusable identity refuses the dial.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include <asio.hpp>

#include "foundation/Executor.h"
#include "pairing/identity/DeviceIdentity.h"
#include "support/LoopbackTlsDial.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

using velkora::testing::await;
using velkora::testing::keyOf;
using velkora::testing::listenPinnedOnLoopback;
using velkora::testing::newIdentity;
using velkora::testing::pinnedConnectionTo;

// `receiver`'s listener on loopback, which takes `sender`'s key and hands its connection to `accepted`.
std::shared_ptr<TlsListener> listenFor(SerialQueue& queue, const std::shared_ptr<const TlsIdentity>& receiver,
                                       const std::shared_ptr<const TlsIdentity>& sender,
                                       std::promise<std::shared_ptr<TlsConnection>>& accepted) {
    return listenPinnedOnLoopback(queue, receiver, [key = keyOf(sender)] { return std::vector<std::string>{key}; },
                                  [&accepted](std::shared_ptr<TlsConnection> c) { accepted.set_value(c); });
}

TEST(TlsSession, BothSidesAuthenticateAndFramesCrossIntact) {
    SerialQueue dialQueue("tls.dial"), listenQueue("tls.listen");
    auto sender = newIdentity(), receiver = newIdentity();

    std::promise<std::shared_ptr<TlsConnection>> acceptedPromise;
    auto listener = listenFor(listenQueue, receiver, sender, acceptedPromise);
    ASSERT_TRUE(listener);

    std::vector<bool> verdicts;
    auto connection = pinnedConnectionTo(dialQueue, sender, keyOf(receiver), listener->port(),
                                         {.verdicts = [&](bool accepted) { verdicts.push_back(accepted); }});
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->send("early", {})) << "nothing is sent before the connection is ready";
    std::promise<TlsConnection::State> readyPromise;
    std::vector<TlsConnection::State> states;
    connection->setStateHandler([&](TlsConnection::State state, const auto&) {
        states.push_back(state);
        if (states.size() == 2) readyPromise.set_value(state);
    });
    connection->start();
    ASSERT_EQ(await(readyPromise.get_future()), TlsConnection::State::ready);
    auto accepted = await(acceptedPromise.get_future());

    EXPECT_EQ(connection->peerCertificate(), keyOf(receiver));
    EXPECT_EQ(accepted->peerCertificate(), keyOf(sender));
    dialQueue.sync([] {});
    EXPECT_EQ(verdicts, std::vector<bool>{true});

    // Two 256 KB frames one way, a short answer back.
    std::string frame(256 * 1024, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = char(i * 31 + 7);
    std::promise<std::optional<std::string>> sent;
    ASSERT_TRUE(connection->send(frame, {}));
    ASSERT_TRUE(connection->send(frame, [&](auto error) { sent.set_value(error); }));
    std::promise<Result<std::string>> received;
    accepted->receive(2 * frame.size(), [&](Result<std::string> bytes) { received.set_value(std::move(bytes)); });
    auto bytes = await(received.get_future());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, frame + frame);
    EXPECT_EQ(await(sent.get_future()), std::nullopt);

    std::promise<Result<std::string>> answer;
    ASSERT_TRUE(accepted->send("ok", {}));
    connection->receive(2, [&](Result<std::string> b) { answer.set_value(std::move(b)); });
    auto reply = await(answer.get_future());
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, "ok");

    // A read of whatever is there hands out what came, short of its maximum.
    std::promise<Result<std::string>> some;
    ASSERT_TRUE(accepted->send("partial", {}));
    connection->receiveSome(1000, [&](Result<std::string> b) { some.set_value(std::move(b)); });
    auto partial = await(some.get_future());
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(*partial, "partial");

    // The peer closing cleanly is reported once: a pending read, and any read after it, ends with the
    // end of the stream, and the state handler hears no failure.
    std::promise<Result<std::string>> pendingEnd;
    connection->receive(1, [&](Result<std::string> b) { pendingEnd.set_value(std::move(b)); });
    accepted->cancel();
    auto end = await(pendingEnd.get_future());
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().code, TlsConnection::kPeerClosedCode) << end.error().message;
    std::promise<Result<std::string>> laterEnd;
    connection->receiveSome(1, [&](Result<std::string> b) { laterEnd.set_value(std::move(b)); });
    auto later = await(laterEnd.get_future());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().code, TlsConnection::kPeerClosedCode);
    dialQueue.sync([] {});
    EXPECT_EQ(states, (std::vector<TlsConnection::State>{TlsConnection::State::preparing, TlsConnection::State::ready}));
    connection->cancel();
    dialQueue.sync([] {});
    EXPECT_EQ(states.back(), TlsConnection::State::cancelled);
    EXPECT_FALSE(connection->send("late", {}));
    listener->stop();
}

// The connected TCP socket of this process whose local port is `port`: the kernel's word on its TCP option
// `option` (TCP_NOTSENT_LOWAT unless told), or none when no such socket is open or the kernel knows no
// such option.
std::optional<int> optionOfSocketAt(uint16_t port, int option = TCP_NOTSENT_LOWAT) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        sockaddr_in peer{};
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // a listener
        int limit = 0;
        length = sizeof limit;
        if (::getsockopt(fd, IPPROTO_TCP, option, &limit, &length) == 0) return limit;
    }
    return std::nullopt;
}

// What a sender keeps unsent in its socket: the limit given before the dial holds from its start, and a
// new one takes its place on the open socket. Both ends recover from loss quickly: linear timeouts while
// few packets are out, and a retransmission floor of about 50 ms where the kernel takes one.
TEST(TlsSession, TheUnsentLimitHoldsOnTheSocketFromItsStartAndFollowsEachChange) {
    SerialQueue dialQueue("tls.dial"), listenQueue("tls.listen");
    auto sender = newIdentity(), receiver = newIdentity();
    std::promise<std::shared_ptr<TlsConnection>> acceptedPromise;
    auto listener = listenFor(listenQueue, receiver, sender, acceptedPromise);
    ASSERT_TRUE(listener);
    auto connection = pinnedConnectionTo(dialQueue, sender, keyOf(receiver), listener->port());
    ASSERT_TRUE(connection);
    connection->limitUnsentBytes(48 * 1024);
    std::promise<TlsConnection::State> readyPromise;
    connection->setStateHandler([&, told = false](TlsConnection::State state, const auto&) mutable {
        if (state != TlsConnection::State::preparing && !std::exchange(told, true)) readyPromise.set_value(state);
    });
    connection->start();
    ASSERT_EQ(await(readyPromise.get_future()), TlsConnection::State::ready);
    auto accepted = await(acceptedPromise.get_future());
    const auto addresses = connection->socketAddresses();
    ASSERT_TRUE(addresses);
    EXPECT_EQ(optionOfSocketAt(addresses->localPort), 48 * 1024);
    for (const uint16_t end : {addresses->localPort, addresses->remotePort}) {
        EXPECT_EQ(optionOfSocketAt(end, TCP_THIN_LINEAR_TIMEOUTS), 1) << end;
        constexpr int kRetransmitFloor = 45;  // TCP_RTO_MIN_US, which older kernels do not know
        if (auto floor = optionOfSocketAt(end, kRetransmitFloor)) EXPECT_LE(*floor, 60'000) << end;
    }

    connection->limitUnsentBytes(20 * 1024);
    dialQueue.sync([] {});
    EXPECT_EQ(optionOfSocketAt(addresses->localPort), 20 * 1024);
    // Sends still go whole, behind the limit.
    std::string frame(300 * 1024, 'f');
    std::promise<std::optional<std::string>> sent;
    ASSERT_TRUE(connection->send(frame, [&](auto error) { sent.set_value(error); }));
    std::promise<Result<std::string>> received;
    accepted->receive(frame.size(), [&](Result<std::string> bytes) { received.set_value(std::move(bytes)); });
    auto bytes = await(received.get_future());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, frame);
    EXPECT_EQ(await(sent.get_future()), std::nullopt);
    connection->cancel();
    accepted->cancel();
    listener->stop();
}

TEST(TlsSession, UnusableIdentityRefusesTheDial) {
    ::testing::internal::CaptureStdout();
    auto noIdentity = TlsContext::forDial(TLSSessionConfig{{nullptr}, std::string(91, 'k'), "receiver"});
    auto log = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(noIdentity.ok());
    EXPECT_EQ(noIdentity.error().message, "Secure connection unavailable");
    EXPECT_NE(log.find("ERROR: sec_identity_create failed — identity unusable, refusing TLS setup"), std::string::npos);
}

TEST(TlsSession, DialToANonListeningPortIsATcpFailure) {
    SerialQueue queue("tls.dial");
    // A port that was just free: bind, read the port, close.
    uint16_t port;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    auto connection = pinnedConnectionTo(queue, newIdentity(), std::string(91, 'k'), port);
    ASSERT_TRUE(connection);
    std::promise<std::optional<TlsConnection::Failure>> ended;
    connection->setStateHandler([&](TlsConnection::State state, const auto& failure) {
        if (state == TlsConnection::State::failed) ended.set_value(failure);
    });
    connection->start();
    auto failure = await(ended.get_future());
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->tlsError);
    EXPECT_EQ(failure->posixError, ECONNREFUSED);
}

}  // namespace

// The queue object a listener was made on may go first (a session's queue ends while the listener still
// accepts): the next connection is accepted and handed on as before.
TEST(TlsSession, AListenerKeepsAcceptingAfterItsQueueObjectIsGone) {
    auto sender = newIdentity(), receiver = newIdentity();
    std::promise<std::shared_ptr<TlsConnection>> acceptedPromise;
    auto listenQueue = std::make_unique<SerialQueue>("tls.listen");
    auto listener = listenPinnedOnLoopback(*listenQueue, receiver, [&] { return std::vector<std::string>{keyOf(sender)}; },
                                           [&](std::shared_ptr<TlsConnection> c) { acceptedPromise.set_value(c); });
    ASSERT_TRUE(listener);
    listenQueue.reset();

    SerialQueue dialQueue("tls.dial");
    auto connection = pinnedConnectionTo(dialQueue, sender, keyOf(receiver), listener->port());
    ASSERT_TRUE(connection);
    connection->start();
    auto accepted = await(acceptedPromise.get_future());
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->peerCertificate(), keyOf(sender));
    connection->cancel();
    accepted->cancel();
    listener->stop();
}

namespace {

// A listener on every address (IPv6 with IPv4 mapped) sees an IPv4 peer at IPv4 addresses, so that a
// loopback peer is on the loopback interface.
TEST(TlsSession, ADualStackListenerSeesAnIPv4PeerAtIPv4Addresses) {
    SerialQueue dialQueue("tls.dial"), listenQueue("tls.listen");
    auto sender = newIdentity(), receiver = newIdentity();
    auto context = TlsContext::forListener({receiver}, [&] { return std::vector<std::string>{keyOf(sender)}; });
    ASSERT_TRUE(context.ok());
    std::promise<std::shared_ptr<TlsConnection>> acceptedPromise;
    auto listener = TlsListener::listen(listenQueue, "::", 0, *context,
                                        [&](std::shared_ptr<TlsConnection> c) { acceptedPromise.set_value(c); });
    ASSERT_TRUE(listener.ok());
    auto connection = pinnedConnectionTo(dialQueue, sender, keyOf(receiver), (*listener)->port());
    ASSERT_TRUE(connection);
    connection->start();
    auto accepted = await(acceptedPromise.get_future());
    auto ends = accepted->socketAddresses();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->remoteAddress, "127.0.0.1");
    EXPECT_EQ(ends->localAddress, "127.0.0.1");
    EXPECT_EQ(ends->remoteScopeIndex, 0u);
    connection->cancel();
    dialQueue.sync([] {});
    (*listener)->stop();
}

}  // namespace
