#pragma once
// What the receiver's settings and window show of its session, in one record the session publishes on
// the main actor; and the update the user must make before this receiver and its sender work together.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/TrackpadLayout.h"
#include "platform/discovery/ServiceBrowser.h"
#include "receiver/control/ReceiverControlDispatcher.h"
#include "receiver/control/ReceiverSenderState.h"
#include "receiver/session/ReceiverSessionState.h"
#include "receiver/invitations/SessionInvitations.h"
#include "shell/ReceiverOwnershipLock.h"
#include "transport/policy/ConnectionRoute.h"

namespace velkora {

// An update the user must make before this receiver and the sender work together again.
struct PeerUpdateSignal {
    enum class Kind { updateReceiver, updateSender };
    Kind kind = Kind::updateReceiver;
    std::string message;
    std::string storeURL;  // for updateReceiver: the link the prompt opens
    bool operator==(const PeerUpdateSignal&) const = default;
};

// The receiver's status until it can be reached, and once it can while no computer is connected.
inline constexpr const char* kReceiverStartingStatus = "Starting…";
inline constexpr const char* kReceiverWaitingStatus = "Waiting for a computer";

// What the receiver's settings and window show; written on the main actor only.
struct StreamReceiverPublished {
    std::string status = kReceiverStartingStatus;
    bool connected = false;
    std::optional<ConnectionPathDescription> connectionPath;
    std::optional<std::string> authenticatedPeerID;
    std::vector<ReceiverPortFailure> portFailures;  // sorted by port
    ReceiverSessionState session;
    // The invitation the Display Request panel shows, and the sender whose own user must still approve.
    std::optional<PendingSessionApproval> pendingSessionApproval;
    std::optional<std::string> awaitingSenderApprovalName;
    std::optional<std::string> lastForgottenPeerID;
    bool audioEnabled = true;  // false for a sender too old to send audio
    std::vector<BrowsedService> discoveredSenders;  // senders nearby, in browse order
    // False while the system's discovery service that finds them is not running.
    bool discoveryServiceRunning = true;
    ReceiverSenderStateFields senderState;          // what the sender reports about itself
    std::optional<PeerUpdateSignal> peerSignal;
    std::optional<std::string> promoteInteractiveWakeResult;
    // The pictures' size once the session's video began; 0 × 0 before and after a session.
    VideoPixelSize videoSize;
    // What the live session's sender listed in its welcome; nothing once the session ends.
    SenderWelcomeFeatures senderFeatures;
    // The sender's displays and cursor for a receiver used as a trackpad.
    std::vector<TrackpadDisplayGeometry> trackpadDisplayGeometry;
    std::optional<TrackpadPoint> trackpadCursor;
    int64_t pairingSuccessCount = 0;  // pairings that succeeded, this receiver asking or answering
};

}  // namespace velkora
