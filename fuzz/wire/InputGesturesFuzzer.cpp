// Native gestures, keyboard flags and window-frame requests and replies from a peer.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "wire/InputGestureMessages.h"

// Every reader gets the same message, so each must also cope with one meant for another reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    // The state is new for each input, so at most one gesture is ever applied to it.
    NativeAppGestureSessionState state;
    if (auto gesture = parseNativeAppGesture(message)) (void)state.apply(gesture->kind, gesture->phase);
    (void)parseExactModifiers(message);
    if (auto request = parseWindowFrameRequest(message)) {
        auto reply = WindowFrameReply::answering(*request, WindowFrameResult::stale, false);
        // An empty result also differs from the reply, so a reply built for a parsed request has
        // to parse at all.
        if (parseWindowFrameResult(nlohmann::json::parse(reply.message().dump())) != reply) std::abort();
    }
    if (auto reply = parseWindowFrameResult(message)) {
        if (parseWindowFrameResult(nlohmann::json::parse(reply->message().dump())) != reply) std::abort();
    }
    return 0;
}
