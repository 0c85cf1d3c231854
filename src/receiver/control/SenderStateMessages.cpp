/*
 * Turns the sender's JSON messages into typed values. Each parser first checks the message type,
 * then reads its fields through small helpers that treat a value of the wrong JSON type as
 * missing. A missing required field rejects the whole message with nullopt, while an optional one
 * falls back to a default or stays empty. The last function picks the settings footer from a
 * reported mode.
 */
#include "receiver/control/SenderStateMessages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "receiver/control/ReceivedJson.h"

namespace velkora {
namespace {

bool hasType(const nlohmann::json& message, std::string_view type) {
    if (!message.is_object()) return false;
    auto found = message.find("type");
    // The string check must come before get_ref, which throws on a value of another type.
    return found != message.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

// The pointer leads into the message, so it is valid only while the message lives unchanged. Null
// means missing or not a string.
const std::string* stringAt(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

using received::integerAt;

std::optional<bool> boolAt(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

using received::numberAt;

// Exact, case-sensitive match. The result is a copy, so it may outlive the message.
template <size_t N>
std::optional<std::string> oneOf(const std::string* text, const std::array<std::string_view, N>& allowed) {
    if (!text) return std::nullopt;
    for (auto value : allowed)
        if (*text == value) return *text;
    return std::nullopt;
}

ScreenPrivacy privacyFrom(const std::string& text) {
    for (auto state : {ScreenPrivacy::unlocked, ScreenPrivacy::locked, ScreenPrivacy::switchedOut})
        if (rawValue(state) == text) return state;
    // An unfamiliar state does not fail the message; it becomes unknown, which the receiver's
    // state keeps as not unlocked.
    return ScreenPrivacy::unknown;
}

LockScreenOffer offerFrom(const std::string* text) {
    using Kind = LockScreenOffer::Kind;
    if (!text || *text == "unavailable") return {};
    if (*text == "active") return {Kind::active, std::nullopt};
    if (*text == "available") return {Kind::available, std::nullopt};
    if (*text == "needsControl") return {Kind::needsControl, std::nullopt};
    if (*text == "needsFullDesktop") return {Kind::needsFullDesktop, std::nullopt};
    // An unfamiliar word is kept as the reason: "busy" gives unavailable with reason "busy", while
    // a missing value gives no reason.
    return {Kind::unavailable, *text};
}

}  // namespace

std::optional<StreamingProfileReport> parseStreamingProfileState(const nlohmann::json& message) {
    if (!hasType(message, "streamingProfileState")) return std::nullopt;
    auto profile = oneOf(stringAt(message, "profile"), std::array<std::string_view, 3>{"efficiency", "performance", "custom"});
    // Only the profile is required. An unlisted rate such as "fps45" just leaves customFrameRate
    // empty.
    if (!profile) return std::nullopt;
    StreamingProfileReport report;
    report.profile = *profile;
    report.mode = oneOf(stringAt(message, "mode"), std::array<std::string_view, 2>{"automatic", "custom"});
    report.customFrameRate = oneOf(stringAt(message, "customFrameRate"),
                                   std::array<std::string_view, 5>{"auto", "fps30", "fps60", "fps90", "fps120"});
    return report;
}

std::optional<SenderLockNotice> decodeSenderLockNotice(const nlohmann::json& message) {
    if (!hasType(message, "macLockState")) return std::nullopt;
    const std::string* state = stringAt(message, "state");
    // An empty state is refused here, since privacyFrom would turn it into unknown.
    if (!state || state->empty()) return std::nullopt;
    SenderLockNotice notice;
    notice.state = privacyFrom(*state);
    notice.remoteUnlock = boolAt(message, "remoteUnlock").value_or(false);
    notice.lockScreen = offerFrom(stringAt(message, "lockScreen"));
    // Without remote unlock, only an offer that carries a reason survives: "available" is dropped,
    // "busy" stays. This runs before the view is read, so a dropped active offer gets no view
    // number.
    if (!notice.remoteUnlock && !notice.lockScreen.reason) notice.lockScreen = {};
    if (notice.lockScreen.kind == LockScreenOffer::Kind::active)
        if (auto view = integerAt(message, "lockScreenView"); view && *view > 0) notice.lockScreenView = view;
    return notice;
}

std::optional<LockScreenInputRefusal> parseLockScreenInputRefused(const nlohmann::json& message) {
    if (!hasType(message, "lockScreenInputRefused")) return std::nullopt;
    auto count = integerAt(message, "count"), clicks = integerAt(message, "clicks");
    const std::string* reason = stringAt(message, "reason");
    // Zero counts and an empty reason are accepted; a negative or missing number rejects the
    // message.
    if (!count || !clicks || !reason || *count < 0 || *clicks < 0) return std::nullopt;
    return LockScreenInputRefusal{*count, *clicks, *reason};
}

std::optional<bool> parseSenderDisplaySleep(const nlohmann::json& message) {
    if (!hasType(message, "macDisplaySleep")) return std::nullopt;
    return boolAt(message, "asleep");
}

std::optional<SmartTouchProbeResult> parseSmartTouchProbeResult(const nlohmann::json& message) {
    if (!hasType(message, "smartTouchProbeResult")) return std::nullopt;
    auto id = integerAt(message, "id");
    if (!id) return std::nullopt;
    SmartTouchProbeResult result{*id, std::nullopt};
    // Scrolling wins when both flags are true. With neither, the result still returns with its id
    // and no target, so the probe counts as answered.
    if (boolAt(message, "scrollable").value_or(false)) result.target = SmartTouchTarget::scroll;
    else if (boolAt(message, "windowDrag").value_or(false)) result.target = SmartTouchTarget::windowDrag;
    return result;
}

std::optional<TextCaretReport> decodeTextCaret(const nlohmann::json& message) {
    if (!hasType(message, "textCaret")) return std::nullopt;
    TextCaretReport report;
    if (auto sequence = message.find("s"); sequence != message.end() && sequence->is_number()) {
        // Tested first because nlohmann also calls unsigned values integers, and one above
        // INT64_MAX would turn negative if read as signed. A sequence out of range is skipped
        // without rejecting the message.
        if (sequence->is_number_unsigned()) {
            if (sequence->get<uint64_t>() <= uint64_t(INT64_MAX)) report.sequence = int64_t(sequence->get<uint64_t>());
        } else if (sequence->is_number_integer()) {
            if (sequence->get<int64_t>() >= 0) report.sequence = sequence->get<int64_t>();
        } else if (const double value = sequence->get<double>();
                   std::isfinite(value) && value >= 0 && value < 9.2e18) {
            // The range check comes before the cast because converting a double that does not fit
            // is undefined. Fractions are cut off: 7.9 becomes 7.
            report.sequence = int64_t(value);
        }
    }
    auto shown = message.find("v");
    // A caret that is not shown still gives a report, with its sequence and no rectangle; nullopt
    // is left for messages that cannot be used.
    if (shown == message.end() || !shown->is_number() || shown->get<double>() != 1.0) return report;
    auto x = numberAt(message, "x"), y = numberAt(message, "y");
    if (!x || !y) return std::nullopt;
    // Missing sizes become 0 and others are limited to 0 through 1, so 1.4 becomes 1. The position
    // is passed on without this limit.
    auto side = [&](const char* key) { return std::clamp(numberAt(message, key).value_or(0.0), 0.0, 1.0); };
    report.caret = TextCaretRect{*x, *y, side("w"), side("h")};
    return report;
}

std::optional<std::string> receiverStreamingFooterText(const std::optional<std::string>& reportedMode) {
    if (reportedMode == "custom") return "These settings belong to the other computer and apply to every device connected to it.";
    if (reportedMode == "automatic")
        return "Streaming Mode is Automatic on the other computer. To choose a profile or priority here, switch it to "
               "Custom in Velkora on the other computer.";
    return std::nullopt;
}

}  // namespace velkora
