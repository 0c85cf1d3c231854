#pragma once
// What the pairing flows need of a trust store: this device's key, a peer's pin, and storing a pin.
#include <optional>
#include <string>

namespace velkora {

class PeerTrustStoring {
public:
    virtual ~PeerTrustStoring() = default;
    virtual std::optional<std::string> ownSPKI() = 0;
    virtual std::optional<std::string> pin(const std::string& peerID) const = 0;
    virtual bool setPin(const std::string& peerID, const std::string& spki, const std::string& label,
                        bool allowIdentityChange) = 0;
};

}  // namespace velkora
