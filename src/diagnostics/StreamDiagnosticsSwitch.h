#pragma once
// The one process-wide switch of stream diagnostics. While it is off every recorder's reports return at
// once; each off-to-on change raises the epoch, which tells recorders to open their window afresh.
// Every report reads it, so reads take no lock: changes are made under the lock, the epoch before the
// flag, and a reader that sees the flag on sees the epoch of that change.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace velkora {

class UserDefaults;

inline constexpr const char* kStreamDiagnosticsEnabledKey = "streamDiagnosticsEnabled";

class StreamDiagnosticsSwitch {
public:
    explicit StreamDiagnosticsSwitch(bool enabled = false) : enabled_(enabled) {}
    StreamDiagnosticsSwitch(const StreamDiagnosticsSwitch&) = delete;
    StreamDiagnosticsSwitch& operator=(const StreamDiagnosticsSwitch&) = delete;

    // The program's switch, made on first use from the stored setting (off when it is absent); the
    // setting is read only then.
    static StreamDiagnosticsSwitch& shared();
    // What the shared switch starts from.
    static bool storedSetting(const UserDefaults& defaults);

    bool isEnabled() const;
    uint64_t enableEpoch() const;
    // Turning on from off raises the epoch; anything else leaves it.
    void setEnabled(bool enabled);
    // The settings' toggle: stores the setting, then follows it.
    void store(UserDefaults& defaults, bool enabled);
    // A settings section shown: the switch follows the stored setting.
    void followStoredSetting(const UserDefaults& defaults) { setEnabled(storedSetting(defaults)); }

private:
    std::mutex lock_;  // serialises changes
    std::atomic<bool> enabled_;
    std::atomic<uint64_t> enableEpoch_{0};
};

}  // namespace velkora
