/*
 * Adds the lock-screen fields to a message when its "type" is in a fixed list. The message is
 * taken by value and the changed copy returned.
 */
#include "receiver/control/LockScreenInputTag.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velkora {
namespace {

// A type missing here goes out untagged even while locked, so a new input type has to be added.
constexpr std::array<std::string_view, 14> kInputTypes{
    "touch", "pointer", "keyboard", "scroll", "pencil", "proximity", "gesture", "nativeAppGesture",
    "smartTouchProbe", "windowAction", "workspaceFocus", "menuPress", "appLaunch", "windowClose"};

bool isInputType(const nlohmann::ordered_json& message) {
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return false;
    const auto& text = type->get_ref<const std::string&>();
    for (auto input : kInputTypes)
        if (text == input) return true;
    return false;
}

}  // namespace

nlohmann::ordered_json LockScreenInputTag::tag(nlohmann::ordered_json message) const {
    if (!locked || !message.is_object() || !isInputType(message)) return message;
    message["lockScreen"] = true;
    // View 0 is left out: the message then gets just "lockScreen".
    if (view && *view > 0) message["lockScreenView"] = *view;
    return message;
}

}  // namespace velkora
