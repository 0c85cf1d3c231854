#pragma once
// Lock-guarded Booleans that a running pairing attempt shares with other tasks.
#include <mutex>

namespace velkora {

// Lets the owner of a remote pairing window withdraw the attempt that is running in it. Once invalid,
// it stays invalid; every attempt gets a new instance.
class PairingAttemptValidity {
public:
    bool isValid() const {
        std::lock_guard lock(mutex_);
        return valid_;
    }
    void invalidate() {
        std::lock_guard lock(mutex_);
        valid_ = false;
    }

private:
    mutable std::mutex mutex_;
    bool valid_ = true;
};

// A Boolean that is only ever set.
class PairingFlag {
public:
    void set() {
        std::lock_guard lock(mutex_);
        value_ = true;
    }
    bool value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

}  // namespace velkora
