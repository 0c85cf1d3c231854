#pragma once
// Input-side payloads from the receiver to the Mac: "nativeAppGesture", the "exactModifiers" key of
// "keyboard", and "windowFrame" with its answer "windowFrameResult".
#include <cstdint>
#include <optional>
#include <set>

#include <nlohmann/json_fwd.hpp>

#include "wire/WireEnumerations.h"

namespace velkora {

struct NativeAppGesture {
    NativeAppGestureKind kind;
    NativeAppGesturePhase phase;
    double delta = 0;
    bool operator==(const NativeAppGesture&) const = default;
};
std::optional<NativeAppGesture> parseNativeAppGesture(const nlohmann::json& message);

// The gestures that began and have not ended in one session.
struct NativeAppGestureSessionState {
    std::set<NativeAppGestureKind> active;
    // Whether the event fits the gestures under way.
    bool apply(NativeAppGestureKind kind, NativeAppGesturePhase phase);
};

// True only when "exactModifiers" reads as the Boolean true.
bool parseExactModifiers(const nlohmann::json& keyboardMessage);

struct WindowFrameRequest {
    WindowFrameOp op;
    uint32_t window = 0;
    int64_t gen = 0;
    std::optional<int64_t> req;
    bool operator==(const WindowFrameRequest&) const = default;
};
// Does not look at "type".
std::optional<WindowFrameRequest> parseWindowFrameRequest(const nlohmann::json& message);

struct WindowFrameReply {
    WindowFrameOp op;
    uint32_t windowID = 0;
    std::optional<int64_t> req;
    WindowFrameResult result;
    bool restorable = false;

    // The reply to `request`: its "op", "window" and, when it had one, "req".
    static WindowFrameReply answering(const WindowFrameRequest& request, WindowFrameResult result, bool restorable);
    // {"type": "windowFrameResult", "op", "window", "result", "restorable"} plus "req" when present.
    nlohmann::ordered_json message() const;
    bool operator==(const WindowFrameReply&) const = default;
};
// Does not look at "type".
std::optional<WindowFrameReply> parseWindowFrameResult(const nlohmann::json& message);

}  // namespace velkora
