#pragma once
// The paired peers with their labels, as the device rows list them after every change: read from the
// trust store's keychain once, and again after each pin the store writes or forgets. A pin written into
// the keychain by another program shows once this program's store writes again, as it does for the TLS
// checks. Main actor only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pairing/trust/TrustStore.h"

namespace velkora {

class PinnedPeerList {
public:
    explicit PinnedPeerList(const TrustStore& trust) : trust_(trust) {}

    // (peer, label), in the store's order.
    const std::vector<std::pair<std::string, std::string>>& peers();
    // Whether `peer` is pinned, from the same reading: a page asks it of every device in reach.
    bool contains(const std::string& peer);
    // The key pinned for `peer`: read from the keychain the first time it is asked after each pin the
    // store writes or forgets; none for a peer the list does not hold.
    std::optional<std::string> pin(const std::string& peer);

private:
    const TrustStore& trust_;
    std::optional<uint64_t> readAt_;  // the store's pin revision when the list was read
    std::vector<std::pair<std::string, std::string>> peers_;
    std::set<std::string> pinned_;  // the peers of `peers_`
    std::map<std::string, std::optional<std::string>> keys_;  // the keys asked for since `readAt_`
};

}  // namespace velkora
