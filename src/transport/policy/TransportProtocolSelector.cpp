/*
 * Chooses TCP or QUIC for a dial and adjusts that choice after successes and failures. The free
 * functions keep a per-peer preference and a QUIC capability memo in UserDefaults; gather combines
 * the memo with hints and cooldowns into plain inputs, and choose decides from those and sticky_.
 * sticky_ is the protocol the session has kept to, and choose consults it under the automatic
 * preference alone. After a dial, noteEstablished, actionForFailure or noteReceiverHostsNetwork
 * can update it for the next choose.
 */
#include "transport/policy/TransportProtocolSelector.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velkora {

std::string_view rawValue(NetworkTransportPreference p) {
    switch (p) {
        case NetworkTransportPreference::automatic: return "auto";
        case NetworkTransportPreference::quic: return "quic";
        case NetworkTransportPreference::tcp: return "tcp";
    }
    return "auto";
}

std::string_view rawValue(NetworkTransportProtocol p) { return p == NetworkTransportProtocol::quic ? "quic" : "tcp"; }

std::optional<NetworkTransportPreference> networkTransportPreferenceFromRaw(std::string_view text) {
    for (auto p : {NetworkTransportPreference::automatic, NetworkTransportPreference::quic, NetworkTransportPreference::tcp})
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

std::optional<NetworkTransportProtocol> networkTransportProtocolFromRaw(std::string_view text) {
    if (text == "tcp") return NetworkTransportProtocol::tcp;
    if (text == "quic") return NetworkTransportProtocol::quic;
    return std::nullopt;
}

NetworkTransportPreference loadNetworkTransportPreference(const std::string& peerID, const UserDefaults& defaults) {
    auto text = defaults.optionalString(kTransportPreferencePrefix + peerID);
    if (text == "quic") return NetworkTransportPreference::quic;
    if (text == "tcp") return NetworkTransportPreference::tcp;
    return NetworkTransportPreference::automatic;
}

void saveNetworkTransportPreference(NetworkTransportPreference preference, const std::string& peerID,
                                    UserDefaults& defaults) {
    const std::string key = kTransportPreferencePrefix + peerID;
    // Loading reads a missing key as automatic, so removing it is enough to store that choice.
    if (preference == NetworkTransportPreference::automatic)
        defaults.remove(key);
    else
        defaults.setString(key, std::string(rawValue(preference)));
}

namespace {

std::optional<int64_t> capabilityMemo(const std::string& peerID, const UserDefaults& defaults) {
    auto value = defaults.value(kQUICCapabilityPrefix + peerID);
    // A value of another type, such as the string "1", counts as no memo, so a hint can still
    // decide.
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<int64_t>();
}

}  // namespace

QUICCapabilityEvidence loadQUICCapability(const std::string& peerID, const UserDefaults& defaults) {
    auto memo = capabilityMemo(peerID, defaults);
    if (!memo) return QUICCapabilityEvidence::unreported;
    return *memo == 1 ? QUICCapabilityEvidence::confirmed : QUICCapabilityEvidence::incompatible;
}

void rememberQUICCapability(const std::vector<std::string>& transports, std::optional<int64_t> quicVersion,
                            const std::string& peerID, int64_t protocolVersion, UserDefaults& defaults) {
    const std::string key = kQUICCapabilityPrefix + peerID;
    // Checked before the list, so an old receiver loses its memo even when it lists "quic".
    if (protocolVersion < 22) return defaults.remove(key);
    if (std::find(transports.begin(), transports.end(), "quic") == transports.end()) return;
    // A missing version is unequal to 1 and stores -1, which marks the peer incompatible.
    defaults.setInteger(key, quicVersion == 1 ? 1 : -1);
}

bool peerSupportsQUIC(const std::string& peerID, const UserDefaults& defaults, const QUICDiscoveryHintStore& hints) {
    // A memo settles the question: a stored -1 outweighs a hint that advertises version 1.
    if (auto memo = capabilityMemo(peerID, defaults)) return *memo == 1;
    auto hint = hints.hint(peerID);
    return hint && hint->hint.quicVersion == 1;
}

bool acceptPreferenceChoice(NetworkTransportPreference choice, const std::string& peerID, UserDefaults& defaults,
                            const QUICDiscoveryHintStore& hints) {
    // A peer already set to QUIC may keep it after its memo or hint is gone. A refusal leaves the
    // stored preference as it was.
    if (choice == NetworkTransportPreference::quic && !peerSupportsQUIC(peerID, defaults, hints) &&
        loadNetworkTransportPreference(peerID, defaults) != NetworkTransportPreference::quic)
        return false;
    saveNetworkTransportPreference(choice, peerID, defaults);
    return true;
}

std::optional<ConnectionEndpoint> quicEndpointFor(const ConnectionEndpoint& endpoint,
                                               const std::optional<QUICDiscoveryHintStore::Entry>& hint) {
    if (endpoint.asHostPort()) return endpoint;
    if (const auto* service = endpoint.asService()) {
        if (hint) return hint->endpoint;
        return ConnectionEndpoint::service(service->name, kQUICServiceType, service->domain, service->interfaceName);
    }
    return std::nullopt;
}

TransportSelectionInputs TransportSelectionInputs::gather(NetworkTransportPreference preference,
                                                          const ConnectionEndpoint& endpoint, const std::string& peerID,
                                                          const UserDefaults& defaults,
                                                          const QUICDiscoveryHintStore& hints,
                                                          const QUICCooldownStore& cooldowns, Instant now) {
    TransportSelectionInputs in;
    in.preference = preference;
    const bool isService = endpoint.asService() != nullptr;
    // Hints are read for service endpoints alone, so a direct address is never raised to
    // advertised here.
    auto hint = isService ? hints.hint(peerID) : std::nullopt;
    in.hasQUICEndpoint = quicEndpointFor(endpoint, hint).has_value();
    in.directEndpoint = !isService;
    in.evidence = loadQUICCapability(peerID, defaults);
    // A hint fills in for a missing memo; it does not override confirmed or incompatible.
    if (in.evidence == QUICCapabilityEvidence::unreported && hint && hint->hint.quicVersion == 1)
        in.evidence = QUICCapabilityEvidence::advertised;
    // The route kind is part of the cooldown key, so startCooldown must get the same remote value
    // for this dial to see it.
    in.inCooldown = cooldowns.isCoolingDown(peerID, in.directEndpoint, now);
    return in;
}

TransportChoice TransportProtocolSelector::choose(const TransportSelectionInputs& in) const {
    using E = QUICCapabilityEvidence;
    const TransportChoice tcp{TransportChoice::Kind::tcp, {}};
    const TransportChoice quic{TransportChoice::Kind::quic, {}};
    auto unavailable = [](const char* reason) { return TransportChoice{TransportChoice::Kind::unavailable, reason}; };

    switch (in.preference) {
        case NetworkTransportPreference::tcp: return tcp;
        case NetworkTransportPreference::quic:
            // Neither the cooldown nor sticky_ matters under an explicit QUIC preference. A
            // missing endpoint is reported before any doubt about the peer.
            if (!in.hasQUICEndpoint) return unavailable("QUIC is not available on this computer");
            if (in.evidence == E::confirmed) return quic;
            // An advertisement counts for the service, not for a direct address, which needs a
            // confirmed memo.
            if (in.evidence == E::advertised && !in.directEndpoint) return quic;
            if (in.evidence == E::incompatible) return unavailable("this device's QUIC version is not compatible");
            return unavailable("this device has not reported QUIC support");
        case NetworkTransportPreference::automatic: break;
    }
    if (sticky_ == NetworkTransportProtocol::tcp) return tcp;
    if (!in.hasQUICEndpoint || in.evidence == E::unreported || in.evidence == E::incompatible) return tcp;
    // Evidence is confirmed or advertised from here on. A session that has kept to QUIC ignores
    // the cooldown: confirmed and cooling down gives QUIC here, but TCP when sticky_ is empty.
    if (sticky_ == NetworkTransportProtocol::quic) {
        if (in.evidence == E::confirmed) return quic;
        return in.directEndpoint ? tcp : quic;
    }
    if (in.evidence == E::confirmed) return in.inCooldown ? tcp : quic;
    return in.directEndpoint || in.inCooldown ? tcp : quic;
}

// Returns the protocol to switch to, or nothing when the current one may stay or there is none.
// Automatic adopts the current protocol as sticky_, and a missing one clears it; an explicit
// preference clears it in either case.
std::optional<NetworkTransportProtocol> TransportProtocolSelector::applyPreference(
    NetworkTransportPreference preference, std::optional<NetworkTransportProtocol> current) {
    switch (preference) {
        case NetworkTransportPreference::automatic:
            sticky_ = current;
            return std::nullopt;
        case NetworkTransportPreference::quic:
            sticky_.reset();
            if (current == NetworkTransportProtocol::tcp) return NetworkTransportProtocol::quic;
            return std::nullopt;
        case NetworkTransportPreference::tcp:
            sticky_.reset();
            if (current == NetworkTransportProtocol::quic) return NetworkTransportProtocol::tcp;
            return std::nullopt;
    }
    return std::nullopt;
}

void TransportProtocolSelector::noteEstablished(NetworkTransportProtocol protocol,
                                                NetworkTransportPreference preference) {
    if (preference == NetworkTransportPreference::automatic) sticky_ = protocol;
}

TransportProtocolSelector::FailureAction TransportProtocolSelector::actionAfterLiveLoss(
    std::optional<double> liveAge, NetworkTransportPreference preference) {
    // A loss at 19.9 s falls back and one at 20 s retries QUIC. An unknown or negative age also
    // retries, since it shows no early loss.
    if (preference == NetworkTransportPreference::automatic && liveAge && *liveAge >= 0 &&
        *liveAge < liveLossFallbackSeconds) {
        sticky_ = NetworkTransportProtocol::tcp;
        return {FailureAction::Kind::fallbackToTCP};
    }
    return {FailureAction::Kind::retryQUIC};
}

TransportProtocolSelector::FailureAction TransportProtocolSelector::actionForFailure(
    const QUICFailureFacts& failure, NetworkTransportPreference preference) {
    // These classes come first, so they stop under any preference, whether or not the session was
    // established, and sticky_ stays as it was.
    if (failure.failureClass == QUICFailureClass::security ||
        failure.failureClass == QUICFailureClass::protocolViolation)
        return {FailureAction::Kind::stop, failure.failureClass};
    if (failure.established) return actionAfterLiveLoss(failure.liveAge, preference);
    // The session never ran in this case. An indeterminate failure retries QUIC even under
    // automatic; any other class left here falls back there and keeps later automatic dials on
    // TCP.
    if (failure.failureClass == QUICFailureClass::indeterminate || preference != NetworkTransportPreference::automatic)
        return {FailureAction::Kind::retryQUIC};
    sticky_ = NetworkTransportProtocol::tcp;
    return {FailureAction::Kind::fallbackToTCP};
}

bool TransportProtocolSelector::noteReceiverHostsNetwork(NetworkTransportPreference preference) {
    if (preference != NetworkTransportPreference::automatic) return false;
    // Later automatic choices return TCP until applyPreference or noteEstablished replaces this
    // value.
    sticky_ = NetworkTransportProtocol::tcp;
    return true;
}

}  // namespace velkora
