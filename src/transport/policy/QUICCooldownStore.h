#pragma once
// Process-wide memory of devices that QUIC failed: for ten minutes after a failure QUIC is not tried
// again for that device and route kind (a direct address or an advertised service). Nothing persists.
#include <map>
#include <mutex>
#include <string>
#include "foundation/Clock.h"

namespace velkora {

class QUICCooldownStore {
public:
    static constexpr Duration cooldown = std::chrono::seconds(600);

    static QUICCooldownStore& shared();

    // "<peer>|remote" for a device at a direct address, "<peer>|local" for an advertised service.
    static std::string cooldownKey(const std::string& peerID, bool remote);

    bool isCoolingDown(const std::string& peerID, bool remote, Instant now) const;
    void startCooldown(const std::string& peerID, bool remote, Instant now);
    // Removes both entries of the peer (and no entry of a peer whose identifier merely starts alike).
    void clearCooldowns(const std::string& peerID);

private:
    mutable std::mutex lock_;
    std::map<std::string, Instant> until_;
};

}  // namespace velkora
