/*
 * Turns the workspace model's present state into the messages, titles, sizes and menu requests the
 * chrome shows, and keeps nothing between calls. Most functions are chains of early returns, so
 * the order of the checks decides which text wins when several conditions hold. The last two
 * functions work as a pair: the chrome compares the key with the one it kept, and passes on a new
 * request only when they differ.
 */
#include "views/workspace/chrome/PaneStatusText.h"

#include <algorithm>

namespace velkora {

namespace {

// The top bit of an ID marks a source that is not a window, such as a display: 0x00000005 is a
// window, 0x80000005 is not.
bool isWindow(uint32_t windowID) { return (windowID & 0x80000000u) == 0; }

}  // namespace

std::optional<std::string> paneStatusMessage(const WorkspaceChromeSource& model, const std::string& tileID, const WorkspaceTile& tile) {
    const auto entry = model.remoteTile(tileID);
    const auto& source = tile.source;
    // Comes first so that a live picture of this very window outranks the missing and rejected
    // marks below. The IDs must match: an entry for another window does not silence those
    // messages.
    if (entry && entry->status == RemoteTileStatus::live && source && entry->windowID == source->windowID) return std::nullopt;
    const bool missing = model.missing().contains(tileID);
    // Must precede the general missing check, which would otherwise ask for a window where a
    // display was shown.
    if (source && !isWindow(source->windowID) && missing) return "This display isn't connected to the other computer now";
    // From here on `source` holds a value, which the lines below rely on when they read its window
    // ID.
    if (!source) return tile.emptied ? "This pane\u2019s window was closed on the other computer." : "Choose a window for this tile";
    // A window the other computer's owner stopped sharing is listed no more, but its pane says what it was.
    if (entry && entry->noLongerShared && entry->windowID == source->windowID)
        return (entry->title.empty() ? std::string("This window") : entry->title) + " is no longer shared";
    if (missing) return "Choose a window for this tile";
    // Tested before the entry, so a rejected tile gets its message even when the model has no
    // entry for it.
    if (model.remote() && model.remote()->rejected.contains(tileID)) return "Click to choose a window for this tile";
    if (!entry) return std::nullopt;
    // Reads `entry` unchecked, so it must stay below the null return above.
    auto name = [&](const char* fallback) { return entry->app.empty() ? std::string(fallback) : entry->app; };
    switch (entry->status) {
    case RemoteTileStatus::live: return std::nullopt;
    case RemoteTileStatus::waiting: return "Waiting for " + name("the window") + "\u2026";
    case RemoteTileStatus::offscreen: return name("This window") + " is minimized or hidden on the other computer";
    case RemoteTileStatus::closed: return "Closed on the Other Computer. Click to choose another window.";
    case RemoteTileStatus::failed: return "The other computer stopped sending " + name("this window") + ". Click Retry.";
    case RemoteTileStatus::limit: return "Paused: too many windows at once";
    case RemoteTileStatus::paused:
        if (entry->inStageStrip)
            return name("This window") +
                   " is in Stage Manager's side strip, so the other computer pauses its picture. Show it on the other computer, "
                   "or turn Stage Manager off, to see it live.";
        return "The other computer paused " + name("This window") + "'s picture. It comes back when the window is shown on the other computer.";
    case RemoteTileStatus::retrying:
        return "Reconnecting to " + name("the window") + "\u2026 (try " + std::to_string(entry->attempt) + ")";
    }
    // Reached only by a status outside the listed ones; the switch has no default.
    return std::nullopt;
}

// A window's tab is named by its app, and by its own title only when another tab of the pane has
// the same app. With tabs of Editor, Editor and Notes, the first two show their window titles and
// the third shows "Notes".
std::string tabTitle(const WorkspaceChromeSource& model, const WorkspaceSource& source, const WorkspaceTile& tile, const std::string& tileID) {
    const auto item = model.sourceItem(source);
    if (!isWindow(source.windowID)) return item ? item->title : "Desktop";
    std::string name;
    if (item) name = item->app;
    else if (tile.source && source == *tile.source) {
        // The model's entry belongs to the tile, so it can name only the source the tile shows
        // now; other unlisted tabs become "Window".
        const auto entry = model.remoteTile(tileID);
        name = entry ? entry->app : "Window";
    } else name = "Window";
    std::vector<WorkspaceSource> tabs = tile.tabs;
    // A tile without a tab list counts as having one tab, its own source.
    if (tabs.empty() && tile.source) tabs.push_back(*tile.source);
    if (tabs.size() <= 1) return name.empty() ? "Window" : name;
    size_t sameApp = 0;
    for (const auto& tab : tabs) {
        const auto other = model.sourceItem(tab);
        // The tab being named is counted too when it is in the list, hence the test for more than
        // one below. A tab the model doesn't list counts as an empty name.
        sameApp += (other ? other->app : std::string()) == name;
    }
    if (sameApp > 1 && item && !item->title.empty()) return item->title;
    if (!name.empty()) return name;
    return item ? item->title : "Window";
}

std::string paneAccessibleName(const WorkspaceChromeSource& model, const WorkspaceTile& tile, const std::string& tileID) {
    return (tile.source ? tabTitle(model, *tile.source, tile, tileID) : std::string("Empty")) + " pane";
}

bool missionControlNoticeCompact(double paneWidth) { return paneWidth < 320; }

double missionControlNoticeMaxWidth(double paneWidth) {
    const bool compact = missionControlNoticeCompact(paneWidth);
    // A pane of 320 points gives 296, one of 319 is compact and gives 300, one of 200 gives 188;
    // below 152 the floor of 140 takes over.
    const double most = compact ? 300 : 380, less = compact ? -12 : -24;
    return std::max(140.0, std::min(most, paneWidth + less));
}

std::optional<std::string> stageManagerHelpText(const std::string& control) {
    if (control == "failed") return "The other computer didn't turn Stage Manager off. Try again, or turn it off on the other computer.";
    if (control == "setup")
        return "On the other computer, open Velkora Settings \u25B8 System \u25B8 Stage Manager and click Set Up Automatically.";
    return std::nullopt;
}

std::string appMenuErrorText(const std::string& reason) {
    if (reason == "accessibility") return "Turn on accessibility support on the other computer to use menus.";
    if (reason == "control") return "Menus need control of the other computer.";
    if (reason == "changed") return "That menu changed on the other computer. Try again.";
    // Every other reason, an empty one included, ends here.
    return "This app's menus aren't available.";
}

bool paneMenuBarFits(double paneWidth, bool collapsible) { return paneWidth >= (collapsible ? 68 : 120); }

double paneMenuPanelX(const QRectF& bounds, double titleX) {
    // The same numbers as `kPanelWidth` and `kPanelInset` of PaneAppMenuBar, written out again, so
    // they have to change together. In bounds from 0 to 1000, a title at 900 puts the panel at
    // 724.
    constexpr double kWidth = 270, kGap = 6;
    return std::min(bounds.right() - kWidth - kGap, std::max(titleX, bounds.left() + kGap));
}

// The panel starts 32 points under the bar's top and leaves 8 below it: with the bottom at 300 and
// the top at 100 it may be 160 tall.
double paneMenuPanelMaxHeight(const QRectF& bounds, double top) { return std::clamp(bounds.bottom() - (top + 32) - 8, 120.0, 460.0); }

std::optional<std::string> paneMenuLevelNote(bool loading, const std::optional<std::string>& error, bool hasItems) {
    if (loading) return std::nullopt;
    if (error) return appMenuErrorText(*error);
    if (!hasItems) return "No items";
    return std::nullopt;
}

}  // namespace velkora

namespace velkora {

// Filled step by step, so an early return still carries what is known: `allowed` is set even
// without a focused pane, and the tile even when it has no source.
FocusedPaneMenuRequest focusedPaneMenuRequest(const WorkspaceChromeSource& model, bool inputAllowed) {
    FocusedPaneMenuRequest request;
    request.tile = model.focusTileID();
    request.allowed = inputAllowed && model.windowMode();
    if (!request.tile) return request;
    auto tile = model.layout().tiles.find(*request.tile);
    if (tile == model.layout().tiles.end() || !tile->second.source) return request;
    const WorkspaceSource& source = *tile->second.source;
    if (isWindow(source.windowID)) request.bundleID = source.bundleID;
    if (const auto& catalog = model.catalog())
        for (const auto& window : catalog->windows)
            if (window.id == source.windowID) {
                // The app stays unset when the catalog is absent or doesn't list the window.
                request.app = window.app;
                break;
            }
    return request;
}

// Two windows of one app in the same pane give the same key, since it holds the bundle and not the
// window ID.
std::string focusedPaneMenuKey(const WorkspaceChromeSource& model, bool inputAllowed, bool menusAvailable) {
    const FocusedPaneMenuRequest request = focusedPaneMenuRequest(model, inputAllowed);
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return request.tile.value_or("") + "|" + request.bundleID.value_or("") + "|" + flag(inputAllowed) + "|" +
           flag(model.windowMode()) + "|" + flag(menusAvailable);
}

}  // namespace velkora
