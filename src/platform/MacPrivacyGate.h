#pragma once
// The computer's lock state as last reported, shared by every sender session and readable from any
// thread, with a counter of lock episodes (every change into a state other than unlocked is a new one).
#include <cstdint>
#include <mutex>

#include "platform/ScreenPrivacy.h"

namespace velkora {

class MacPrivacyGate {
public:
    explicit MacPrivacyGate(MacScreenPrivacy initial) : value_(initial) {}
    MacPrivacyGate(const MacPrivacyGate&) = delete;
    MacPrivacyGate& operator=(const MacPrivacyGate&) = delete;

    // The process-wide gate, created on first use from the system's current lock state.
    static MacPrivacyGate& shared();

    MacScreenPrivacy value() const;
    uint64_t episode() const;
    bool isUnlocked() const { return value() == MacScreenPrivacy::unlocked; }
    // Stores a new state; true when it changed.
    bool set(MacScreenPrivacy value);

private:
    mutable std::mutex mutex_;
    MacScreenPrivacy value_;
    uint64_t episode_ = 0;
};

}  // namespace velkora
