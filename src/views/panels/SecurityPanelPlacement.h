#pragma once
// Where a security panel goes: never on a display this computer streams to a device (the device would
// see, and could click, its own question), on the screen under the pointer when that one is allowed,
// centred across and a third of the way down the free height. Main actor only.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

class QScreen;
class QWidget;

namespace velkora {

// Which display a screen shows; none for a screen that cannot be told.
using ScreenDisplayResolver = std::function<std::optional<DisplayID>(const QScreen&)>;

struct PanelScreen {
    std::optional<DisplayID> display;
    QRect frame;  // where the pointer is looked for
};

// The top-left corner of a panel of `size` in the free area `visible` of a screen (y grows downwards):
// centred across, with twice as much free space below the panel as above, kept inside the area and,
// when it does not fit, its top edge on the area's top.
QPoint securityPanelOrigin(QSize size, const QRect& visible);

// The index in `screens` (in the system's order) for a panel: the first allowed screen containing the
// pointer, else the first allowed one, else screen 0 when every screen is excluded; none without screens.
std::optional<size_t> chooseSecurityPanelScreen(const std::vector<PanelScreen>& screens, QPoint pointer,
                                                const std::set<DisplayID>& excluded);

// Moves `panel` to its screen (unless it is already shown there) and brings it to the front without
// activating it.
void placeSecurityPanel(QWidget& panel, const std::set<DisplayID>& excluded, const ScreenDisplayResolver& resolve);

}  // namespace velkora
