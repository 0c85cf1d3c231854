// A TLS dial to an advertised service: resolved first, then dialled at the address the resolution gave
// (a pinned TLS listener on loopback); no address, a failed resolution and a cancel end it without a dial.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "support/LoopbackTlsListener.h"
#include "support/ScriptedServiceResolver.h"
#include "support/TlsTestIdentities.h"
#include "transport/sender/ResolvingTlsConnection.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using State = SenderTransportConnection::State;
using Failure = SenderTransportConnection::Failure;

// Runs a dial on one serial queue and the listener on another, with the resolver's answers given
// by the test. Both queues report through lock and changed, which guard the recorded states,
// failures and accepted connections; test code takes the lock to read them while handlers may
// still run.
class ResolvingDial : public ::testing::Test {
protected:
    void SetUp() override {
        listener = testing::listenPinnedOnLoopback(
            listenQueue, receiverIdentity, [key = keyOf(senderIdentity)] { return std::vector<std::string>{key}; },
            [this](std::shared_ptr<TlsConnection> c) {
                std::lock_guard guard(lock);
                // Keeping the accepted connection here holds it open until TearDown cancels it.
                accepted.push_back(std::move(c));
                changed.notify_all();
            });
        ASSERT_TRUE(listener);
        fresh();
    }
    // A new connection to the service, with nothing reported yet.
    void fresh() {
        // Null on the first call, which comes from SetUp.
        if (connection) connection->cancel();
        // An empty task run in sync returns after the tasks queued before it, so the old
        // connection's cancelled report is recorded before the lists are cleared and cannot appear
        // among the new one's states.
        io.sync([] {});
        {
            std::lock_guard guard(lock);
            states.clear();
            failures.clear();
        }
        auto dialling = TlsContext::forDial(TLSSessionConfig{{senderIdentity}, keyOf(receiverIdentity), "receiver-1"});
        ASSERT_TRUE(dialling.ok());
        connection = ResolvingTlsConnection::make(io, service, *dialling, resolver, systemNetworkInterfaces(),
                                                  systemMeteredStatus());
        // The failure is filled in only for some reports, so failures can be shorter than states
        // and the two do not match by index.
        connection->setStateHandler([this](State state, const std::optional<Failure>& failure) {
            std::lock_guard guard(lock);
            states.push_back(state);
            if (failure) failures.push_back(*failure);
            changed.notify_all();
        });
    }
    void TearDown() override {
        if (connection) connection->cancel();
        if (listener) listener->stop();
        // Both queues are drained before the lock is taken. Their handlers take the same lock, so
        // a sync made while holding it would deadlock.
        listenQueue.sync([] {});
        io.sync([] {});
        std::lock_guard guard(lock);
        for (auto& c : accepted) c->cancel();
    }

    // Waits (bounded) until the connection reported `state`.
    bool reached(State state) {
        std::unique_lock guard(lock);
        // Searches the whole history and not just the latest state, so a state that was passed
        // quickly still counts.
        return changed.wait_for(guard, 10s, [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
    }
    std::vector<State> statesNow() {
        // Lets reports already queued arrive before the copy. Call it without holding lock, which
        // those reports need.
        io.sync([] {});
        std::lock_guard guard(lock);
        return states;
    }

    const ConnectionEndpoint service = ConnectionEndpoint::service("Desk Tablet", "_brindlemoss._tcp", "local.");
    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    SerialQueue listenQueue{"test.listen"};
    SerialQueue io{"test.dial"};
    ScriptedServiceResolver resolver;
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<ResolvingTlsConnection> connection;
    // The lock and the lists are declared after connection and so destroyed before it; TearDown
    // has to quiet the handlers first.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<State> states;
    std::vector<Failure> failures;
    std::vector<std::shared_ptr<TlsConnection>> accepted;
};

TEST_F(ResolvingDial, TheServiceIsResolvedThenDialledAtItsAddressAndStillDescribedByItsService) {
    connection->start();
    // The connection stays in preparing because the resolver answers only when the test tells it
    // to.
    ASSERT_TRUE(reached(State::preparing));
    auto asked = resolver.asked();
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, (ServiceInstance{"Desk Tablet", "_brindlemoss._tcp", "local.", std::nullopt}));
    EXPECT_FALSE(connection->send("early", nullptr)) << "nothing to send on before the dial";

    resolver.answer(ResolvedAddress{"127.0.0.1", listener->port(), std::nullopt});
    ASSERT_TRUE(reached(State::ready)) << "failures: " << (failures.empty() ? "" : failures.front().description);
    EXPECT_EQ(resolver.stopped(), 1) << "the finished resolution is let go";
    EXPECT_EQ(connection->peerCertificate(), keyOf(receiverIdentity));
    const auto endpoint = connection->endpoint();
    ASSERT_TRUE(endpoint);
    const ServiceEndpoint* described = endpoint->asService();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->name, "Desk Tablet");
    ASSERT_TRUE(connection->localEndpointText());
    // Searching backwards from position 0 is a test for a prefix; the port after the colon differs
    // from run to run.
    EXPECT_EQ(connection->localEndpointText()->rfind("127.0.0.1:", 0), 0u) << *connection->localEndpointText();
    // The listener finishes its side of the handshake after the dialler.
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return accepted.size() == 1; })) << accepted.size();
}

TEST_F(ResolvingDial, AResolutionWithoutAnAddressFailsWithoutDialling) {
    struct Row {
        const char* name;
        ServiceResolution answer;
        const char* description;
    };
    const Row rows[] = {
        {"no address", NoAddress{}, "the service Desk Tablet resolved to no address"},
        {"resolver error", NetworkError{NetworkError::Domain::dns, -1, "avahi: Timeout reached"},
         "the service Desk Tablet could not be resolved: avahi: Timeout reached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own connection and empty lists; without this the second row would
        // count two failures.
        fresh();
        connection->start();
        resolver.answer(row.answer);
        ASSERT_TRUE(reached(State::failed));
        // Held to the end of the row and released before the next call of fresh(), which takes the
        // same lock.
        std::lock_guard guard(lock);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].description, row.description);
        EXPECT_FALSE(failures[0].tlsError) << "a resolution failure is no refused key";
        // Both causes map to the same code, so a caller can treat them alike as a host that cannot
        // be reached.
        EXPECT_EQ(failures[0].posixError, EHOSTUNREACH);
        EXPECT_TRUE(accepted.empty());
    }
}

TEST_F(ResolvingDial, CancelWhileResolvingStopsTheResolutionAndALateAnswerDialsNothing) {
    connection->start();
    ASSERT_TRUE(reached(State::preparing));
    connection->cancel();
    ASSERT_TRUE(reached(State::cancelled));
    EXPECT_EQ(resolver.stopped(), 1);
    // The address is valid and the listener is still up, so a dial would succeed if the cancelled
    // connection acted on the answer.
    resolver.answer(ResolvedAddress{"127.0.0.1", listener->port(), std::nullopt});
    EXPECT_EQ(statesNow(), (std::vector<State>{State::preparing, State::cancelled}));
    // An accept already queued on the listener's side would be recorded by the end of this drain,
    // so the empty list below means more than "not yet".
    listenQueue.sync([] {});
    std::lock_guard guard(lock);
    EXPECT_TRUE(accepted.empty());
}

}  // namespace
}  // namespace velkora::testing
