/*
 * Picks a screen for a panel, works out its top-left corner there and shows it in front.
 * placeSecurityPanel() gathers the screens with their displays, chooseSecurityPanelScreen() picks
 * one by index, and securityPanelOrigin() does the arithmetic. The last two use just their
 * arguments, so they can be run without real screens.
 */
#include "views/panels/SecurityPanelPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "views/panels/PanelInFront.h"

namespace velkora {

QPoint securityPanelOrigin(QSize size, const QRect& visible) {
    const double left = visible.x(), top = visible.y();
    const double width = visible.width(), height = visible.height();
    double x = left + width / 2.0 - size.width() / 2.0;
    x = std::max(std::min(x, left + width - size.width()), left);
    // In a free area of 1920 by 1040 at (0, 0), a panel of 400 by 260 lands at x 760 and y 260,
    // with 520 left below it.
    double y = top + (height - size.height()) / 3.0;
    // The lower bound is applied last, so a panel taller than the area starts at its top rather
    // than above it.
    y = std::max(std::min(y, top + height - size.height()), top);
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

std::optional<size_t> chooseSecurityPanelScreen(const std::vector<PanelScreen>& screens, QPoint pointer,
                                                const std::set<DisplayID>& excluded) {
    std::optional<size_t> first;
    for (size_t i = 0; i < screens.size(); ++i) {
        // A screen whose display is unknown counts as allowed, since there is no ID to look up in
        // `excluded`.
        if (screens[i].display && excluded.count(*screens[i].display)) continue;
        if (screens[i].frame.contains(pointer)) return i;
        if (!first) first = i;
    }
    if (first) return first;
    if (!screens.empty()) return 0;
    return std::nullopt;
}

void placeSecurityPanel(QWidget& panel, const std::set<DisplayID>& excluded, const ScreenDisplayResolver& resolve) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<PanelScreen> listed;
    for (QScreen* screen : screens)
        listed.push_back(PanelScreen{resolve ? resolve(*screen) : std::nullopt, screen->geometry()});
    const std::optional<size_t> chosen = chooseSecurityPanelScreen(listed, QCursor::pos(), excluded);
    // A panel already showing on the chosen screen keeps its position, so an owner who moved it
    // there does not see it jump.
    const bool shownThere = chosen && panel.isVisible() && panel.screen() == screens[qsizetype(*chosen)];
    if (chosen && !shownThere) {
        panel.adjustSize();
        panel.move(securityPanelOrigin(panel.frameGeometry().size(), screens[qsizetype(*chosen)]->availableGeometry()));
    }
    showPanelInFront(panel);
}

}  // namespace velkora
