#pragma once
// What the session forgets when a connection becomes the session connection: the admission (the accepted
// invitation and peer stay, so the same sender is admitted again without asking), the remote-endpoint
// exchange of the old connection, and the presentation generation, so late work of the old connection is
// recognised as stale. Receiver queue only.
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

struct ReceiverSessionAdmission {
    bool admitted = false;
    std::optional<std::string> acceptedInvitationID;
    std::optional<std::string> acceptedPeerID;
};

struct ReceiverConnectionReset {
    ReceiverSessionAdmission admission;
    bool senderTakesRemoteEndpoints = false;
    uint64_t remoteEndpointsConnection = 0;
    uint64_t presentationGeneration = 0;

    void resetForNewConnection() {
        admission.admitted = false;
        senderTakesRemoteEndpoints = false;
        ++remoteEndpointsConnection;
        ++presentationGeneration;
    }
};

}  // namespace velkora
