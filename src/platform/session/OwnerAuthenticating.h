#pragma once
// Asking the person at this computer to prove they own the account (their own password through the
// desktop's authentication agent) before something security-relevant is accepted.
#include <functional>
#include <string>

namespace velkora {

enum class OwnerAuthenticationResult { granted, cancelled, failed };

class OwnerAuthenticating {
public:
    using Completion = std::function<void(OwnerAuthenticationResult)>;
    virtual ~OwnerAuthenticating() = default;

    // Asks the owner, showing `reason`; `done` runs exactly once, on any thread: granted, cancelled (the
    // user or the program cancelled) or failed (unavailable, refused or in error).
    virtual void authenticate(std::string reason, Completion done) = 0;
    // Ends a running authentication at once; its completion then reports cancelled or failed.
    virtual void cancel() = 0;
};

}  // namespace velkora
