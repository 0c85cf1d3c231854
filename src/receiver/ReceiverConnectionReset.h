#pragma once
// What the session forgets when a connection becomes the session connection: the admission (the accepted
// invitation and peer stay, so the same sender is admitted again without asking), the remote-endpoint
// exchange of the old connection, and the presentation generation, so late work of the old connection is
// recognised as stale; also the video switch and caret sequence the sender reported on the old
// connection. Receiver queue only.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/StreamStateMessages.h"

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
    // The sender's last video switch and codec: a change resets what is shown.
    bool receivedVideoEnabled = true;
    StreamCodec receivedStreamCodec = StreamCodec::h264;  // kept across connections
    int64_t lastTextCaretSeq = 0;

    void resetForNewConnection() {
        receivedVideoEnabled = true;
        lastTextCaretSeq = 0;
        admission.admitted = false;
        senderTakesRemoteEndpoints = false;
        ++remoteEndpointsConnection;
        ++presentationGeneration;
    }
};

}  // namespace velkora
