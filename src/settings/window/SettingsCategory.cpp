/*
 * Maps each settings page to its stored name, visible title and symbol through one switch, which
 * all the lookups below read. Parsing searches the same data backwards, so the two directions
 * cannot drift apart.
 */
#include "settings/window/SettingsCategory.h"

namespace velkora {

namespace {

struct SettingsCategoryFacts {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

constexpr SettingsCategoryFacts factsOf(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::overview: return {"overview", "Overview", "square.dashed"};
        case SettingsCategory::displays: return {"displays", "Displays", "display"};
        case SettingsCategory::streaming: return {"streaming", "Streaming", "antenna.radiowaves.left.and.right"};
        case SettingsCategory::input: return {"input", "Input", "hand.tap"};
        case SettingsCategory::devices: return {"devices", "Devices", "list.bullet.rectangle"};
        case SettingsCategory::clipboard: return {"clipboard", "Clipboard", "doc.on.clipboard"};
        case SettingsCategory::remoteAccess: return {"remoteAccess", "Remote Access", "network"};
        case SettingsCategory::displayRole: return {"displayRole", "This Computer as a Display", "display.and.arrow.down"};
        case SettingsCategory::system: return {"system", "System", "gearshape"};
    }
    // Reached only for a value outside the enumerators; all three texts are then empty.
    return {};
}

}  // namespace

// The view points into a string literal, so it stays valid for the whole run.
std::string_view rawValue(SettingsCategory category) { return factsOf(category).raw; }

std::optional<SettingsCategory> settingsCategoryFromRaw(std::string_view raw) {
    // A page left out of `allSettingsCategories` could be written but not parsed back. Raw values
    // must differ, as the first match wins.
    for (SettingsCategory category : allSettingsCategories)
        if (factsOf(category).raw == raw) return category;
    return std::nullopt;
}

std::string title(SettingsCategory category) { return std::string(factsOf(category).title); }

std::string_view systemImage(SettingsCategory category) { return factsOf(category).symbol; }

}  // namespace velkora
