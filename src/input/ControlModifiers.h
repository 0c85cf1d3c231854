#pragma once
// The modifier keys a device holds or attaches to a key. On this computer each is a key of its own that
// is held down around the key it modifies: "command" is the Super key and "option" the Alt key, the keys
// in those places on the device's keyboard.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "wire/AppGestureCommands.h"

namespace velkora {

// In the order releases go out.
inline constexpr ControlModifier kControlModifiers[] = {ControlModifier::shift, ControlModifier::control,
                                                       ControlModifier::option, ControlModifier::command};

uint32_t linuxKeyCode(ControlModifier modifier);

// A set of modifiers as bits.
class ModifierSet {
public:
    bool contains(ControlModifier m) const { return bits_ & bit(m); }
    bool insert(ControlModifier m) {  // whether it was new
        const bool added = !contains(m);
        bits_ = uint8_t(bits_ | bit(m));
        return added;
    }
    bool erase(ControlModifier m) {  // whether it was there
        const bool had = contains(m);
        bits_ = uint8_t(bits_ & ~bit(m));
        return had;
    }
    bool empty() const { return bits_ == 0; }
    bool operator==(const ModifierSet&) const = default;

private:
    static uint8_t bit(ControlModifier m) { return uint8_t(1u << unsigned(m)); }
    uint8_t bits_ = 0;
};

// The modifiers named in a key message's "modifiers": unknown names, "capsLock" (a lock, not a held key)
// and a value that is not an array of strings add nothing.
ModifierSet modifierSetFromNames(const nlohmann::json& names);

}  // namespace velkora
