#pragma once
// Whether the live connection of a sender session is admitted: the admission gate (the receiver accepted,
// the owner approved, nobody refused) and the generations the transport and the verification reached.
// Read and written only under its lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velkora {

struct SessionAdmissionGate {
    bool receiverAccepted = false;
    bool receiverAskingUser = false;
    bool senderApproved = false;
    std::optional<std::string> refusal;  // the refusal's result text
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
