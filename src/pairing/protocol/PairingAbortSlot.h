#pragma once
// The authenticated abort this side would send, prepared as soon as the keys exist so that the owner's
// cancel handler can send it without computing anything.
#include <mutex>
#include <optional>

#include "pairing/protocol/PairingMessages.h"

namespace velkora {

class PairingAbortSlot {
public:
    void store(PairingEnvelope abort) {
        std::lock_guard lock(mutex_);
        value_ = std::move(abort);
    }
    std::optional<PairingEnvelope> read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<PairingEnvelope> value_;
};

}  // namespace velkora
