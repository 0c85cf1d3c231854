#include "diagnostics/StreamDiagnosticsSwitch.h"

#include "foundation/UserDefaults.h"

namespace velkora {

StreamDiagnosticsSwitch& StreamDiagnosticsSwitch::shared() {
    static StreamDiagnosticsSwitch instance(storedSetting(JsonDefaultsStore::standard()));
    return instance;
}

bool StreamDiagnosticsSwitch::storedSetting(const UserDefaults& defaults) {
    return defaults.boolean(kStreamDiagnosticsEnabledKey, false);
}

bool StreamDiagnosticsSwitch::isEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

uint64_t StreamDiagnosticsSwitch::enableEpoch() const {
    std::lock_guard guard(lock_);
    return enableEpoch_;
}

void StreamDiagnosticsSwitch::store(UserDefaults& defaults, bool enabled) {
    defaults.setBool(kStreamDiagnosticsEnabledKey, enabled);
    setEnabled(enabled);
}

void StreamDiagnosticsSwitch::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    if (enabled && !enabled_) ++enableEpoch_;
    enabled_ = enabled;
}

}  // namespace velkora
