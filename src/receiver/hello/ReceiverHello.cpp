/*
 * Builds the hello message from a set of facts and sends it on a session connection. The sender
 * reads geometry, requested mode and QUIC availability from shared state at each send, so a
 * repeated hello carries current values, while identity and codecs stay as constructed. It also
 * records the addresses it announced, which the address watch later compares with a fresh reading
 * to decide whether to send again.
 */
#include "receiver/hello/ReceiverHello.h"

#include "foundation/Log.h"
#include "receiver/hello/ReachableAddresses.h"
#include "transport/quic/QUICTransportSession.h"

namespace velkora {

nlohmann::ordered_json makeReceiverHello(const ReceiverHelloFacts& facts) {
    nlohmann::ordered_json hello;
    hello["type"] = "hello";
    hello["pixelsWide"] = facts.geometry.pixelsWide;
    hello["pixelsHigh"] = facts.geometry.pixelsHigh;
    hello["scale"] = facts.geometry.scale;
    hello["device"] = facts.deviceKind;
    hello["id"] = facts.peerID;
    hello["pv"] = facts.protocolVersion;
    hello["pp"] = kReceiverPairingProtocolVersion;
    // Window view with floating windows: the sender composes floats only for a receiver that says 2.
    hello["ws"] = 2;
    hello["chunks"] = 1;
    hello["remoteEndpoints"] = 1;
    if (facts.requestedMode)
        hello["requestedMode"] = *facts.requestedMode == ReceiverDisplayMode::mirror ? "mirror" : "extend";
    // The two limits travel as a pair; if one is missing, neither key is written.
    if (facts.maxEncodeWide && facts.maxEncodeHigh) {
        hello["maxEncodeWide"] = *facts.maxEncodeWide;
        hello["maxEncodeHigh"] = *facts.maxEncodeHigh;
    }
    if (facts.maxFPS) hello["maxFPS"] = *facts.maxFPS;
    hello["codecs"] = facts.codecs;
    const nlohmann::json transports = makeQUICCapabilities(facts.quicAvailable);
    // Merged at the top level of the hello, so a transport key with the same name as an earlier
    // one would replace it.
    for (const auto& [key, value] : transports.items()) hello[key] = value;
    if (!facts.addrs.empty()) hello["addrs"] = facts.addrs;
    return hello;
}

// An empty `wallClock` is replaced by the system clock, so `send` calls it without a check.
// `interfaces` may be empty too, but `adaptive.monotonicSeconds` must be callable whenever
// `adaptive.state` is set.
ReceiverHelloSender::ReceiverHelloSender(ReceiverHelloIdentity identity, std::shared_ptr<ReceiverHelloState> state,
                                         std::shared_ptr<ReceiverDisplayGeometryState> geometry,
                                         ReceiverControlSender sender, InterfaceList interfaces,
                                         std::vector<std::string> codecs, WallClock wallClock,
                                         ReceiverHelloAdaptiveSource adaptive)
    : identity_(std::move(identity)), state_(std::move(state)), geometry_(std::move(geometry)),
      sender_(std::move(sender)), interfaces_(std::move(interfaces)), codecs_(std::move(codecs)),
      wallClock_(wallClock ? std::move(wallClock) : WallClock([] { return std::chrono::system_clock::now(); })),
      adaptive_(std::move(adaptive)) {}

std::vector<std::string> ReceiverHelloSender::currentAddresses() const {
    if (!identity_.advertisesAddresses() || !interfaces_) return {};
    return reachableLocalAddresses(interfaces_());
}

void ReceiverHelloSender::send(const std::shared_ptr<ReceiverSessionLink>& connection) const {
    ReceiverHelloFacts facts;
    facts.geometry = geometry_->current();
    facts.deviceKind = identity_.deviceKind;
    facts.peerID = identity_.peerID;
    // A mode whose deadline has passed comes back as none, which leaves "requestedMode" out of the
    // hello.
    facts.requestedMode = state_->validRequestedMode(wallClock_());
    facts.maxEncodeWide = identity_.maxEncodeWide;
    facts.maxEncodeHigh = identity_.maxEncodeHigh;
    facts.maxFPS = identity_.maxFPS;
    facts.codecs = codecs_;
    facts.quicAvailable = state_->quicAvailable();
    facts.addrs = currentAddresses();
    // Stores the very list this hello carries; reading the interfaces a second time could record
    // addresses that were not announced.
    state_->setLastAdvertisedAddrs(facts.addrs);
    auto hello = makeReceiverHello(facts);
    if (adaptive_.state) {
        const auto fields = adaptive_.state->helloFields();
        const auto keys = fields.encode();
        for (const auto& [key, value] : keys.items()) hello[key] = value;
        // Notes the same `fields` that were encoded above, so the adaptive state's record matches
        // the message.
        adaptive_.state->noteHelloSent(fields, adaptive_.monotonicSeconds());
    }
    sender_.send(hello, connection);
    log("hello sent");
}

void ReceiverHelloSender::resendIfAddressesChanged(const std::shared_ptr<ReceiverSessionLink>& connection) const {
    // A device that does not advertise addresses compares empty with empty here and does not send
    // again.
    if (currentAddresses() == state_->lastAdvertisedAddrs()) return;
    log("reachable addresses changed — re-sending hello");
    send(connection);
}

}  // namespace velkora
