#pragma once
// The pages of the sender's settings window, in sidebar order, with the title a person reads and the
// symbol of each. A page is stored and parsed by its raw value.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

enum class SettingsCategory { overview, displays, streaming, input, devices, clipboard, remoteAccess, displayRole, system };

inline constexpr std::array<SettingsCategory, 9> allSettingsCategories{
    SettingsCategory::overview, SettingsCategory::displays,     SettingsCategory::streaming,
    SettingsCategory::input,    SettingsCategory::devices,      SettingsCategory::clipboard,
    SettingsCategory::remoteAccess, SettingsCategory::displayRole, SettingsCategory::system};

// The receiver role's own settings window shows these, in its sidebar's order.
inline constexpr std::array<SettingsCategory, 6> receiverSettingsCategories{
    SettingsCategory::overview, SettingsCategory::displays,     SettingsCategory::streaming,
    SettingsCategory::devices,  SettingsCategory::remoteAccess, SettingsCategory::system};

std::string_view rawValue(SettingsCategory category);
// Exact, case-sensitive; any other text names no page.
std::optional<SettingsCategory> settingsCategoryFromRaw(std::string_view raw);
std::string title(SettingsCategory category);
std::string_view systemImage(SettingsCategory category);

}  // namespace velkora
