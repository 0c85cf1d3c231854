/*
 * Answers the session's state queries with constants and turns input messages and gestures into
 * plain strings, appended in the order they arrive, so a test compares text instead of message
 * objects. Control messages, key releases and modifier keys are dropped without a trace.
 */
#pragma once
// A connected sender for the window's tests: it records the input messages (keys, pointer) and the
// trackpad gestures it is sent.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/ReceiverInputController.h"

namespace velkora::testing {

class RecordedInputSession final : public ReceiverInputSession {
public:
    bool connected() const override { return true; }
    int senderProtocolVersion() const override { return 21; }
    bool displayRunning() const override { return true; }
    bool localInputSurfaceOpen() const override { return true; }
    void sendInputMessage(nlohmann::ordered_json message) override { inputs.push_back(message.dump()); }
    void sendControlMessage(nlohmann::ordered_json) override {}
    void sendKeyRelease(int, const std::vector<std::string>&) override {}
    void sendModifierKey(ControlModifier, bool) override {}
    void sendNativeAppGesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) override {
        char step[64];
        // A rotate of phase value 1 and delta 0.5 becomes "rotate 1 0.5000"; a kind other than
        // rotate is written as "magnify".
        std::snprintf(step, sizeof step, "%s %d %.4f", kind == NativeAppGestureKind::rotate ? "rotate" : "magnify",
                      int(phase), delta);
        gestures.emplace_back(step);
    }
    std::vector<std::string> inputs;
    std::vector<std::string> gestures;
};

}  // namespace velkora::testing
