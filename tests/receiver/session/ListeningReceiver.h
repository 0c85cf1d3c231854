#pragma once
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {

// A receiver listening on loopback whose trust store pins the test sender's key. Its per-sender
// session policies live in `policies`; automatic allow is off.
struct ListeningReceiver {
    using Policy = ReceiverSessionInvitations::StoredPolicy;
    ReceiverHarness h;
    SenderSide sender;
    std::map<std::string, Policy> policies;
    std::shared_ptr<StreamReceiver> receiver;

    // `media`: where the session's media goes (it must outlive this); none: not read.
    explicit ListeningReceiver(uint16_t port = 0, ReceiverMediaSink* media = nullptr) {
        EXPECT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
        auto services = h.services();
        services.mediaListenAt.port = port;
        services.media = media;
        services.sessionPolicies.stored = [this](const std::string& peer) -> std::optional<Policy> {
            auto found = policies.find(peer);
            return found == policies.end() ? std::nullopt : std::optional(found->second);
        };
        services.sessionPolicies.store = [this](const std::string& peer, std::optional<Policy> policy) {
            if (policy) policies[peer] = *policy;
            else policies.erase(peer);
        };
        services.sessionPolicies.automaticallyAllowed = [] { return false; };
        receiver = StreamReceiver::make(h.settings(), services);
    }
    ~ListeningReceiver() {
        if (sender.connection) sender.connection->cancel();
        bool stopped = false;
        receiver->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
        h.queue->advance(std::chrono::seconds(2));
    }
    bool startAndWaitForQUIC() {
        receiver->start();
        return h.runUntil([&] { return receiver->mediaListeners().tlsListening() && receiver->helloState()->quicAvailable(); });
    }
    std::string receiverKey() { return keyOf(h.trust.identity()); }
    // The next frame `side` reads, while the receiver's queue and main actor run.
    std::optional<nlohmann::json> readFrame(SenderSide& side) {
        auto next = side.nextFrame();
        if (!h.runUntil([&] { return next.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            return std::nullopt;
        return next.get();
    }
    uint16_t port() { return receiver->mediaListeners().tlsPort(); }
    // The paired sender dials, reads its hello and becomes the connected session.
    bool connectSender() {
        return sender.dial(port(), receiverKey()) == TlsConnection::State::ready && readFrame(sender).has_value() &&
               h.runUntil([&] { return receiver->published().connected; });
    }
};

}  // namespace velkora::testing
