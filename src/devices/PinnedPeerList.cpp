#include "devices/PinnedPeerList.h"

namespace velkora {

const std::vector<std::pair<std::string, std::string>>& PinnedPeerList::peers() {
    const uint64_t revision = trust_.pinState().revision;
    if (readAt_ != revision) {
        peers_ = trust_.pinnedPeers();
        pinned_.clear();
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

}  // namespace velkora
