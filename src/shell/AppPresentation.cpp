#include "shell/AppPresentation.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {
constexpr const char* kPresentationKey = "presentation";
// Keys whose presence marks an installation that has run before.
constexpr std::array<const char*, 2> kReturningUserKeys{"knownReceiverIdentifiers", "installIDByUDID"};
}  // namespace

std::string_view rawValue(AppPresentation presentation) {
    switch (presentation) {
        case AppPresentation::menuBar: return "menuBar";
        case AppPresentation::dock: return "dock";
        case AppPresentation::dockAndMenuBar: return "dockAndMenuBar";
    }
    return "menuBar";
}

std::optional<AppPresentation> appPresentationFromRaw(std::string_view raw) {
    for (auto p : allAppPresentations)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

std::string title(AppPresentation presentation) {
    switch (presentation) {
        case AppPresentation::menuBar: return "Tray";
        case AppPresentation::dock: return "Task Bar";
        case AppPresentation::dockAndMenuBar: return "Task Bar and Tray";
    }
    return "Tray";
}

bool showsDockIcon(AppPresentation presentation) { return presentation != AppPresentation::menuBar; }
bool showsMenuBarIcon(AppPresentation presentation) { return presentation != AppPresentation::dock; }

bool isReturningUser(const UserDefaults& defaults) {
    for (const char* key : kReturningUserKeys)
        if (defaults.value(key).has_value()) return true;
    return false;
}

AppPresentation resolveStoredPresentation(UserDefaults& defaults) {
    if (auto stored = defaults.value(kPresentationKey); stored && stored->is_string()) {
        const auto& text = stored->get_ref<const std::string&>();
        if (text == "dock") return AppPresentation::dock;
        if (text == "dockAndMenuBar") return AppPresentation::dockAndMenuBar;
        return AppPresentation::menuBar;  // "menuBar" and any text that names no case; not rewritten
    }
    AppPresentation result = isReturningUser(defaults) ? AppPresentation::menuBar : AppPresentation::dockAndMenuBar;
    defaults.setString(kPresentationKey, std::string(rawValue(result)));
    return result;
}

ActivationPolicy activationPolicyFor(AppPresentation presentation, bool displayWindowVisible) {
    return showsDockIcon(presentation) || displayWindowVisible ? ActivationPolicy::regular : ActivationPolicy::accessory;
}

std::string_view rawValue(ActivationPolicy policy) {
    return policy == ActivationPolicy::regular ? "regular" : "accessory";
}

}  // namespace velkora
