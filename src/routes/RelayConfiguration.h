#pragma once
// Where the relay is (fixed in the bundle information: no host, no relay in this build), how a device is
// named there, and which incoming tunnels a device takes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "routes/RelayMessage.h"

namespace velkora {

class BundleInfo;
class TlsIdentity;

struct RelayConfiguration {
    std::string host;  // trimmed, never empty
    uint16_t port = 443;
    std::optional<std::string> pinnedServerKeySHA256;  // 64 lowercase hex digits
    bool operator==(const RelayConfiguration&) const = default;

    static std::optional<RelayConfiguration> fromBundle(const BundleInfo& bundle);
    static std::optional<RelayConfiguration> fromBundle();
    // A pin lower-cased, kept only when it is 64 hexadecimal digits.
    static std::optional<std::string> normalisedPin(const std::string& pin);
};

// Closures into one role's trust store; each callable from any thread. Keys are DER SubjectPublicKeyInfo.
struct RelayTrust {
    std::function<std::shared_ptr<const TlsIdentity>()> identity;
    std::function<std::optional<std::string>()> ownKey;
    std::function<std::optional<std::string>(const std::string& peerID)> pin;
    std::function<std::vector<std::string>()> pairedKeys;

    // The SHA-256 of the key's 65-byte x9.63 form in lowercase hex; nothing for bytes that are not a
    // P-256 key in that form.
    static std::optional<std::string> relayID(const std::string& publicKey);
    // The loopback port that serves an incoming tunnel from a paired key: a Mac takes knocks (9003), a
    // receiver media sessions (9001); nothing else.
    static std::optional<uint16_t> localPort(const RelayIncoming& incoming, RelayRole role,
                                             const std::vector<std::string>& pairedKeys);

    static constexpr uint16_t kKnockPort = 9003;
    static constexpr uint16_t kMediaPort = 9001;
};

}  // namespace velkora
