#pragma once
// Decides once whether a pairing attempt is committed or cancelled, so that a late cancel cannot undo a
// commit and a late commit cannot follow a cancel. Shared by the flow and the owner's cancel handler.
#include <mutex>

namespace velkora {

class PairingCommitGate {
public:
    enum class State { open, committed, cancelled };

    // Open → committed; false when the gate is no longer open.
    bool commit() {
        std::lock_guard lock(mutex_);
        if (state_ != State::open) return false;
        state_ = State::committed;
        return true;
    }
    // → cancelled unless committed; false when it was too late.
    bool cancel() {
        std::lock_guard lock(mutex_);
        if (state_ == State::committed) return false;
        state_ = State::cancelled;
        return true;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return state_ == State::cancelled;
    }

private:
    mutable std::mutex mutex_;
    State state_ = State::open;
};

}  // namespace velkora
