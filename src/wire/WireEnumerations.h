#pragma once
// Results and states that the two roles exchange as strings; the raw value is exactly what goes into
// the JSON message.
#include <string_view>

#include "foundation/WireEnum.h"

namespace velkora {

enum class ReceiverDisplayMode { mirror, extend };
template <>
struct WireEnumTraits<ReceiverDisplayMode> {
    static constexpr std::array<std::string_view, 2> raw{"mirror", "extend"};
};
// "Mirror" or "Extend", for the receiver's settings pages.
std::string_view localizedTitle(ReceiverDisplayMode mode);

enum class SessionInputWireState { off, requesting, allowed, notAllowed, requestsDisabled };
template <>
struct WireEnumTraits<SessionInputWireState> {
    static constexpr std::array<std::string_view, 5> raw{"off", "requesting", "allowed", "notAllowed",
                                                         "requestsDisabled"};
};

enum class DisplayArrangeState { awaitingHostConfirm, applied, kept, reverted, denied, failed };
template <>
struct WireEnumTraits<DisplayArrangeState> {
    static constexpr std::array<std::string_view, 6> raw{"awaitingMacConfirm", "applied", "kept",
                                                         "reverted",           "denied",  "failed"};
};

enum class LockHostResult { locked, control, accessibility, failed };
template <>
struct WireEnumTraits<LockHostResult> {
    static constexpr std::array<std::string_view, 4> raw{"locked", "control", "accessibility", "failed"};
};
// Locked and failed end the attempt; control and accessibility can still be resolved.
constexpr bool isFinal(LockHostResult result) {
    return result == LockHostResult::locked || result == LockHostResult::failed;
}

enum class WindowCloseResult { closed, saveDialog, stillOpen, stale, control, accessibility, noButton, ambiguous };
template <>
struct WireEnumTraits<WindowCloseResult> {
    static constexpr std::array<std::string_view, 8> raw{"closed",  "saveDialog",    "stillOpen", "stale",
                                                         "control", "accessibility", "noButton",  "ambiguous"};
};

enum class WindowFrameOp { fill, restore };
template <>
struct WireEnumTraits<WindowFrameOp> {
    static constexpr std::array<std::string_view, 2> raw{"fill", "restore"};
};

enum class WindowFrameResult {
    filled,
    limited,
    alreadyFilled,
    restored,
    nothingToRestore,
    changed,
    displayChanged,
    stale,
    ambiguous,
    notResizable,
    fullScreen,
    offscreen,
    stageStrip,
    missionControl,
    privacyShield,
    control,
    accessibility,
    failed,
};
template <>
struct WireEnumTraits<WindowFrameResult> {
    static constexpr std::array<std::string_view, 18> raw{
        "filled",       "limited",    "alreadyFilled", "restored",  "nothingToRestore", "changed",
        "displayChanged", "stale",    "ambiguous",     "notResizable", "fullScreen",    "offscreen",
        "stageStrip",   "missionControl", "privacyShield", "control", "accessibility",  "failed"};
};
// The first four values: the window has the frame that was asked for.
constexpr bool succeeded(WindowFrameResult result) {
    return result == WindowFrameResult::filled || result == WindowFrameResult::limited ||
           result == WindowFrameResult::alreadyFilled || result == WindowFrameResult::restored;
}

enum class NativeAppGestureKind { magnify, rotate };
template <>
struct WireEnumTraits<NativeAppGestureKind> {
    static constexpr std::array<std::string_view, 2> raw{"magnify", "rotate"};
};

enum class NativeAppGesturePhase { began, changed, ended, cancelled };
template <>
struct WireEnumTraits<NativeAppGesturePhase> {
    static constexpr std::array<std::string_view, 4> raw{"began", "changed", "ended", "cancelled"};
};

// What came of bringing a window from Stage Manager's side strip onto the current stage.
enum class StageStripResult { added, notInStrip, ambiguous, accessibility, failed };
template <>
struct WireEnumTraits<StageStripResult> {
    static constexpr std::array<std::string_view, 5> raw{"added", "notInStrip", "ambiguous", "accessibility", "failed"};
};

}  // namespace velkora
