#pragma once
// The computer's lock state as last reported, shared by every sender session and readable from any
// thread, with a counter of lock episodes (every change into a state other than unlocked is a new one).
#include <cstdint>
#include <mutex>

#include "platform/session/ScreenPrivacy.h"

namespace velkora {

class PrivacyGate {
public:
    explicit PrivacyGate(ScreenPrivacy initial) : value_(initial) {}
    PrivacyGate(const PrivacyGate&) = delete;
    PrivacyGate& operator=(const PrivacyGate&) = delete;

    // The process-wide gate, created on first use from the system's current lock state.
    static PrivacyGate& shared();

    ScreenPrivacy value() const;
    uint64_t episode() const;
    bool isUnlocked() const { return value() == ScreenPrivacy::unlocked; }
    // Stores a new state; true when it changed.
    bool set(ScreenPrivacy value);

private:
    mutable std::mutex mutex_;
    ScreenPrivacy value_;
    uint64_t episode_ = 0;
};

}  // namespace velkora
