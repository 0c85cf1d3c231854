/*
 * Erases what the defaults hold for reaching one peer in one role: its remote hint, its automatic
 * endpoint entry and its wake hint, the last by rewriting all wake hints.
 */
#include "discovery/PeerReachabilityRecords.h"

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"

namespace velkora {

void removePeerReachability(UserDefaults& defaults, const std::string& peerID, bool receiverRole) {
    RemoteEndpointStore::removeHint(defaults, peerID, receiverRole);
    AutomaticRemoteEndpointStore(defaults, receiverRole).removeEntry(peerID);
    auto wake = WakeMetadata::loadHints(defaults, receiverRole);
    wake.erase(peerID);
    WakeMetadata::saveHints(defaults, wake, receiverRole);
}

}  // namespace velkora
