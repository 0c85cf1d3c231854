#pragma once
// Reading the sender's state messages that only the receiver takes: its streaming profile, its lock
// notice, its refusals of lock-screen input, its display sleep, the answer to a smart-touch probe and the
// position of its text caret. Each reader answers none for a message it cannot use; nothing here logs.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/lock/LockScreenAdmission.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

// {"type":"streamingProfileState","profile":"efficiency"|"performance"|"custom"} with an optional "mode"
// ("automatic" or "custom") and "customFrameRate" ("auto", "fps30", "fps60", "fps90" or "fps120"); a
// mode or rate of another value counts as absent.
struct StreamingProfileReport {
    std::string profile;
    std::optional<std::string> mode;
    std::optional<std::string> customFrameRate;
    bool operator==(const StreamingProfileReport&) const = default;
};
std::optional<StreamingProfileReport> parseStreamingProfileState(const nlohmann::json& message);
// The footer of the receiver's streaming settings for the mode the sender reported; none without one.
std::optional<std::string> receiverStreamingFooterText(const std::optional<std::string>& reportedMode);

// {"type":"macLockState"}: "state" (required, not empty; a state this receiver does not know reads as
// unknown), "remoteUnlock", the lock-screen offer "lockScreen" and, for an active offer, its view.
// Unless "remoteUnlock" is true every offer but an unavailable one with a reason reads as unavailable.
struct SenderLockNotice {
    ScreenPrivacy state = ScreenPrivacy::unknown;
    bool remoteUnlock = false;
    LockScreenOffer lockScreen;
    std::optional<int64_t> lockScreenView;  // above 0
    bool operator==(const SenderLockNotice&) const = default;
};
std::optional<SenderLockNotice> decodeSenderLockNotice(const nlohmann::json& message);

// {"type":"lockScreenInputRefused","count":…,"clicks":…,"reason":…}: whole numbers of 0 or more and a text.
struct LockScreenInputRefusal {
    int64_t count = 0;
    int64_t clicks = 0;
    std::string reason;
    bool operator==(const LockScreenInputRefusal&) const = default;
};
std::optional<LockScreenInputRefusal> parseLockScreenInputRefused(const nlohmann::json& message);

// {"type":"macDisplaySleep","asleep":<Bool>}.
std::optional<bool> parseSenderDisplaySleep(const nlohmann::json& message);

// {"type":"smartTouchProbeResult","id":<Int>} with "scrollable" / "windowDrag": what a touch at the probed
// place would work (scrolling before window dragging; none for neither).
enum class SmartTouchTarget { scroll, windowDrag };
struct SmartTouchProbeResult {
    int64_t id = 0;
    std::optional<SmartTouchTarget> target;
    bool operator==(const SmartTouchProbeResult&) const = default;
};
std::optional<SmartTouchProbeResult> parseSmartTouchProbeResult(const nlohmann::json& message);

// {"type":"textCaret"}: "s" the sequence (none when missing or negative), "v" 1 for a shown caret at
// "x"/"y" (finite numbers, required then) of size "w"/"h" (0 when unusable, kept within 0...1).
struct TextCaretRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TextCaretRect&) const = default;
};
struct TextCaretReport {
    std::optional<int64_t> sequence;
    std::optional<TextCaretRect> caret;  // none: no caret shown
    bool operator==(const TextCaretReport&) const = default;
};
std::optional<TextCaretReport> decodeTextCaret(const nlohmann::json& message);

}  // namespace velkora
