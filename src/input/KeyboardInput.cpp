/*
 * Turns key, modifier and text requests into events on the output sink, while tracking which keys
 * and modifiers the device holds. Requests that start input first ask the mapper, if there is one;
 * releases do not. Key events are wrapped by withModifiers, which adjusts the modifiers around
 * them and then restores the held state.
 */
#include "input/KeyboardInput.h"

namespace velkora {

// With Shift held and Control requested the result is both; with `exact` it is Control alone.
ModifierSet KeyboardInput::combined(ModifierSet modifiers, bool exact) const {
    if (exact) return modifiers;
    for (ControlModifier m : kControlModifiers)
        if (heldModifiers_.contains(m)) modifiers.insert(m);
    return modifiers;
}

// Sends only the difference from the held modifiers, then undoes it. With Shift held and only
// Control wanted, Control goes down and Shift up, the body runs, then both are reversed. `body`
// must not change heldModifiers_, or the second loop would undo something else.
template <class Body>
void KeyboardInput::withModifiers(ModifierSet wanted, Body body) {
    for (ControlModifier m : kControlModifiers) {
        if (wanted.contains(m) && !heldModifiers_.contains(m)) out_.key(linuxKeyCode(m), true);
        if (!wanted.contains(m) && heldModifiers_.contains(m)) out_.key(linuxKeyCode(m), false);
    }
    body();
    for (ControlModifier m : kControlModifiers) {
        if (wanted.contains(m) && !heldModifiers_.contains(m)) out_.key(linuxKeyCode(m), false);
        if (!wanted.contains(m) && heldModifiers_.contains(m)) out_.key(linuxKeyCode(m), true);
    }
}

bool KeyboardInput::targetTakesKeys() { return !mapper_ || mapper_->checkKeyboardTarget(); }

void KeyboardInput::pressKey(uint32_t code, ModifierSet modifiers, bool exact) {
    if (!targetTakesKeys()) return;
    withModifiers(combined(modifiers, exact), [&] {
        out_.key(code, true);
        out_.key(code, false);
    });
}

void KeyboardInput::keyDown(uint32_t code, ModifierSet modifiers, bool repeat, bool exact) {
    if (!targetTakesKeys()) return;
    auto held = heldKeys_.find(code);
    if (repeat) {
        if (held == heldKeys_.end()) return;
        withModifiers(held->second.value_or(combined(modifiers, exact)), [&] { out_.key(code, true); });
        return;
    }
    if (held != heldKeys_.end()) return;
    // An exact set is stored and reused for repeats and the release; nullopt means they are worked
    // out afresh from the modifiers at that time.
    heldKeys_.emplace(code, exact ? std::optional<ModifierSet>(modifiers) : std::nullopt);
    withModifiers(combined(modifiers, exact), [&] { out_.key(code, true); });
}

void KeyboardInput::keyUp(uint32_t code, ModifierSet modifiers, bool exact) {
    auto held = heldKeys_.find(code);
    if (held == heldKeys_.end()) return;
    // Copied before the erase, which invalidates `held`.
    const ModifierSet flags = held->second.value_or(combined(modifiers, exact));
    heldKeys_.erase(held);
    withModifiers(flags, [&] { out_.key(code, false); });
}

void KeyboardInput::setModifier(ControlModifier modifier, bool down) {
    if (down && !targetTakesKeys()) return;
    // A repeated down or up changes nothing in the set and sends nothing.
    if (down ? !heldModifiers_.insert(modifier) : !heldModifiers_.erase(modifier)) return;
    out_.key(linuxKeyCode(modifier), down);
}

void KeyboardInput::typeText(std::u16string_view units) {
    if (!targetTakesKeys()) return;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        char32_t character = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone
            // surrogate becomes U+FFFD below.
            character = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            character = 0xFFFD;
        }
        out_.typeCharacter(character);
    }
}

// Clears the records without sending any releases; a later keyUp for a forgotten key is ignored.
void KeyboardInput::forget() {
    heldKeys_.clear();
    heldModifiers_ = ModifierSet{};
}

}  // namespace velkora
