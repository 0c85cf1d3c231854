#include "settings/SettingsPages.h"

#include "settings/DisplaysPage.h"

namespace velkora {

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context) {
    if (category == SettingsCategory::displays && context.defaults && context.mirrorPicker)
        return displaysPage(context.controller, *context.defaults, *context.mirrorPicker, context.remoteFiles);
    // Pages not built yet show their title.
    return SettingsPage{title(category), {}};
}

}  // namespace velkora
