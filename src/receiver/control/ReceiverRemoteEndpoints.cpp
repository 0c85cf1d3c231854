/*
 * Takes in the sender's address report and sends this receiver's own addresses back. A report
 * passes a chain of checks before it reaches the store; the reply leaves from sendIfDue, which
 * both the welcome and the admission call, so either may come first.
 */
#include "receiver/control/ReceiverRemoteEndpoints.h"

#include "foundation/Log.h"

namespace velkora {

void ReceiverRemoteEndpoints::handleReport(std::string_view payload) {
    if (!effects_.admitted()) return;
    if (!store_.isEnabled()) return;
    // Only the sender authenticated on this connection may set endpoints, and only its own.
    auto peer = effects_.authenticatedPeer();
    if (!peer) return;
    auto report = parseRemoteEndpointsMessage(payload);
    if (!report) return;
    // Asked only after the report parsed, so an unreadable one never reaches the throttle.
    if (!inbound_.admit(effects_.mediaSeconds())) return;
    auto key = effects_.pinnedKey(*peer);
    if (!key) return;
    store_.record(*peer, *key, report->names, report->ips, std::nullopt, effects_.wallNow());
    log("remoteEndpoints: the sender reported " + std::to_string(report->ips.size()) + " address(es), " +
        std::to_string(report->names.size()) + " name(s)");
}

void ReceiverRemoteEndpoints::connectionAdopted() {
    senderTakesEndpoints_ = false;
    ++connection_;
}

void ReceiverRemoteEndpoints::senderTakesEndpoints(bool takes) {
    senderTakesEndpoints_ = takes;
    sendIfDue();
}

void ReceiverRemoteEndpoints::sendIfDue() {
    if (!effects_.admitted() || !senderTakesEndpoints_) return;
    if (!outbox_.shouldSend(connection_, effects_.mediaSeconds())) return;
    std::vector<std::string> addresses;
    // With the feature off the message still goes out, with an empty address list.
    if (store_.isEnabled()) addresses = effects_.localAddresses();
    effects_.send(makeRemoteEndpointsMessage({}, addresses));
}

}  // namespace velkora
