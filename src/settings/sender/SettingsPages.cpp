/*
 * Turns a category and the window's context into a page, built anew on each call, so a page shows
 * the state at that moment. Many parts of the context are optional pointers: where a page can't do
 * without one, its case breaks out of the switch and ends at the title-only page.
 * settingsPageAlert() is asked separately for the question to lay over the same category's page.
 * Row actions run after the build, so what they refer to must outlive the page.
 */
#include "settings/sender/SettingsPages.h"

#include "foundation/UptimeClock.h"
#include "settings/sender/ClipboardSettingsPage.h"
#include "devices/controller/SenderController.h"
#include "settings/receiver/DisplayRolePage.h"
#include "settings/sender/DevicesPage.h"
#include "settings/sender/DisplaysPage.h"
#include "settings/sender/InputSettingsPage.h"
#include "settings/sender/OverviewPage.h"
#include "settings/sender/RemoteAccessPage.h"
#include "settings/receiver/RunningReceiverPages.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/window/SettingsNavigationModel.h"
#include "settings/sender/StageManagerSettingsSection.h"
#include "settings/sender/StreamingSettingsPage.h"
#include "settings/sender/SystemSettingsPage.h"

namespace velkora {

std::optional<SettingsAlert> settingsPageAlert(SettingsCategory category, SettingsPageContext& context) {
    if (category == SettingsCategory::system && context.system.diagnostics) return context.system.diagnostics->alert();
    // The receiver's diagnostics go first, but only when they have an alert; otherwise the role
    // page below gets its turn.
    if (category == SettingsCategory::displayRole && context.receiverPages)
        if (auto failed = context.receiverPages->diagnostics().alert()) return failed;
    if (category == SettingsCategory::displayRole && context.displayRole) return context.displayRole->alert();
    if (category == SettingsCategory::system && context.system.stageManager) return context.system.stageManager->alert();
    return std::nullopt;
}

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context) {
    switch (category) {
        case SettingsCategory::displays:
            // Both parts are handed on as references, so both must exist. The approved folders go
            // on as a pointer, which may be null.
            if (context.defaults && context.mirrorPicker)
                return displaysPage(context.controller, *context.defaults, *context.mirrorPicker, context.remoteFiles,
                                    context.arrangeDisplays);
            break;
        // The Overview closes with the role section and its way to the role's page.
        case SettingsCategory::overview: {
            // Makes the action that leads to a given page. It holds the navigation model by
            // reference and the category by value, not the context or this helper, so it still
            // works after this function has returned as long as the model lives.
            auto open = [&navigation = context.navigation](SettingsCategory page) { return [&navigation, page] { navigation.navigate(page); }; };
            SettingsPage page = overviewPage(context.controller, OverviewPageParts{context.permissions, context.devicePairing,
                                                                                   open(SettingsCategory::displays),
                                                                                   open(SettingsCategory::devices),
                                                                                   open(SettingsCategory::system)});
            // Added after overviewPage() has filled the page, which keeps the role section last.
            if (context.displayRole) page.sections.push_back(context.displayRole->overviewSection(open(SettingsCategory::displayRole)));
            return page;
        }
        case SettingsCategory::devices:
            return devicesStackPage(context.controller, context.devicePairing, context.devicesState, context.clipboard);
        // The uptime is read once per build and handed over as a number, so it doesn't advance
        // until the page is built again.
        case SettingsCategory::streaming: return streamingSettingsPage(context.controller, UptimeClock().uptimeSeconds());
        case SettingsCategory::input: return inputSettingsPage(context.controller, context.permissions);
        case SettingsCategory::system:
            // Stage Manager's set-up guide goes over the page while it is open.
            if (context.system.stageManager)
                if (auto guide = context.system.stageManager->guidePage()) return std::move(*guide);
            // Reached when there is no Stage Manager section or its guide is closed; an open guide
            // has replaced the whole page by then.
            return systemSettingsPage(context.controller, context.permissions, context.copyText, context.system);
        case SettingsCategory::clipboard:
            if (context.clipboard) {
                // Copies of each session's id and name, so the page gets no hold on the sessions
                // themselves. Sessions that haven't authenticated are left out.
                std::vector<std::pair<std::string, std::string>> sessions;
                for (const auto& session : context.controller.sessions())
                    if (session && session->authenticated) sessions.emplace_back(session->id, session->name);
                return clipboardSettingsPage(*context.clipboard, sessions);
            }
            break;
        // This computer as a display: the role, its name and paired computers, then the receiver role's own
        // pages.
        case SettingsCategory::displayRole: {
            // Either part may be missing: the page then has the other's sections alone, or just
            // its title with neither.
            SettingsPage page{title(category), {}};
            if (context.displayRole) page.sections = context.displayRole->sections();
            if (context.receiverPages) {
                // Only the sections of the receiver's page are used, moved in behind the role's
                // own; its other fields are dropped with this local page.
                SettingsPage receiver = context.receiverPages->page(title(category));
                std::move(receiver.sections.begin(), receiver.sections.end(), std::back_inserter(page.sections));
            }
            return page;
        }
        case SettingsCategory::remoteAccess:
            if (context.remoteAccess) return context.remoteAccess->page(context.copyText);
            break;
        // Categories without a case of their own end here, and share the title-only page with
        // those whose parts were missing.
        default: break;
    }
    // A page not yet built shows its title.
    return SettingsPage{title(category), {}};
}

}  // namespace velkora
