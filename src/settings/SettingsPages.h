#pragma once
// The page dispatch of the sender's settings window: the page of a category, built from what the pages
// observe. A page not yet built shows its title only.
#include "settings/SettingsCategory.h"
#include "settings/SettingsPage.h"

namespace velkora {

class SenderController;
class SettingsNavigationModel;

// What the pages are built from; the window lends it for the page's life.
struct SettingsPageContext {
    SenderController& controller;
    SettingsNavigationModel& navigation;
};

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context);

}  // namespace velkora
