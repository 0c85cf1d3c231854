#pragma once
// A relay client on a manual scheduler over in-memory connections, with its events recorded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "routes/relay/FakeRelayNetwork.h"
#include "routes/RelayClient.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora::testing {

inline const std::string kPeerID(64, 'c');

class RelayClientRig : public ::testing::Test {
protected:
    ~RelayClientRig() override {
        if (client) client->stop();
        queue.drain();
    }

    void make(RelayRole role = RelayRole::sender) {
        RelayClientEvents events;
        events.portForIncoming = [this](const RelayIncoming& incoming) {
            asked.push_back(incoming);
            return incomingPort;
        };
        events.onRegistered = [this](bool value) { registered.push_back(value); };
        events.onNotice = [this](RelayFailure failure) { notices.push_back(failure); };
        client = RelayClient::make(RelayConfiguration{"relay.test", 443, std::nullopt}, role, network, queue,
                                   std::move(events), routes, [this] { return jitter; });
    }
    FakeRelayConnection& link(size_t index) { return *network->relays.at(index); }
    FakeRelayConnection& control() { return *network->relays.front(); }
    // Starts the client and brings its control link up (not yet registered).
    void bringUp() {
        make();
        client->start();
        queue.drain();
        control().becomeReady();
        queue.drain();
    }
    void say(FakeRelayConnection& connection, const std::string& lines) {
        connection.deliver(lines);
        queue.drain();
    }
    // The decoded lines `connection` sent since the last call.
    static std::vector<nlohmann::json> linesSent(FakeRelayConnection& connection) {
        std::vector<nlohmann::json> out;
        std::string sent = connection.takeSent();
        size_t start = 0;
        for (size_t feed; (feed = sent.find('\n', start)) != std::string::npos; start = feed + 1)
            out.push_back(nlohmann::json::parse(sent.substr(start, feed - start)));
        return out;
    }
    // Advances in steps of 50 ms until another relay connection is made; the seconds it took.
    double secondsUntilNextLink(double limit = 120) {
        const size_t before = network->relays.size();
        for (double waited = 0; waited <= limit; waited += 0.05) {
            if (network->relays.size() > before) return waited;
            queue.advance(50ms);
        }
        return -1;
    }

    ManualScheduler queue;
    std::shared_ptr<FakeRelayNetwork> network = std::make_shared<FakeRelayNetwork>(queue);
    RelayRoutes routes;
    std::vector<bool> registered;
    std::vector<RelayFailure> notices;
    std::vector<RelayIncoming> asked;
    std::optional<uint16_t> incomingPort = 9003;
    double jitter = 1.0;
    std::shared_ptr<RelayClient> client;
};

}  // namespace velkora::testing
