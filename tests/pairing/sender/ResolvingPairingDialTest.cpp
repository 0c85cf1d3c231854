// The pairing dial to a service found on the local link: the service is resolved first and plain TCP is
// dialled to what the resolution gave; a resolution without an address ends the connection as failed,
// and cancelling while it runs stops it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "pairing/connection/ResolvingPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "support/ScriptedServiceResolver.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

using State = PairingConnection::State;

// The states a connection reported, with the error of a failure. A connection may still report after
// the test let go of it (a cancel is reported on the connection's queue), so its handler keeps the
// record alive.
struct Reports : std::enable_shared_from_this<Reports> {
    void watch(PairingConnection& connection) {
        connection.setStateHandler([self = shared_from_this()](State state, const std::optional<Error>& error) {
            std::lock_guard guard(self->lock);
            self->states.push_back(state);
            if (error) self->message = error->message;
        });
    }
    bool waitForEnd() {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            {
                std::lock_guard guard(lock);
                if (!states.empty() && states.back() != State::preparing) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::vector<State> seen() {
        std::lock_guard guard(lock);
        return states;
    }
    std::mutex lock;
    std::vector<State> states;
    std::string message;
};

const ServiceInstance kTablet{"Tablet", "_ferrowinkle-pair._tcp", "local.", std::nullopt};

TEST(ResolvingPairingDial, TheResolutionDecidesWhereTheConnectionGoes) {
    auto listener = TcpPairingListener::listen("127.0.0.1", 0, [](std::shared_ptr<PairingConnection> accepted) { accepted->cancel(); });
    ASSERT_TRUE(listener);
    struct Case {
        const char* name;
        ServiceResolution answer;
        State end;
        std::string message;
    } cases[] = {
        {"resolved", ResolvedAddress{"127.0.0.1", (*listener)->port(), std::nullopt}, State::ready, ""},
        {"no address", NoAddress{}, State::failed, "the pairing service Tablet resolved to no address"},
        {"resolver error", NetworkError{NetworkError::Domain::dns, -65537, "no such record"}, State::failed,
         "the pairing service Tablet could not be resolved: no such record"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServiceResolver resolver;
        auto connection = ResolvingPairingConnection::make(kTablet, resolver);
        auto reports = std::make_shared<Reports>();
        reports->watch(*connection);
        connection->start();
        EXPECT_EQ(resolver.asked(), std::optional<ServiceInstance>(kTablet));
        resolver.answer(c.answer);
        ASSERT_TRUE(reports->waitForEnd());
        EXPECT_EQ(reports->seen(), (std::vector<State>{State::preparing, c.end}));
        EXPECT_EQ(reports->message, c.message);
        connection->cancel();
    }
    (*listener)->stop();
}

TEST(ResolvingPairingDial, CancellingWhileResolvingStopsTheResolutionAndEndsOnce) {
    ScriptedServiceResolver resolver;
    auto connection = ResolvingPairingConnection::make(kTablet, resolver);
    auto reports = std::make_shared<Reports>();
    reports->watch(*connection);
    connection->start();
    connection->cancel();
    ASSERT_TRUE(reports->waitForEnd());
    EXPECT_EQ(resolver.stopped(), 1);
    // An answer that comes late dials nothing and reports nothing more.
    resolver.answer(ResolvedAddress{"127.0.0.1", 1, std::nullopt});
    std::promise<Result<std::string>> read;
    connection->receive(16, [&read](Result<std::string> bytes) { read.set_value(std::move(bytes)); });
    auto bytes = read.get_future();
    ASSERT_EQ(bytes.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(bytes.get().ok());
    EXPECT_EQ(reports->seen(), (std::vector<State>{State::preparing, State::cancelled}));
}

}  // namespace
