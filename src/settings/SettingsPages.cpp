#include "settings/SettingsPages.h"

#include "foundation/UptimeClock.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/DisplaysPage.h"
#include "settings/InputSettingsPage.h"
#include "settings/RunningReceiverPages.h"
#include "settings/StreamingSettingsPage.h"
#include "settings/SystemSettingsPage.h"

namespace velkora {

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context) {
    switch (category) {
        case SettingsCategory::displays:
            if (context.defaults && context.mirrorPicker)
                return displaysPage(context.controller, *context.defaults, *context.mirrorPicker, context.remoteFiles);
            break;
        case SettingsCategory::streaming: return streamingSettingsPage(context.controller, UptimeClock().uptimeSeconds());
        case SettingsCategory::input: return inputSettingsPage(context.controller, context.permissions);
        case SettingsCategory::system: return systemSettingsPage(context.controller, context.permissions, context.copyText, context.system);
        case SettingsCategory::clipboard:
            if (context.clipboard) return clipboardSettingsPage(*context.clipboard);
            break;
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
