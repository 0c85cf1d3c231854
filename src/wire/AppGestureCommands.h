#pragma once
// The keyboard shortcuts that a receiver's pinch and rotate gestures send to the Mac's front
// application, shared by both roles in the hello, in "receiverUI" and on the device page.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

enum class ControlModifier { command, option, control, shift };
template <>
struct WireEnumTraits<ControlModifier> {
    static constexpr std::array<std::string_view, 4> raw{"command", "option", "control", "shift"};
};
std::string_view symbol(ControlModifier modifier);  // "⌘", "⌥", "⌃", "⇧"

struct ModifierChord {
    std::set<ControlModifier> modifiers;  // ordered by case order, the canonical text order

    // Raw values in case order joined by "+"; "" for no modifiers.
    std::string id() const;
    // Symbols in case order, no separator.
    std::string symbols() const;
    bool operator==(const ModifierChord&) const = default;
};

struct KeyboardShortcut {
    int64_t usage = 0;  // HID keyboard usage (page 7) of the main key
    ModifierChord modifiers;
    std::vector<int64_t> additionalUsages;

    // The key's name, or "?" for a usage without one.
    static std::string_view keyName(int64_t usage);
    // The keys a command can be made of, (name, usage) in the order a picker lists them.
    static const std::vector<std::pair<std::string, int64_t>>& keyChoices();
    // As the device page shows it: modifier symbols, then the key's name (⌘= for the default zoom in).
    std::string displayText() const;
    bool operator==(const KeyboardShortcut&) const = default;
};

struct AppGestureCommands {
    KeyboardShortcut zoomIn;
    KeyboardShortcut zoomOut;
    KeyboardShortcut rotateLeft;
    KeyboardShortcut rotateRight;

    static const AppGestureCommands& standard();
    bool operator==(const AppGestureCommands&) const = default;
};

enum class AppGestureCommandKind { zoomIn, zoomOut, rotateLeft, rotateRight };
template <>
struct WireEnumTraits<AppGestureCommandKind> {
    static constexpr std::array<std::string_view, 4> raw{"zoomIn", "zoomOut", "rotateLeft", "rotateRight"};
};
std::string_view title(AppGestureCommandKind kind);  // "Zoom In", ...

// JSON form: keys are the field names; a shortcut writes "additionalUsages" only when it has some.
nlohmann::ordered_json toJSON(const ModifierChord& chord);
nlohmann::ordered_json toJSON(const KeyboardShortcut& shortcut);
nlohmann::ordered_json toJSON(const AppGestureCommands& commands);
std::optional<ModifierChord> modifierChordFromJSON(const nlohmann::json& value);
std::optional<KeyboardShortcut> keyboardShortcutFromJSON(const nlohmann::json& value);
// All four commands are required; one bad shortcut fails the whole record.
std::optional<AppGestureCommands> appGestureCommandsFromJSON(const nlohmann::json& value);

}  // namespace velkora

template <>
struct std::hash<velkora::KeyboardShortcut> {
    size_t operator()(const velkora::KeyboardShortcut& shortcut) const noexcept;
};
template <>
struct std::hash<velkora::AppGestureCommands> {
    size_t operator()(const velkora::AppGestureCommands& commands) const noexcept;
};
