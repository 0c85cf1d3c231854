/*
 * Chooses the page builder for a category and hands it the parts of the context that page needs. A
 * category whose optional parts are absent breaks out of the switch and ends at the title-only
 * page, just as a category without a case does. Nothing is kept between calls, so a caller that
 * wants fresh values asks for the page again.
 */
#include "settings/SettingsPages.h"

#include "foundation/UptimeClock.h"
#include "settings/DevicesPage.h"
#include "settings/DisplaysPage.h"
#include "settings/InputSettingsPage.h"
#include "settings/OverviewPage.h"
#include "settings/RunningReceiverPages.h"
#include "settings/StreamingSettingsPage.h"
#include "settings/SystemSettingsPage.h"

namespace velkora {

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context) {
    switch (category) {
        case SettingsCategory::displays:
            // Both pointers are dereferenced in the call below, so one missing is enough to give
            // the title-only page.
            if (context.defaults && context.mirrorPicker)
                return displaysPage(context.controller, *context.defaults, *context.mirrorPicker, context.remoteFiles);
            break;
        case SettingsCategory::overview: {
            // The callback holds the navigation model by reference and the category by value. It
            // outlives `open` and this call, but must not outlive the model.
            auto open = [&navigation = context.navigation](SettingsCategory page) { return [&navigation, page] { navigation.navigate(page); }; };
            return overviewPage(context.controller, OverviewPageParts{context.permissions, context.devicePairing,
                                                                      open(SettingsCategory::displays),
                                                                      open(SettingsCategory::devices),
                                                                      open(SettingsCategory::system)});
        }
        case SettingsCategory::devices: return devicesPage(context.controller, context.devicePairing, context.devicesState);
        // The uptime is read once, as the page is built; the page gets a number, not a clock.
        case SettingsCategory::streaming: return streamingSettingsPage(context.controller, UptimeClock().uptimeSeconds());
        case SettingsCategory::input: return inputSettingsPage(context.controller, context.permissions);
        case SettingsCategory::system: return systemSettingsPage(context.controller, context.permissions, context.copyText, context.system);
        // This computer as a display: the receiver role's own pages.
        case SettingsCategory::displayRole:
            if (context.receiverPages) return context.receiverPages->page(title(category));
            break;
        default: break;
    }
    // A page not yet built shows its title.
    return SettingsPage{title(category), {}};
}

}  // namespace velkora
