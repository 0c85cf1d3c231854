#include "input/ControlModifiers.h"

#include <linux/input-event-codes.h>

#include <nlohmann/json.hpp>

namespace velkora {

uint32_t linuxKeyCode(ControlModifier modifier) {
    switch (modifier) {
        case ControlModifier::shift: return KEY_LEFTSHIFT;
        case ControlModifier::control: return KEY_LEFTCTRL;
        case ControlModifier::option: return KEY_LEFTALT;
        case ControlModifier::command: return KEY_LEFTMETA;
    }
    return KEY_LEFTSHIFT;
}

ModifierSet modifierSetFromNames(const nlohmann::json& names) {
    ModifierSet set;
    if (!names.is_array()) return set;
    for (const auto& name : names) {
        if (!name.is_string()) return ModifierSet{};
        if (auto modifier = enumFromRaw<ControlModifier>(name.get_ref<const std::string&>())) set.insert(*modifier);
    }
    return set;
}

}  // namespace velkora
