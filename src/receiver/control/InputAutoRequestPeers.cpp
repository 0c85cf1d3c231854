/*
 * Reads the stored list into a set, adds or removes one peer and writes the whole list back.
 * Entries that are not strings are skipped, so the rewrite drops them, and duplicates collapse.
 */
#include "receiver/control/InputAutoRequestPeers.h"

#include <nlohmann/json.hpp>
#include <set>

#include "foundation/UserDefaults.h"

namespace velkora {

void updateInputAutoRequestPeers(UserDefaults& defaults, bool separateReceiverRole, const std::string& peerID, bool enabled) {
    const std::string key = separateReceiverRole ? "receiver.inputAutoRequestPeers.v1" : "inputAutoRequestPeers.v1";
    std::set<std::string> peers;
    if (auto stored = defaults.value(key); stored && stored->is_array())
        for (const auto& entry : *stored)
            if (entry.is_string()) peers.insert(entry.get<std::string>());
    if (enabled) peers.insert(peerID);
    else peers.erase(peerID);
    defaults.set(key, nlohmann::json(peers));  // a set iterates in ascending order
}

}  // namespace velkora
