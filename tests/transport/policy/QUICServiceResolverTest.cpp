/*
 * Drives one service resolution from start to its single outcome. A scripted platform resolver
 * records the question and keeps the callback, so a test can answer at once, late or not at all,
 * while a manual scheduler supplies both the queue and the time-out. The fixture starts the
 * resolver during construction and collects what the owner hears. The tests share one rule: at
 * most one outcome arrives, and none after a cancel or after the owner lets go.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/ManualScheduler.h"
#include "transport/quic/QUICServiceResolver.h"

namespace velkora {
namespace {

// A resolver whose answer the test gives; its handle's destruction is observable.
class ScriptedResolver final : public ServiceResolver {
public:
    // Writes through a pointer into the scripted resolver, so that resolver must outlive the
    // handle.
    struct Handle final : ServiceResolutionHandle {
        explicit Handle(bool* stopped) : stopped(stopped) {}
        ~Handle() override { *stopped = true; }
        bool* stopped;
    };
    std::unique_ptr<ServiceResolutionHandle> resolve(const ServiceInstance& instance,
                                                     std::function<void(ServiceResolution)> done) override {
        asked = instance;
        // Kept in place of being called, and never cleared, so a test can still answer after a
        // time-out.
        this->done = std::move(done);
        // Cleared for the new resolution, so a later true means that this handle was destroyed.
        stopped = false;
        return std::make_unique<Handle>(&stopped);
    }
    std::optional<ServiceInstance> asked;
    std::function<void(ServiceResolution)> done;
    bool stopped = false;
};

struct Fixture {
    testing::ManualScheduler queue;
    ScriptedResolver platform;
    std::vector<QUICServiceResolver::Outcome> outcomes;
    // Records the flag at the moment of each outcome, since reading it afterwards could not show
    // which came first.
    std::vector<bool> stoppedWhenHeard;
    // Declared last so that it is destroyed first: destroying its handle still writes to the
    // platform member above.
    std::shared_ptr<QUICServiceResolver> resolver;

    explicit Fixture(ConnectionEndpoint service = ConnectionEndpoint::service("Desk", "_droxdisp-q._udp", "local.",
                                                                          std::string("eth0"))) {
        resolver = QUICServiceResolver::make(platform, service, queue, QUICServiceResolver::defaultTimeout,
                                             std::string("eth0"),
                                             [this](QUICServiceResolver::Outcome o) {
                                                 outcomes.push_back(o);
                                                 stoppedWhenHeard.push_back(platform.stopped);
                                             });
        // Start runs on the queue like the resolver's other work. Draining it here means that the
        // platform has already been asked when the constructor returns.
        queue.post([this] { resolver->start(); });
        queue.drain();
    }
};

using Failed = QUICServiceResolver::Failed;
using Resolved = QUICServiceResolver::Resolved;

TEST(QUICServiceResolver, OutcomesOfOneResolution) {
    const NetworkError dnsError{NetworkError::Domain::dns, -1, "avahi: Timeout reached"};
    struct Row {
        std::string name;
        ServiceResolution answer;
        QUICServiceResolver::Outcome expected;
    };
    const Row rows[] = {
        {"address", ResolvedAddress{"192.168.1.20", 9001, std::string("eth0")},
         Resolved{ConnectionEndpoint::hostPort("192.168.1.20", 9001), std::string("eth0")}},
        {"link-local keeps its scope", ResolvedAddress{"fe80::2", 9001, std::string("eth0")},
         Resolved{ConnectionEndpoint::hostPort("fe80::2%eth0", 9001), std::string("eth0")}},
        {"no address", NoAddress{},
         Failed{QUICFailureClass::reachability, std::nullopt, "QUIC service resolved to no address"}},
        {"unreadable address", ResolvedAddress{"not-an-address", 9001, std::nullopt},
         Failed{QUICFailureClass::reachability, std::nullopt, "QUIC service resolved to no address"}},
        {"error", dnsError, Failed{QUICFailureClass::reachability, dnsError, "QUIC service resolution failed"}},
        {"posix error", NetworkError{NetworkError::Domain::posix, ECONNRESET, "reset"},
         Failed{QUICFailureClass::indeterminate, NetworkError{NetworkError::Domain::posix, ECONNRESET, "reset"},
                "QUIC service resolution failed"}},
    };
    for (const auto& r : rows) {
        Fixture f;
        ASSERT_TRUE(f.platform.asked);
        EXPECT_EQ(*f.platform.asked,
                  (ServiceInstance{"Desk", "_droxdisp-q._udp", "local.", std::string("eth0")}));
        f.platform.done(r.answer);
        f.queue.drain();
        ASSERT_EQ(f.outcomes.size(), 1u) << r.name;
        EXPECT_EQ(f.outcomes[0], r.expected) << r.name;
        EXPECT_TRUE(f.stoppedWhenHeard[0]) << r.name;  // the resolution is stopped before the owner hears
        // Goes past the 5 s limit to show that the time-out adds no second outcome once an answer
        // has been given.
        f.queue.advance(std::chrono::seconds(10));
        EXPECT_EQ(f.outcomes.size(), 1u) << r.name;
    }
}

TEST(QUICServiceResolver, TimesOutAfterItsLimitWithWholeSeconds) {
    Fixture f;
    // One millisecond short of the default limit of 5 s, nothing may have been reported yet.
    f.queue.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(f.outcomes.empty());
    f.queue.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0],
              (QUICServiceResolver::Outcome{Failed{QUICFailureClass::reachability, std::nullopt,
                                                   "QUIC service not resolved within 5s"}}));
    // A late answer after the time-out is dropped.
    f.platform.done(ResolvedAddress{"10.0.0.1", 1, std::nullopt});
    f.queue.drain();
    EXPECT_EQ(f.outcomes.size(), 1u);
}

TEST(QUICServiceResolver, CancelledOrDroppedResolverDeliversNothing) {
    {
        Fixture f;
        f.queue.post([&] { f.resolver->cancel(); });
        f.queue.drain();
        EXPECT_TRUE(f.platform.stopped);
        f.queue.advance(std::chrono::seconds(6));
        EXPECT_TRUE(f.outcomes.empty());
    }
    {
        Fixture f;
        // Copied first, so the callback can still be called after the resolver is gone.
        auto done = f.platform.done;
        f.resolver.reset();
        // The handle goes away only if nothing else owns the resolver. A pending time-out or the
        // stored callback holding a strong reference would keep it alive and fail this check.
        EXPECT_TRUE(f.platform.stopped);
        // The answer now reaches a callback whose resolver no longer exists, which must be
        // harmless and silent.
        done(ResolvedAddress{"10.0.0.1", 1, std::nullopt});
        f.queue.advance(std::chrono::seconds(6));
        EXPECT_TRUE(f.outcomes.empty());
    }
}

TEST(QUICServiceResolver, ANonServiceEndpointResolvesToNoAddress) {
    // The failure arrives while the fixture is being built, without a question to the platform and
    // without waiting for the time-out.
    Fixture f(ConnectionEndpoint::other("usb://1"));
    EXPECT_FALSE(f.platform.asked);
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(std::get<Failed>(f.outcomes[0]).detail, "QUIC service resolved to no address");
}

}  // namespace
}  // namespace velkora
