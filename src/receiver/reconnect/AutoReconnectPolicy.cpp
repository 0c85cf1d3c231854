/*
 * Keeps one setting in step in three places: the cached member, the reconnect context and the user
 * defaults. The constructor copies the stored value into the context, and setEnabled carries later
 * changes to all three.
 */
#include "receiver/reconnect/AutoReconnectPolicy.h"

#include "foundation/Log.h"

namespace velkora {

std::string AutoReconnectPolicy::defaultsKey(bool separateReceiverRole) {
    return separateReceiverRole ? "receiver.autoReconnectEnabled" : "autoReconnectEnabled";
}

AutoReconnectPolicy::AutoReconnectPolicy(UserDefaults& defaults, bool separateReceiverRole,
                                         std::shared_ptr<ReconnectContext> context,
                                         std::function<void()> cancelAutomaticRetry)
    : defaults_(defaults), key_(defaultsKey(separateReceiverRole)), context_(std::move(context)),
      cancelAutomaticRetry_(std::move(cancelAutomaticRetry)), enabled_(defaults_.boolean(key_, true)) {
    context_->with([&](ReconnectSnapshot& snapshot) { snapshot.autoReconnectPreferenceEnabled = enabled_; });
}

void AutoReconnectPolicy::setEnabled(bool enabled) {
    // An unchanged value ends here, so a default that was never stored stays unstored and no
    // running retry is cancelled.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    context_->with([&](ReconnectSnapshot& snapshot) { snapshot.autoReconnectPreferenceEnabled = enabled; });
    defaults_.setBool(key_, enabled);
    log(std::string("reconnectPolicy: autoReconnect enabled=") + (enabled ? "true" : "false"));
    if (enabled) {
        log("reconnectPolicy: reenabled reevaluatingAvailability");
        return;
    }
    // The context already says disabled at this point, so a retry being ended finds the setting
    // off if it looks again.
    if (cancelAutomaticRetry_) cancelAutomaticRetry_();
}

}  // namespace velkora
