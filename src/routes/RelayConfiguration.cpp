#include "routes/RelayConfiguration.h"

#include <span>

#include "foundation/BundleInfo.h"
#include "foundation/ShortDigest.h"
#include "foundation/text/TextTrim.h"
#include "pairing/protocol/PairingP256.h"

namespace velkora {

std::optional<RelayConfiguration> RelayConfiguration::fromBundle(const BundleInfo& bundle) {
    const std::string host = trimmed(bundle.string("VelkoraRelayHost").value_or(""));
    if (host.empty()) return std::nullopt;
    RelayConfiguration configuration;
    configuration.host = host;
    const auto port = bundle.integer("VelkoraRelayPort");
    configuration.port = port && *port >= 1 && *port <= 65535 ? uint16_t(*port) : uint16_t(443);
    return configuration;
}

std::optional<RelayConfiguration> RelayConfiguration::fromBundle() { return fromBundle(BundleInfo::main()); }

std::optional<std::string> RelayConfiguration::normalisedPin(const std::string& pin) {
    std::string lower = pin;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (!isRelayID(lower)) return std::nullopt;
    return lower;
}

std::optional<std::string> RelayTrust::relayID(const std::string& publicKey) {
    auto key = P256PublicKey::fromCanonicalSPKI(
        std::span(reinterpret_cast<const uint8_t*>(publicKey.data()), publicKey.size()));
    if (!key) return std::nullopt;
    return sha256Hex(key->x963());
}

std::optional<uint16_t> RelayTrust::localPort(const RelayIncoming& incoming, RelayRole role,
                                              const std::vector<std::string>& pairedKeys) {
    bool paired = false;
    for (const auto& key : pairedKeys) {
        if (relayID(key) == incoming.from) {
            paired = true;
            break;
        }
    }
    if (!paired) return std::nullopt;
    if (role == RelayRole::sender && incoming.service == RelayService::knock) return kKnockPort;
    if (role == RelayRole::receiver && incoming.service == RelayService::media) return kMediaPort;
    return std::nullopt;
}

}  // namespace velkora
