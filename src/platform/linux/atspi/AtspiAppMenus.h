#pragma once
// Programs' menus over the AT-SPI accessibility bus. The program is the bus's application with the
// process ID; its menu bar the first element of role menu bar in its tree. A menu's items are the
// children of its popup menu when the item holds one (as Qt publishes them), else its own children (as
// GTK does). The top level counts from 1: the first menu of the bar is index 1, so paths keep the place 0
// that other desktops give a system menu this one does not have. An item is pressed through its first
// action; its shortcut comes from that action's key binding.
// Thread contract: any thread; calls wait for the accessibility library's one lock.
#include "platform/desktop/AppMenus.h"
#include "platform/linux/atspi/AccessibilityBus.h"

namespace velkora {

class AtspiAppMenus final : public AppMenus {
public:
    explicit AtspiAppMenus(AccessibilityBusAddresses addresses) : addresses_(std::move(addresses)) {}

    bool accessible() override;
    std::optional<AppMenuLevel> read(int pid, const std::vector<int>& path) override;
    bool press(int pid, const std::vector<int>& path, const std::vector<std::string>& titles) override;

    // The shortcut a key binding names, in the short form menus show (control, alt, shift and super as
    // ⌃ ⌥ ⇧ ⌘, then the key upper-cased): bindings read "<Control><Shift>s" (with GTK's mnemonic and
    // path parts before the last ";") or "Ctrl+Shift+S". None without a key or for a key of more than 3
    // characters.
    static std::optional<std::string> shortcutFromKeyBinding(const std::string& binding);

private:
    AccessibilityBusAddresses addresses_;
};

}  // namespace velkora
