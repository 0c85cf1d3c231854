// How the device can reach and wake this computer: the tailnet addresses it reports, the wake
// information sent after its hello, and its request to light the screen.
#include <nlohmann/json.hpp>

#include "sender/session/SenderSession.h"

namespace velkora {

namespace {

double uptimeSeconds(Instant now) { return std::chrono::duration<double>(now.time_since_epoch()).count(); }

}  // namespace

void SenderSession::handleRemoteEndpoints(const std::string& payload) {
    if (!settings_.transport) return;
    const std::string& peerID = settings_.transport->tls().peerID;
    AutomaticRemoteEndpointStore store(defaults_, false);
    if (!store.isEnabled()) return;
    auto report = parseRemoteEndpointsMessage(payload);
    if (!report) return;
    if (!remoteEndpointsInbound_.admit(uptimeSeconds(queue_->now()))) return;
    auto pinned = pinnedKeyOf_ ? pinnedKeyOf_(peerID) : std::nullopt;
    if (!pinned) return;
    std::optional<std::string> device;
    if (facts_.hello && facts_.hello->device) device = facts_.hello->device->substr(0, 16);
    store.record(peerID, *pinned, report->names, report->ips, std::move(device), std::chrono::system_clock::now());
    logLine("remoteEndpoints: receiver reported " + std::to_string(report->ips.size()) + " address(es), " +
            std::to_string(report->names.size()) + " name(s)");
}

void SenderSession::sendWakeInfo() {
    if (!wakeInterfaces_ || !installID_) return;
    auto metadata = chooseWakeMetadata(wakeInterfaces_());
    if (!metadata) return;
    auto installID = installID_();
    if (!installID) return;
    nlohmann::ordered_json message;
    message["type"] = "wakeInfo";
    message["peer"] = *installID;
    message["mac"] = metadata->macAddress;
    message["interface"] = metadata->interfaceName;
    if (metadata->ipv4) message["ipv4"] = *metadata->ipv4;
    if (metadata->subnetMask) message["subnet"] = *metadata->subnetMask;
    if (metadata->broadcastAddress) message["broadcast"] = *metadata->broadcastAddress;
    sendControlMessage(message);
}

void SenderSession::sendRemoteEndpointsIfDue(uint64_t generation) {
    if (!facts_.hello || facts_.hello->remoteEndpoints.value_or(0) < 1) return;
    if (!remoteEndpointsOutbox_.shouldSend(generation, uptimeSeconds(queue_->now()))) return;
    std::vector<std::string> ips;
    if (AutomaticRemoteEndpointStore(defaults_, false).isEnabled() && tailnetAddresses_) ips = tailnetAddresses_();
    sendControlText(makeRemoteEndpointsMessage({}, ips).dump());
}

void SenderSession::promoteInteractiveWake() {
    const std::string peer = facts_.hello && facts_.hello->id ? *facts_.hello->id : "unknown";
    logLine("wakeDebug: remote promoteInteractiveWake requested");
    logLine("wakeDebug: peerID=" + peer);
    logLine("wakeDebug: userActivityType=remote");
    // Without a screen to light there is nothing to declare the activity to.
    const int32_t result = displayPower_ ? displayPower_->promoteInteractiveWake() : -1;
    logLine("wakeDebug: promoteInteractiveWake requested");
    logLine("wakeDebug: userActivityType=remote");
    logLine("wakeDebug: result=" + std::to_string(result));
    nlohmann::ordered_json message;
    message["type"] = "promoteInteractiveWakeResult";
    if (result != 0) {
        message["success"] = false;
        message["code"] = result;
    } else {
        // X has no activity assertion to name; the identifier is the connection generation it served.
        const uint64_t assertionID = activeConnectionGeneration();
        logLine("wakeDebug: assertionID=" + std::to_string(assertionID));
        message["success"] = true;
        message["assertionID"] = assertionID;
        if (!wakeStabilization_)
            wakeStabilization_ = std::make_unique<WakeStabilization>(queue_, sleepInhibitors_,
                                                                     [this](std::string_view line) { logLine(line); });
        std::optional<std::string> route;
        if (settings_.transport && !std::holds_alternative<SenderTransport::Tcp>(settings_.transport->route))
            route = "USB";
        wakeStabilization_->arm(activeConnectionGeneration(), route);
    }
    sendControlMessage(message);
}

}  // namespace velkora
