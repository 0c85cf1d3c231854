#pragma once
// The device's input messages ("touch", "scroll", "pointer", "pencil", "smartTouchProbe", "proximity",
// "keyboard") after the control dispatcher's gates: their keys are read, the session is asked whether the
// input may go to this computer now, and the pointer, pen or keyboard of the session's injector acts on it.
// Every refusal is silent except a smart-touch probe with an integer "id", which is always answered.
// Runs on the session's queue.
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace velkora {

class InputIntakeHost;

class InputIntake {
public:
    explicit InputIntake(InputIntakeHost& host) : host_(host) {}

    // True when `type` is one of the input types (handled or dropped here).
    static bool handles(std::string_view type);
    void handle(std::string_view type, const nlohmann::json& message);

private:
    void touch(const nlohmann::json& message);
    void scroll(const nlohmann::json& message);
    void pointer(const nlohmann::json& message);
    void pointerAction(std::string_view action, const nlohmann::json& message, bool onDesktop);
    void pencil(const nlohmann::json& message);
    void smartTouchProbe(const nlohmann::json& message);
    void proximity(const nlohmann::json& message);
    void keyboard(const nlohmann::json& message);
    void keyboardAction(std::string_view action, const nlohmann::json& message);
    void sampleLatency(const nlohmann::json& message);

    InputIntakeHost& host_;
};

}  // namespace velkora
