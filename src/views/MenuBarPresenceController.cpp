/*
 * Keeps a system tray icon in step with the app's presentation. `update` creates the icon when it
 * is first wanted, redraws it on later calls and destroys it once the presentation no longer shows
 * it. The image is painted in code, so no image file is needed.
 */
#include "views/MenuBarPresenceController.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "foundation/Log.h"

namespace velkora {

namespace {

// The item's image: a small tilted display standing on an outlined body, 18 by 18 points.
QIcon menuBarIcon() {
    // The pixmap is 36 by 36 pixels; scaling the painter by the same 2 lets the drawing below use
    // points from 0 to 18.
    constexpr int scale = 2;
    QPixmap pixmap(18 * scale, 18 * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    QPen pen(Qt::black, 1.4);
    p.setPen(pen);
    p.save();
    // Moving the origin to the display's middle makes it tilt about that point; untilted, it spans
    // x from 2.6 to 15.4.
    p.translate(9, 7.4);
    p.rotate(-7);
    p.drawRoundedRect(QRectF(-6.4, -5.4, 12.8, 9.6), 1.8, 1.8);
    p.restore();
    QPainterPath body;
    body.moveTo(2.2, 9.6);
    body.lineTo(15.8, 9.6);
    body.lineTo(15.3, 14);
    body.lineTo(9, 17);
    body.lineTo(2.7, 14);
    body.closeSubpath();
    // Clear mode erases the part of the display that lies behind the body. The mode must go back
    // to SourceOver before the stroke, or the outline would be erased too.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(body, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(body, pen);
    p.end();
    QIcon icon(pixmap);
    // As a mask, only the shape counts, and the platform may recolour it to suit a light or dark
    // bar.
    icon.setIsMask(true);
    return icon;
}

}  // namespace

// Both are defined here because the header only declares `QSystemTrayIcon`, and `unique_ptr` needs
// the full type to delete it.
MenuBarPresenceController::MenuBarPresenceController() = default;
MenuBarPresenceController::~MenuBarPresenceController() = default;

void MenuBarPresenceController::update(AppPresentation presentation) {
    if (!showsMenuBarIcon(presentation)) {
        if (statusItem_) {
            statusItem_->hide();
            statusItem_.reset();
            log("appDebug: menu-bar item removed");
        }
        return;
    }
    if (!statusItem_) {
        statusItem_ = std::make_unique<QSystemTrayIcon>(menuBarIcon());
        statusItem_->setToolTip("Velkora");
    } else {
        statusItem_->setIcon(menuBarIcon());
    }
    statusItem_->show();
    log("appDebug: menu-bar item shown");
}

}  // namespace velkora
