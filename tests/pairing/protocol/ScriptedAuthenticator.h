#pragma once
// An owner authenticator whose answers the test gives: it keeps each request until the test answers it.
#include <string>
#include <vector>

#include "platform/session/OwnerAuthenticating.h"

namespace velkora::testing {

class ScriptedAuthenticator final : public OwnerAuthenticating {
public:
    void authenticate(std::string reason, Completion done) override {
        reasons.push_back(std::move(reason));
        pending = std::move(done);
    }
    // Like the real one: a cancelled authentication still answers, as cancelled.
    void cancel() override {
        ++cancels;
        answer(OwnerAuthenticationResult::cancelled);
    }
    void answer(OwnerAuthenticationResult result) {
        if (auto done = std::move(pending)) {
            pending = nullptr;
            done(result);
        }
    }

    std::vector<std::string> reasons;
    Completion pending;
    int cancels = 0;
};

}  // namespace velkora::testing
