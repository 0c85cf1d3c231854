/*
 * Turns a screen privacy state into the decision what may be sent, with one rule for live content
 * and one for control messages by type, and gives the enums their text forms.
 */
#include "platform/session/ScreenPrivacy.h"

#include <array>

namespace velkora {
namespace {

// Control messages that carry screen or file content.
constexpr std::array<std::string_view, 16> kLockWithheldMessageTypes = {
    "windowCatalog", "windowThumbnail", "appIcon", "workspaceState", "workspaceView", "workspaceBackdrop",
    "appCatalog", "displayThumbnail", "files", "menu", "menuResult", "appLaunchResult", "windowCloseResult",
    "clip", "textCaret", "trackpadLayoutState"};

}  // namespace

std::string_view rawValue(ScreenPrivacy privacy) {
    switch (privacy) {
    case ScreenPrivacy::unlocked: return "unlocked";
    case ScreenPrivacy::locked: return "locked";
    case ScreenPrivacy::switchedOut: return "switchedOut";
    case ScreenPrivacy::unknown: return "unknown";
    }
    return "unknown";
}

std::string_view describe(LockStateGap gap) {
    return gap == LockStateGap::systemBus ? "no system bus" : "no login session";
}

bool allowsContent(ScreenPrivacy privacy, bool lockScreenLive) {
    // switchedOut and unknown are refused even with lockScreenLive true, because that flag counts
    // only together with locked.
    return privacy == ScreenPrivacy::unlocked || (privacy == ScreenPrivacy::locked && lockScreenLive);
}

bool controlTypeAllowed(std::optional<std::string_view> type, ScreenPrivacy privacy) {
    if (privacy == ScreenPrivacy::unlocked || !type) return true;
    // A type missing from the table passes in every state, so a new message that carries screen or
    // file content has to be added there.
    for (auto withheld : kLockWithheldMessageTypes)
        if (*type == withheld) return false;
    return true;
}

}  // namespace velkora
