/*
 * Keeps the switch in step with its stored setting: the shared instance starts from the saved
 * value, and a later change is saved first, then applied through setEnabled, which alone alters
 * flag and epoch after construction.
 */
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

bool StreamDiagnosticsSwitch::isEnabled() const { return enabled_.load(std::memory_order_acquire); }

uint64_t StreamDiagnosticsSwitch::enableEpoch() const { return enableEpoch_.load(std::memory_order_acquire); }

void StreamDiagnosticsSwitch::store(UserDefaults& defaults, bool enabled) {
    defaults.setBool(kStreamDiagnosticsEnabledKey, enabled);
    setEnabled(enabled);
}

void StreamDiagnosticsSwitch::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    // Calls of on, on, off, on to a fresh switch that began off leave the epoch at 2.
    if (enabled && !enabled_.load(std::memory_order_relaxed)) enableEpoch_.fetch_add(1, std::memory_order_release);
    enabled_.store(enabled, std::memory_order_release);
}

}  // namespace velkora
