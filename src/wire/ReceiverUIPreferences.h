#pragma once
// The "receiverUI" message: parts of a receiver's user interface that the Mac sets from its per-device
// settings. The receiver reports the same preferences, under the same keys, in its hello.
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "wire/AppGestureCommands.h"
#include "foundation/WireEnum.h"

namespace velkora {

// What a pinch or rotate gesture on the receiver drives.
enum class ReceiverGestureTarget { viewport, app, disabled };
template <>
struct WireEnumTraits<ReceiverGestureTarget> {
    static constexpr std::array<std::string_view, 3> raw{"viewport", "app", "disabled"};
};

// How the receiver's pointer drives the Mac.
enum class PointerInputMode { direct, trackpad };
template <>
struct WireEnumTraits<PointerInputMode> {
    static constexpr std::array<std::string_view, 2> raw{"direct", "trackpad"};
};

// Every field optional: an absent field keeps the receiver's current value.
struct ReceiverUIPreferenceUpdate {
    std::optional<bool> trayEnabled;
    std::optional<bool> keyboardButtonEnabled;
    std::optional<bool> functionTrayEnabled;
    std::optional<PointerInputMode> inputMode;
    std::optional<double> trackpadSensitivity;
    std::optional<bool> hapticsEnabled;
    std::optional<bool> avoidNotch;
    std::optional<ReceiverGestureTarget> pinchTarget;
    std::optional<ReceiverGestureTarget> rotateTarget;
    std::optional<bool> snapRotation;
    std::optional<AppGestureCommands> appGestureCommands;

    // None unless "type" is "receiverUI" and at least one field could be read; each unusable key only
    // leaves its own field absent.
    static std::optional<ReceiverUIPreferenceUpdate> decode(const nlohmann::json& message);
    // The "receiverUI" message with "type" and each present field, in field order.
    nlohmann::ordered_json message() const;
    bool operator==(const ReceiverUIPreferenceUpdate&) const = default;
};

}  // namespace velkora
