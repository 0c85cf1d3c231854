#pragma once
// The user's "reconnect by itself" setting on the receiver: read once from the user defaults (on when
// never stored), stored only when the user changes it, handed to the pipeline through the reconnect
// context, and, when turned off, ending a reconnect that is running. The key is
// "receiver.autoReconnectEnabled" in the separate receiver role, else "autoReconnectEnabled", which the
// sender role shares. Main actor.
#include <functional>
#include <memory>
#include <string>

#include "foundation/UserDefaults.h"
#include "receiver/reconnect/ReconnectContext.h"

namespace velkora {

class AutoReconnectPolicy {
public:
    static std::string defaultsKey(bool separateReceiverRole);

    // `cancelAutomaticRetry` ends a running automatic reconnect (the pipeline's; nothing when none).
    AutoReconnectPolicy(UserDefaults& defaults, bool separateReceiverRole, std::shared_ptr<ReconnectContext> context,
                        std::function<void()> cancelAutomaticRetry = {});

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

private:
    UserDefaults& defaults_;
    const std::string key_;
    std::shared_ptr<ReconnectContext> context_;
    std::function<void()> cancelAutomaticRetry_;
    bool enabled_;
};

}  // namespace velkora
