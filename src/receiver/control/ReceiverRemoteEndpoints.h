#pragma once
// The tailnet-address exchange as the receiver runs it: a sender's "remoteEndpoints" report is believed
// only while the session is admitted, the feature is on, and the sender authenticated on this connection
// has a pinned key, at most once in 10 s; and this receiver tells an admitted sender that asked for it its
// own tailnet addresses, once per connection and at most once in 10 s. Receiver queue only; the throttles
// outlive connections.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointsMessage.h"

namespace velkora {

class ReceiverRemoteEndpoints {
public:
    struct Effects {
        std::function<bool()> admitted;
        // The sender authenticated on the live connection.
        std::function<std::optional<std::string>()> authenticatedPeer;
        std::function<std::optional<std::string>(const std::string& peer)> pinnedKey;
        std::function<double()> mediaSeconds;  // monotonic
        std::function<std::chrono::system_clock::time_point()> wallNow;
        std::function<std::vector<std::string>()> localAddresses;
        std::function<void(const nlohmann::ordered_json&)> send;
    };

    ReceiverRemoteEndpoints(AutomaticRemoteEndpointStore store, Effects effects)
        : store_(std::move(store)), effects_(std::move(effects)) {}

    // The sender's report, as it arrived. Every refusal is silent.
    void handleReport(std::string_view payload);
    // A connection became the session's: its sender takes no addresses until its welcome says so.
    void connectionAdopted();
    // The welcome's "remoteEndpoints" feature, for the live connection; the addresses go when due.
    void senderTakesEndpoints(bool takes);
    // The live connection's session was admitted; the addresses go when due.
    void sessionAdmitted() { sendIfDue(); }

    const RemoteEndpointsRateGate& inbound() const { return inbound_; }
    const RemoteEndpointsOutbox& outbox() const { return outbox_; }

private:
    void sendIfDue();

    AutomaticRemoteEndpointStore store_;
    Effects effects_;
    RemoteEndpointsRateGate inbound_;
    RemoteEndpointsOutbox outbox_;
    bool senderTakesEndpoints_ = false;
    uint64_t connection_ = 0;  // the live connection's number
};

}  // namespace velkora
