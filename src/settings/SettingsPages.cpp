#include "settings/SettingsPages.h"

namespace velkora {

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext&) {
    // Every page so far shows its title; each page's sections come with the page itself.
    return SettingsPage{title(category), {}};
}

}  // namespace velkora
