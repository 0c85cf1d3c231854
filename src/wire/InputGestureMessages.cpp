/*
 * Turns input-side JSON into typed values and window-frame answers back into JSON. A parser
 * returns nothing when a required key is unusable, while optional keys fall back to absent or
 * false. Gesture events, once parsed, can be run through the per-session state, which tells
 * whether they fit the gestures under way.
 */
#include "wire/InputGestureMessages.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

std::optional<uint32_t> readWindowNumber(const nlohmann::json& message) {
    auto window = wire::readInteger(message, "window");
    // Checked before the cast, which would otherwise wrap: 4294967295 is accepted, while
    // 4294967296 would become window 0.
    if (!window || *window < 0 || *window > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*window);
}

}  // namespace

std::optional<NativeAppGesture> parseNativeAppGesture(const nlohmann::json& message) {
    if (!wire::hasType(message, "nativeAppGesture")) return std::nullopt;
    auto kind = wire::readEnum<NativeAppGestureKind>(message, "kind");
    auto phase = wire::readEnum<NativeAppGesturePhase>(message, "phase");
    auto delta = wire::readDouble(message, "delta");
    // A NaN delta would also make a gesture compare unequal to itself.
    if (!kind || !phase || !delta || !std::isfinite(*delta)) return std::nullopt;
    return NativeAppGesture{*kind, *phase, *delta};
}

// Tracks each kind separately, so a pinch and another kind can overlap. For one kind, the sequence
// began, began, changed, ended, ended returns true, false, true, true, false; a refused event
// leaves the set as it was.
bool NativeAppGestureSessionState::apply(NativeAppGestureKind kind, NativeAppGesturePhase phase) {
    switch (phase) {
        case NativeAppGesturePhase::began: return active.insert(kind).second;
        case NativeAppGesturePhase::changed: return active.contains(kind);
        case NativeAppGesturePhase::ended:
        case NativeAppGesturePhase::cancelled: return active.erase(kind) > 0;
    }
    return false;
}

bool parseExactModifiers(const nlohmann::json& keyboardMessage) {
    return wire::readBoolean(keyboardMessage, "exactModifiers").value_or(false);
}

std::optional<WindowFrameRequest> parseWindowFrameRequest(const nlohmann::json& message) {
    auto op = wire::readEnum<WindowFrameOp>(message, "op");
    auto window = readWindowNumber(message);
    auto gen = wire::readInteger(message, "gen");
    if (!op || !window || !gen || *gen < 0) return std::nullopt;
    // "req" is left out of the check above: a request without a usable one is still valid, and its
    // reply then has none.
    return WindowFrameRequest{*op, *window, *gen, wire::readInteger(message, "req")};
}

WindowFrameReply WindowFrameReply::answering(const WindowFrameRequest& request, WindowFrameResult result,
                                             bool restorable) {
    // `gen` is not copied, as the reply has no field for it.
    return {request.op, request.window, request.req, result, restorable};
}

nlohmann::ordered_json WindowFrameReply::message() const {
    nlohmann::ordered_json message;
    message["type"] = "windowFrameResult";
    message["op"] = rawValue(op);
    message["window"] = windowID;
    message["result"] = rawValue(result);
    message["restorable"] = restorable;
    // Left out rather than written as null when the request had no number.
    if (req) message["req"] = *req;
    return message;
}

std::optional<WindowFrameReply> parseWindowFrameResult(const nlohmann::json& message) {
    auto op = wire::readEnum<WindowFrameOp>(message, "op");
    auto window = readWindowNumber(message);
    auto result = wire::readEnum<WindowFrameResult>(message, "result");
    if (!op || !window || !result) return std::nullopt;
    // A missing or unreadable "restorable" counts as false, so the sender of the result must state
    // it to have it taken as true.
    return WindowFrameReply{*op, *window, wire::readInteger(message, "req"), *result,
                            wire::readBoolean(message, "restorable").value_or(false)};
}

}  // namespace velkora
