#pragma once
// Whether this login session is the one in front on the console (another user's session may be); shared
// by the sender sessions and kept current by whoever watches the login manager.
#include <mutex>

namespace velkora {

class LoginSessionConsole {
public:
    explicit LoginSessionConsole(bool active) : active_(active) {}
    LoginSessionConsole(const LoginSessionConsole&) = delete;
    LoginSessionConsole& operator=(const LoginSessionConsole&) = delete;

    // The process-wide record, created on first use from the system's current state.
    static LoginSessionConsole& shared();

    bool isActive() const {
        std::lock_guard guard(mutex_);
        return active_;
    }
    void set(bool active) {
        std::lock_guard guard(mutex_);
        active_ = active;
    }

private:
    mutable std::mutex mutex_;
    bool active_;
};

}  // namespace velkora
