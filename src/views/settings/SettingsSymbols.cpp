/*
 * Turns a symbol name into an icon by finding the name in a fixed table and asking the desktop
 * style for the standard pixmap listed beside it.
 */
#include "views/settings/SettingsSymbols.h"

#include <QStyle>
#include <map>
#include <utility>

namespace velkora {

QIcon settingsSymbol(std::string_view name, const QStyle* style) {
    static constexpr std::pair<std::string_view, QStyle::StandardPixmap> kSymbols[] = {
        {"chevron.backward", QStyle::SP_ArrowBack},
        {"chevron.forward", QStyle::SP_ArrowForward},
        {"pause.fill", QStyle::SP_MediaPause},
        {"play.fill", QStyle::SP_MediaPlay},
        {"arrow.clockwise", QStyle::SP_BrowserReload},
        {"xmark.circle", QStyle::SP_DialogCloseButton},
        {"power", QStyle::SP_TitleBarCloseButton},
        {"square.dashed", QStyle::SP_FileDialogInfoView},
        {"display", QStyle::SP_ComputerIcon},
        {"antenna.radiowaves.left.and.right", QStyle::SP_DriveNetIcon},
        {"hand.tap", QStyle::SP_DialogYesButton},
        {"list.bullet.rectangle", QStyle::SP_FileDialogListView},
        {"doc.on.clipboard", QStyle::SP_FileIcon},
        {"network", QStyle::SP_DriveNetIcon},
        {"display.and.arrow.down", QStyle::SP_DesktopIcon},
        {"gearshape", QStyle::SP_FileDialogDetailedView},
        {"film", QStyle::SP_MediaPlay},
    };
    // Without a style there is nothing to draw with, and the standardIcon() call below needs one.
    if (!style) return {};
    // Drawn once per style: the sidebar asks again on every keystroke of a search.
    static std::map<std::pair<const QStyle*, QStyle::StandardPixmap>, QIcon> drawn;
    for (const auto& [symbol, pixmap] : kSymbols) {
        if (symbol != name) continue;
        // An icon already drawn is left alone; otherwise an empty one is added here and filled on
        // the next line. The key is the style and the pixmap, not the name, so "network" and
        // "antenna.radiowaves.left.and.right", which both map to SP_DriveNetIcon, share one entry.
        auto [at, made] = drawn.try_emplace({style, pixmap});
        if (made) at->second = style->standardIcon(pixmap);
        return at->second;
    }
    return {};
}

}  // namespace velkora
