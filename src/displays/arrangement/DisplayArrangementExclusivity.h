#pragma once
// Only one display-arrangement request may be in progress on the computer at a time, across all
// sessions: the service that holds this right is the only one that may ask the owner or move displays.
// One instance for the whole run, shared by every session. Thread-safe.
#include <mutex>

namespace velkora {

class DisplayArrangementExclusivity {
public:
    using Holder = const void*;  // compared by address only
    // True when nobody held the right, or `holder` already did; `holder` holds it afterwards.
    bool take(Holder holder) {
        std::lock_guard guard(lock_);
        if (holder_ && holder_ != holder) return false;
        holder_ = holder;
        return true;
    }
    // Gives the right back when `holder` holds it.
    void release(Holder holder) {
        std::lock_guard guard(lock_);
        if (holder_ == holder) holder_ = nullptr;
    }

private:
    std::mutex lock_;
    Holder holder_ = nullptr;
};

}  // namespace velkora
