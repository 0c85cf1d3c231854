#pragma once
// Whether the computer's screen may be shown to a device: this login session on the console and
// unlocked, locked, switched out by another user, or not known. Shared by the sender sessions and the
// input path.
#include <memory>
#include <optional>
#include <string_view>

namespace velkora {

enum class ScreenPrivacy : uint8_t { unlocked, locked, switchedOut, unknown };

std::string_view rawValue(ScreenPrivacy privacy);

// Cursor positions and similar screen content may go to a device when unlocked, or when locked while the
// lock-screen stream runs.
bool allowsContent(ScreenPrivacy privacy, bool lockScreenLive);

// Whether a control message of this "type" may go to a device: everything while unlocked; otherwise
// every type but those that carry screen or file content. A message without a type is allowed.
bool controlTypeAllowed(std::optional<std::string_view> type, ScreenPrivacy privacy);

// Why the lock state cannot be read: no system bus answers, or the login manager there knows no session
// for this program.
enum class LockStateGap : uint8_t { systemBus, loginSession };

// "no system bus" or "no login session".
std::string_view describe(LockStateGap gap);

// A reading of the lock state and, when it reads unknown for a known cause, that cause.
struct ScreenPrivacyReading {
    ScreenPrivacy state = ScreenPrivacy::unknown;
    std::optional<LockStateGap> gap;
};

// Reads the lock state of this login session from the system now; callable from any thread.
class ScreenPrivacyReader {
public:
    virtual ~ScreenPrivacyReader() = default;
    virtual ScreenPrivacy current() = 0;
    // The state with the cause of an unknown one; readers that cannot tell give the state alone.
    virtual ScreenPrivacyReading read() { return {current(), std::nullopt}; }
};

// The system's reader (logind over the system bus).
std::unique_ptr<ScreenPrivacyReader> makeSystemScreenPrivacyReader();

}  // namespace velkora
