/*
 * Names the keys and modifiers of keyboard shortcuts, converts the four gesture commands to and
 * from JSON, and hashes them. One table of key names serves both the list of choices and the
 * lookup by usage, so the two agree. Writing and reading both nest the same way, from commands to
 * shortcut to modifier chord, and a failure at an inner level makes the outer levels return
 * nothing. The hashes are built from the same fields that the defaulted equality operators
 * compare.
 */
#include "wire/AppGestureCommands.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

// The order of insertion is the order of the choices: letters, digits, named keys, then function
// keys. Usages are not ascending across the groups, so a lookup has to search.
std::vector<std::pair<std::string, int64_t>> buildKeyNames() {
    std::vector<std::pair<std::string, int64_t>> names;
    // Usages 4 to 29 are consecutive, so 4 becomes "A" and 29 becomes "Z".
    for (int64_t usage = 4; usage <= 29; ++usage) names.emplace_back(std::string(1, char('A' + usage - 4)), usage);
    // "0" stands last because its usage follows that of "9": "1" is 30 and "0" is 39.
    const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int64_t i = 0; i < 10; ++i) names.emplace_back(digits[i], 30 + i);
    const std::pair<const char*, int64_t> named[] = {
        {"=", 46},     {"-", 45},      {"[", 47},   {"]", 48},      {"/", 56},      {"\\", 49},
        {",", 54},     {".", 55},      {";", 51},   {"'", 52},      {"Space", 44},  {"Return", 40},
        {"Tab", 43},   {"Escape", 41}, {"Delete", 42}, {"↑", 82},   {"↓", 81},      {"←", 80},
        {"→", 79}};
    for (const auto& [name, usage] : named) names.emplace_back(name, usage);
    // F1 is usage 58 and F12 is 69.
    for (int64_t f = 1; f <= 12; ++f) names.emplace_back("F" + std::to_string(f), f + 57);
    return names;
}

// The old seed is shifted into the sum, so the order in which values are folded in affects the
// result.
void combine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string_view symbol(ControlModifier modifier) {
    switch (modifier) {
        case ControlModifier::command: return "⌘";
        case ControlModifier::option: return "⌥";
        case ControlModifier::control: return "⌃";
        case ControlModifier::shift: return "⇧";
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // with switch warnings on can point out a new enumerator.
    return "";
}

// The set iterates in enumerator order, so a chord built by inserting shift and then command still
// gives "command+shift".
std::string ModifierChord::id() const {
    std::string text;
    for (auto modifier : modifiers) {
        if (!text.empty()) text += "+";
        text += rawValue(modifier);
    }
    return text;
}

std::string ModifierChord::symbols() const {
    std::string text;
    for (auto modifier : modifiers) text += symbol(modifier);
    return text;
}

const std::vector<std::pair<std::string, int64_t>>& KeyboardShortcut::keyChoices() {
    // Built on the first call and kept until the program ends, which is why references and views
    // into it stay valid.
    static const auto names = buildKeyNames();
    return names;
}

// The view points into the static list or at a literal, so it outlives the call.
std::string_view KeyboardShortcut::keyName(int64_t usage) {
    for (const auto& [name, code] : keyChoices())
        if (code == usage) return name;
    return "?";
}

std::string KeyboardShortcut::displayText() const { return modifiers.symbols() + std::string(keyName(usage)); }

const AppGestureCommands& AppGestureCommands::standard() {
    // The rows follow the field order: zoom in is "=", zoom out is "-", rotate left is "[" and
    // rotate right is "]", each with command held.
    static const AppGestureCommands commands{
        {46, {{ControlModifier::command}}, {}},
        {45, {{ControlModifier::command}}, {}},
        {47, {{ControlModifier::command}}, {}},
        {48, {{ControlModifier::command}}, {}},
    };
    return commands;
}

std::string_view title(AppGestureCommandKind kind) {
    switch (kind) {
        case AppGestureCommandKind::zoomIn: return "Zoom In";
        case AppGestureCommandKind::zoomOut: return "Zoom Out";
        case AppGestureCommandKind::rotateLeft: return "Rotate Left";
        case AppGestureCommandKind::rotateRight: return "Rotate Right";
    }
    return "";
}

nlohmann::ordered_json toJSON(const ModifierChord& chord) {
    // Starting from an explicit array makes an empty chord write [] instead of null, which the
    // reader would refuse.
    nlohmann::ordered_json modifiers = nlohmann::ordered_json::array();
    for (auto modifier : chord.modifiers) modifiers.push_back(rawValue(modifier));
    nlohmann::ordered_json object;
    object["modifiers"] = std::move(modifiers);
    return object;
}

nlohmann::ordered_json toJSON(const KeyboardShortcut& shortcut) {
    nlohmann::ordered_json object;
    object["usage"] = shortcut.usage;
    // The chord is an object of its own, so command with "=" becomes
    // {"usage":46,"modifiers":{"modifiers":["command"]}}.
    object["modifiers"] = toJSON(shortcut.modifiers);
    if (!shortcut.additionalUsages.empty()) object["additionalUsages"] = shortcut.additionalUsages;
    return object;
}

nlohmann::ordered_json toJSON(const AppGestureCommands& commands) {
    // These keys must equal the raw names of AppGestureCommandKind, by which the reader looks them
    // up.
    nlohmann::ordered_json object;
    object["zoomIn"] = toJSON(commands.zoomIn);
    object["zoomOut"] = toJSON(commands.zoomOut);
    object["rotateLeft"] = toJSON(commands.rotateLeft);
    object["rotateRight"] = toJSON(commands.rotateRight);
    return object;
}

std::optional<ModifierChord> modifierChordFromJSON(const nlohmann::json& value) {
    const auto* list = wire::member(value, "modifiers");
    if (!list || !list->is_array()) return std::nullopt;
    ModifierChord chord;
    for (const auto& item : *list) {
        if (!item.is_string()) return std::nullopt;
        auto modifier = enumFromRaw<ControlModifier>(item.get_ref<const std::string&>());
        // One unknown name fails the chord; dropping it would yield a different shortcut. Repeated
        // names merge in the set, and an empty list is a valid chord.
        if (!modifier) return std::nullopt;
        chord.modifiers.insert(*modifier);
    }
    return chord;
}

std::optional<KeyboardShortcut> keyboardShortcutFromJSON(const nlohmann::json& value) {
    auto usage = wire::readInteger(value, "usage");
    const auto* modifiersValue = wire::member(value, "modifiers");
    if (!usage || !modifiersValue) return std::nullopt;
    auto modifiers = modifierChordFromJSON(*modifiersValue);
    if (!modifiers) return std::nullopt;
    KeyboardShortcut shortcut{*usage, std::move(*modifiers), {}};
    // A missing or null list means no additional keys, but any other value that is not an array
    // fails the shortcut.
    if (const auto* additional = wire::member(value, "additionalUsages"); additional && !additional->is_null()) {
        if (!additional->is_array()) return std::nullopt;
        for (const auto& item : *additional) {
            auto extra = wire::integerValue(item);
            if (!extra) return std::nullopt;
            shortcut.additionalUsages.push_back(*extra);
        }
    }
    return shortcut;
}

std::optional<AppGestureCommands> appGestureCommandsFromJSON(const nlohmann::json& value) {
    std::optional<KeyboardShortcut> shortcuts[4];
    for (auto kind : allCases<AppGestureCommandKind>()) {
        const auto* item = wire::member(value, rawValue(kind));
        if (!item) return std::nullopt;
        shortcuts[static_cast<size_t>(kind)] = keyboardShortcutFromJSON(*item);
        if (!shortcuts[static_cast<size_t>(kind)]) return std::nullopt;
    }
    // Slots are filled by enumerator value and read here by position, so the enumerators and the
    // struct's fields must keep the same order.
    return AppGestureCommands{*shortcuts[0], *shortcuts[1], *shortcuts[2], *shortcuts[3]};
}

}  // namespace velkora

size_t std::hash<velkora::KeyboardShortcut>::operator()(const velkora::KeyboardShortcut& shortcut) const noexcept {
    size_t seed = std::hash<int64_t>{}(shortcut.usage);
    size_t modifierBits = 0;  // independent of order
    // Each modifier sets its own bit: command is bit 0 and shift is bit 3, so both together give
    // 9.
    for (auto modifier : shortcut.modifiers.modifiers) modifierBits |= size_t{1} << static_cast<size_t>(modifier);
    velkora::combine(seed, modifierBits);
    velkora::combine(seed, shortcut.additionalUsages.size());
    // Order counts here, as it does when the vectors are compared for equality.
    for (auto usage : shortcut.additionalUsages) velkora::combine(seed, std::hash<int64_t>{}(usage));
    return seed;
}

size_t std::hash<velkora::AppGestureCommands>::operator()(const velkora::AppGestureCommands& commands) const noexcept {
    std::hash<velkora::KeyboardShortcut> hash;
    size_t seed = hash(commands.zoomIn);
    // Folding in a fixed order lets two commands that trade shortcuts affect the hash.
    for (const auto* shortcut : {&commands.zoomOut, &commands.rotateLeft, &commands.rotateRight})
        velkora::combine(seed, hash(*shortcut));
    return seed;
}
