#pragma once
// Where the program shows itself: in the menu bar, in the dock (the task bar), or in both. Stored under
// "presentation" as its raw value; the only setting the program writes at start-up.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

class UserDefaults;

enum class AppPresentation { menuBar, dock, dockAndMenuBar };

inline constexpr std::array<AppPresentation, 3> allAppPresentations{
    AppPresentation::menuBar, AppPresentation::dock, AppPresentation::dockAndMenuBar};

std::string_view rawValue(AppPresentation presentation);
std::optional<AppPresentation> appPresentationFromRaw(std::string_view raw);
// What a person picks on this computer: the tray of its panel, its task bar, or both.
std::string title(AppPresentation presentation);
bool showsDockIcon(AppPresentation presentation);
bool showsMenuBarIcon(AppPresentation presentation);

// A previous run of the program left its marks in the settings (known receivers or install identifiers).
bool isReturningUser(const UserDefaults& defaults);

// The presentation to use at start: the stored one, or for a first start the returning-user test. Writes
// "presentation" only when it was absent (or not a text).
AppPresentation resolveStoredPresentation(UserDefaults& defaults);

// Whether the program shows a dock entry: regular while the presentation shows the dock icon or the
// receiver's video window is visible, accessory otherwise.
enum class ActivationPolicy { regular, accessory };
ActivationPolicy activationPolicyFor(AppPresentation presentation, bool displayWindowVisible);
std::string_view rawValue(ActivationPolicy policy);

}  // namespace velkora
