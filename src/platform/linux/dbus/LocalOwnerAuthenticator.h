#pragma once
// Owner authentication through polkit: the system's authentication agent asks the user for their own
// password (the "auth_self" default of our actions). Where no agent answers, authentication fails.
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Executor.h"
#include "platform/session/OwnerAuthenticating.h"

namespace velkora {

class LocalOwnerAuthenticator final : public OwnerAuthenticating,
                                      public std::enable_shared_from_this<LocalOwnerAuthenticator> {
public:
    // The polkit actions, trusting a device and removing the privacy shield's covers; their policy files
    // are installed by scripts/install-deps.sh from data/polkit/.
    static constexpr const char* kActionID = "org.velkora.pair-device";
    static constexpr const char* kPrivacyShieldActionID = "org.velkora.remove-privacy-shield";

    static std::shared_ptr<LocalOwnerAuthenticator> make(std::string actionID = kActionID);
    ~LocalOwnerAuthenticator() override;

    void authenticate(std::string reason, Completion done) override;
    void cancel() override;

    struct Check;

private:
    explicit LocalOwnerAuthenticator(std::string actionID);

    const std::string actionID_;
    SerialQueue queue_;
    std::mutex lock_;
    std::shared_ptr<Check> context_;  // the running check, if any
};

}  // namespace velkora
