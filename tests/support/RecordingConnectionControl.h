/*
 * Getters answer straight from public fields that the test may change at any time, while commands
 * leave a count or a recorded argument behind and open no connection. Few commands also change
 * state: the two cancels drop the direct link and advance the generation, and clearing readiness
 * resets its flag. The rest leave the facts alone, so a test that wants a dial to lead to a ready
 * connection sets those fields itself. Nothing is locked, so the session and the test must not
 * touch one object from different threads at once.
 */
#pragma once
// A sender's transport controller that keeps the facts a test sets and counts what the session asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sender/connection/SenderConnectionControl.h"

namespace velkora::testing {

class RecordingConnectionControl final : public SenderConnectionControl {
public:
    // The null check matters because `current` starts null: without it, a null connection would
    // count as the current one.
    bool isCurrentConnection(const void* connection) const override { return connection && connection == current; }
    void closeQUICAndCancelConnection() override { ++closes; }
    bool currentPathDirectLink() const override { return directLink; }
    // Adopting leaves `current` as it was; the test points it at the connection itself.
    void adopt(std::shared_ptr<SenderTransportConnection>) override {}
    uint64_t dialGeneration() const override { return generation; }
    // Returns the new value: from 0, the first call gives 1.
    uint64_t advanceDialGeneration() override { return ++generation; }
    void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>&, const SenderTransport&) override {}
    std::optional<NetworkTransportProtocol> activeProtocol() const override { return active; }
    bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig&) override {
        // Recorded before the answer, so refused dials are listed too.
        quicDials.push_back(endpoint);
        return quicDialAccepted;
    }
    void markApplicationReady() override { ++applicationReadyMarks; }
    bool peerIsNetworkGateway() const override { return gateway; }
    std::optional<std::string> peerCertificate() const override { return presentedKey; }
    void stop() override {
        // Counted first, so `onStop` already sees this stop in `stops`.
        ++stops;
        if (onStop) onStop();
    }
    bool connectionReady() const override { return ready; }
    void clearConnectionReady() override { ready = false; }
    std::optional<double> liveQUICAge() const override { return quicAge; }
    bool liveQUICPeerPortClosed() const override { return quicPeerPortClosed; }
    std::optional<ConnectionRoute> currentRoute() const override { return route; }
    uint64_t cancelConnectionForRedial() override {
        ++redialCancels;
        directLink = false;
        return ++generation;
    }
    // Advances the generation as a redial does but returns nothing; `dialGeneration` gives the new
    // value.
    void cancelConnectionAndProbes() override {
        ++switchCancels;
        directLink = false;
        ++generation;
    }
    void refreshPathForHello(const SenderTransport&, const std::optional<std::string>& deviceKind) override {
        pathRefreshes.push_back(deviceKind);
    }
    bool probesCablePaths() const override { return probing; }
    void probeCablePathsNow(const SenderTransport&, const std::vector<std::string>& addresses) override {
        probeRounds.push_back(addresses);
    }

    std::optional<std::string> presentedKey;
    // Compared by address only, never dereferenced or owned.
    const void* current = nullptr;
    std::optional<NetworkTransportProtocol> active;
    std::vector<ConnectionEndpoint> quicDials;
    bool quicDialAccepted = true;
    int applicationReadyMarks = 0;
    bool gateway = false;
    int closes = 0;
    bool directLink = false;
    uint64_t generation = 0;
    bool ready = false;
    std::optional<double> quicAge;
    bool quicPeerPortClosed = false;
    std::optional<ConnectionRoute> route;
    int stops = 0;
    int redialCancels = 0;
    int switchCancels = 0;
    std::function<void()> onStop;  // runs inside `stop`
    std::vector<std::optional<std::string>> pathRefreshes;  // the device kind of each hello's path refresh
    bool probing = false;                                   // the cable-path probes run
    std::vector<std::vector<std::string>> probeRounds;      // the rounds asked for at once, by their addresses
};

}  // namespace velkora::testing
