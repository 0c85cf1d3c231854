#pragma once
// The in-memory copy of every pin of one trust store, read by TLS verification on connection queues so
// that no handshake waits for the keychain.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct PinSnapshotState {
    struct Pin {
        std::string peerID;
        std::string spki;
        bool operator==(const Pin&) const = default;
    };

    std::vector<Pin> pins;
    // Raised at the start of every pin write's refresh; only used to drop stale readings.
    uint64_t revision = 0;

    // Every pinned key, in order: the keys TLS listeners accept.
    std::vector<std::string> pinnedKeys() const;
    // The peer of the only pin holding `spki`; nothing when none or several do.
    std::optional<std::string> pinsMatching(const std::string& spki) const;
    // Whether a pin of another peer than `peerID` holds `spki`.
    bool keyHeldByOtherPeer(const std::string& peerID, const std::string& spki) const;
};

}  // namespace velkora
