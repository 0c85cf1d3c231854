// The controller over real pinned TLS on loopback: a session adopts a dialled connection, learns that it
// is ready, sends framed payloads whose completions each run once, and a connection that is replaced is
// closed at once so the receiver does not keep it.
#include <gtest/gtest.h>

#include <future>

#include "Fakes.h"
#include "pairing/identity/DeviceIdentity.h"
#include "support/LoopbackTlsDial.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "sender/connection/ControllerTransportLink.h"
#include "support/ManualScheduler.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {


class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        MainActor::install(&main);
        listener = listenPinnedOnLoopback(listenQueue, receiverIdentity, [this] { return std::vector<std::string>{keyOf(senderIdentity)}; },
                                          [this](std::shared_ptr<TlsConnection> c) {
                                              std::lock_guard lock(acceptedMutex);
                                              accepted.push_back(c);
                                              if (acceptedWaiter) std::exchange(acceptedWaiter, nullptr)(c);
                                          });
        ASSERT_TRUE(listener);
        config = TLSSessionConfig{{senderIdentity}, keyOf(receiverIdentity), "receiver"};
        session->currentTransport =
            SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", listener->port()), config}};
        controller = SenderTransportController::create(queue, "Studio", {});
        controller->setDelegate(session);
    }
    void TearDown() override {
        controller->stop();
        listener->stop();
        listenQueue.sync([] {});
        MainActor::install(nullptr);
    }

    std::future<std::shared_ptr<TlsConnection>> nextAccepted() {
        auto promise = std::make_shared<std::promise<std::shared_ptr<TlsConnection>>>();
        std::lock_guard lock(acceptedMutex);
        acceptedWaiter = [promise](std::shared_ptr<TlsConnection> c) { promise->set_value(c); };
        return promise->get_future();
    }

    // Dials, adopts and forwards the ready state as the session's state handler does; returns once ready.
    std::shared_ptr<SenderTransportConnection> dialAndAdopt() {
        auto tls = pinnedConnectionTo(queue, senderIdentity, keyOf(receiverIdentity), listener->port());
        EXPECT_TRUE(tls);
        auto connection = std::make_shared<TlsTransportConnection>(tls, ConnectionEndpoint::hostPort("127.0.0.1", listener->port()),
                                                                   systemNetworkInterfaces(), metered);
        auto ready = std::make_shared<std::promise<void>>();
        std::weak_ptr<SenderTransportConnection> weak = connection;
        connection->setStateHandler([this, weak, ready](SenderTransportConnection::State state, const auto&) {
            if (state != SenderTransportConnection::State::ready) return;
            queue.post([this, weak, ready] {
                if (auto c = weak.lock()) controller->handleConnectionReady(c, *session->currentTransport);
                ready->set_value();
            });
        });
        queue.sync([&] {
            controller->adoptConnection(connection);
            connection->start();
        });
        await(ready->get_future());
        return connection;
    }

    SerialQueue queue{"sender.video"};
    SerialQueue listenQueue{"receiver.listen"};
    ManualExecutor main;
    FixedMetered metered;
    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity(), receiverIdentity = newIdentity();
    TLSSessionConfig config;
    std::shared_ptr<TlsListener> listener;
    std::mutex acceptedMutex;
    std::vector<std::shared_ptr<TlsConnection>> accepted;
    std::function<void(std::shared_ptr<TlsConnection>)> acceptedWaiter;
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
    std::shared_ptr<SenderTransportController> controller;
};

TEST_F(Loopback, FramesArriveInOrderAndEveryCompletionRunsOnceOnTheQueue) {
    auto acceptedFuture = nextAccepted();
    dialAndAdopt();
    auto peer = await(std::move(acceptedFuture));
    queue.sync([&] {
        EXPECT_TRUE(controller->connectionReady());
        EXPECT_EQ(session->events, (std::vector<std::string>{"transportDidConnect", "receiveLoop"}));
        EXPECT_EQ(controller->routeEpochValue(), 1u) << "the loopback path was reported once";
    });
    main.drain();

    ControllerTransportLink link(controller);
    std::vector<std::string> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(std::string(200 * 1024 + i, char('a' + i)));
    std::mutex mutex;
    std::vector<int> completed;
    std::promise<void> allDone;
    queue.sync([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(link.send(TransportChannel::video, frames[i], [&, i](std::optional<Error> error) {
                EXPECT_TRUE(queue.isCurrent());
                EXPECT_FALSE(error.has_value());
                std::lock_guard lock(mutex);
                completed.push_back(i);
                if (completed.size() == 3) allDone.set_value();
            }));
        }
    });
    std::promise<Result<std::string>> received;
    peer->receive(frames[0].size() + frames[1].size() + frames[2].size(),
                  [&](Result<std::string> bytes) { received.set_value(std::move(bytes)); });
    auto bytes = await(received.get_future());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, frames[0] + frames[1] + frames[2]);
    EXPECT_EQ(allDone.get_future().wait_for(10s), std::future_status::ready);
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));

    // After a redial nothing is handed to the network and no completion runs.
    bool ran = false;
    queue.sync([&] {
        controller->prepareRedial();
        EXPECT_FALSE(link.send(TransportChannel::control, {'{', '}'}, [&](auto) { ran = true; }));
    });
    queue.sync([] {});
    EXPECT_FALSE(ran);
}

TEST_F(Loopback, AReplacedConnectionIsClosedAtOnce) {
    auto firstAccepted = nextAccepted();
    dialAndAdopt();
    auto firstPeer = await(std::move(firstAccepted));
    std::promise<Result<std::string>> firstEnded;
    firstPeer->receive(1, [&](Result<std::string> r) { firstEnded.set_value(std::move(r)); });

    auto secondAccepted = nextAccepted();
    dialAndAdopt();  // adopting another connection without a redial first
    await(std::move(secondAccepted));
    EXPECT_FALSE(await(firstEnded.get_future()).ok()) << "the receiver sees the replaced connection end";
}

}  // namespace
