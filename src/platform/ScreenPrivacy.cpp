#include "platform/ScreenPrivacy.h"

#include <array>

namespace velkora {
namespace {

// Control messages that carry screen or file content.
constexpr std::array<std::string_view, 16> kLockWithheldMessageTypes = {
    "windowCatalog", "windowThumbnail", "appIcon", "workspaceState", "workspaceView", "workspaceBackdrop",
    "appCatalog", "displayThumbnail", "files", "menu", "menuResult", "appLaunchResult", "windowCloseResult",
    "clip", "textCaret", "trackpadLayoutState"};

}  // namespace

std::string_view rawValue(MacScreenPrivacy privacy) {
    switch (privacy) {
    case MacScreenPrivacy::unlocked: return "unlocked";
    case MacScreenPrivacy::locked: return "locked";
    case MacScreenPrivacy::switchedOut: return "switchedOut";
    case MacScreenPrivacy::unknown: return "unknown";
    }
    return "unknown";
}

bool allowsContent(MacScreenPrivacy privacy, bool lockScreenLive) {
    return privacy == MacScreenPrivacy::unlocked || (privacy == MacScreenPrivacy::locked && lockScreenLive);
}

bool controlTypeAllowed(std::optional<std::string_view> type, MacScreenPrivacy privacy) {
    if (privacy == MacScreenPrivacy::unlocked || !type) return true;
    for (auto withheld : kLockWithheldMessageTypes)
        if (*type == withheld) return false;
    return true;
}

}  // namespace velkora
