#pragma once
// The device's keyboard on this computer: keys by Linux key code with the modifiers they carry, modifier
// keys the device holds on their own, and typed text. A modifier a key carries is held down around that
// key only; with "exact" modifiers, held modifiers the key does not carry are let up around it.
// In Window mode a target mapper (the workspace engine) says whether a press, modifier or text may be
// typed now; releases always pass. Callers hold the injector's input lock and have checked that input
// is allowed.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "input/InputTargetMapper.h"
#include "input/ControlModifiers.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

class KeyboardInput {
public:
    explicit KeyboardInput(SyntheticEventSink& out) : out_(out) {}

    // The workspace engine in Window mode, none otherwise; it outlives its time here.
    void setTargetMapper(InputTargetMapper* mapper) { mapper_ = mapper; }

    // A key-down and key-up pair; leaves nothing held.
    void pressKey(uint32_t code, ModifierSet modifiers, bool exact);
    // A repeat only for a held key (with the modifiers it went down with); a key already held is not
    // pressed again.
    void keyDown(uint32_t code, ModifierSet modifiers, bool repeat, bool exact);
    // Nothing when the key is not held.
    void keyUp(uint32_t code, ModifierSet modifiers, bool exact);
    // Holds or lets go of a modifier on its own; nothing when it already is (or is not) held.
    void setModifier(ControlModifier modifier, bool down);
    // Types UTF-16 text one character at a time; an unpaired surrogate types U+FFFD.
    void typeText(std::u16string_view units);

    bool isHeld(uint32_t code) const { return heldKeys_.count(code) != 0; }
    // Forgets every held key and modifier; the caller has the stages behind release them.
    void forget();

private:
    bool targetTakesKeys();
    ModifierSet combined(ModifierSet modifiers, bool exact) const;
    // Posts `body`'s keys with exactly `wanted` held, then puts the device's own modifiers back.
    template <class Body>
    void withModifiers(ModifierSet wanted, Body body);

    SyntheticEventSink& out_;
    InputTargetMapper* mapper_ = nullptr;
    std::map<uint32_t, std::optional<ModifierSet>> heldKeys_;  // each with its exact modifiers, if any
    ModifierSet heldModifiers_;
};

}  // namespace velkora
