#include "devices/paired/PinnedPeerList.h"

namespace velkora {

const std::vector<std::pair<std::string, std::string>>& PinnedPeerList::peers() {
    const uint64_t revision = trust_.pinState().revision;
    if (readAt_ != revision) {
        peers_ = trust_.pinnedPeers();
        pinned_.clear();
        keys_.clear();
        for (const auto& [peer, label] : peers_) pinned_.insert(peer);
        // A write that began while the keychain was read is read again next time.
        readAt_ = trust_.pinState().revision == revision ? std::optional<uint64_t>(revision) : std::nullopt;
    }
    return peers_;
}

bool PinnedPeerList::contains(const std::string& peer) {
    peers();
    return pinned_.contains(peer);
}

std::optional<std::string> PinnedPeerList::pin(const std::string& peer) {
    if (!contains(peer)) return std::nullopt;
    if (const auto known = keys_.find(peer); known != keys_.end()) return known->second;
    const uint64_t revision = trust_.pinState().revision;
    auto key = trust_.pin(peer);
    // Kept only when no write began meanwhile, as the list is.
    if (readAt_ == revision && trust_.pinState().revision == revision) keys_[peer] = key;
    return key;
}

}  // namespace velkora
