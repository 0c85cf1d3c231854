#pragma once
// Whether the live connection of a sender session is admitted: the admission gate (the receiver accepted,
// the owner approved, nobody refused) and the generations the transport and the verification reached.
// Read and written only under its lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "wire/SessionInvitation.h"

namespace velkora {

struct SessionAdmissionGate {
    bool receiverAccepted = false;
    bool receiverAskingUser = false;
    bool senderApproved = false;
    std::optional<SessionInvitationResult> refusal;
};

enum class HelloVerification : uint8_t {
    keyMismatch = 1,       // the presented and the pinned key are not both there and equal
    identityMismatch = 2,  // no "id", or another peer's
    created = 3,           // verified for the first time; the gate was created
    refreshed = 4,         // verified for this generation; an existing gate was refreshed
    repeated = 5,          // already verified for this generation
    staleGeneration = 6,   // the connection moved on
};

struct SenderSessionAuthorizationState {
    std::optional<SessionAdmissionGate> gate;
    std::optional<bool> earlySenderDecision;
    std::optional<uint64_t> transportGeneration;
    std::optional<uint64_t> verifiedGeneration;
    std::optional<uint64_t> inputGrantGeneration;
    std::optional<uint64_t> announcedAdmissionGeneration;
    bool everAdmitted = false;

    // Admitted: the gate accepted and approved without a refusal, for one verified transport generation.
    bool isAdmitted() const {
        return gate && gate->receiverAccepted && gate->senderApproved && !gate->refusal && transportGeneration &&
               verifiedGeneration && *transportGeneration == *verifiedGeneration;
    }
    bool isAdmittedFor(uint64_t generation) const { return isAdmitted() && *transportGeneration == generation; }

    // The verdict on a hello's identity for connection `generation`: its "id" against the dialled peer,
    // the key the peer presented against the pinned one. A first verification creates the gate (a device
    // of protocol 20 or less counts as accepting; the owner's early decision or the absence of a needed
    // approval gives the approval); a later one refreshes it without touching a refusal or the approval.
    HelloVerification verifyHello(uint64_t generation, const std::string& peerID, const std::optional<std::string>& helloID,
                                  const std::optional<std::string>& presentedKey,
                                  const std::optional<std::string>& pinnedKey, bool protocolAbove20,
                                  bool needsSenderApproval);
    // The device's answer for `generation`; false (nothing changed) unless the gate exists and the
    // generation is both the transport and the verified one. A refusal stays.
    bool applyInviteResponse(SessionInvitationResult result, uint64_t generation);
    // The owner's decision: before any gate it is kept as the early decision (an earlier refusal stays);
    // with a gate an approval sets `senderApproved` unless refused, a refusal becomes "declined".
    void applySenderDecision(bool approved);
    // The verified generation, once, when it is admitted and not yet announced; `first` is whether this
    // is the first admission of the session.
    struct Announcement {
        uint64_t generation;
        bool first;
    };
    std::optional<Announcement> takeAdmissionAnnouncement();
};

class SenderSessionAuthorization {
public:
    template <class F>
    auto with(F&& body) {
        std::lock_guard guard(lock_);
        return body(state_);
    }
    SenderSessionAuthorizationState snapshot() const {
        std::lock_guard guard(lock_);
        return state_;
    }
    bool isAdmitted() const {
        std::lock_guard guard(lock_);
        return state_.isAdmitted();
    }

private:
    mutable std::mutex lock_;
    SenderSessionAuthorizationState state_;
};

}  // namespace velkora
