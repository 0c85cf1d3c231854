#include "views/tray/MenuBarPresenceController.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/controller/SenderController.h"
#include "foundation/Log.h"
#include "views/tray/MenuBarIcon.h"
#include "views/tray/MenuBarQuickView.h"

namespace velkora {

MenuBarPresenceController::MenuBarPresenceController() = default;

MenuBarPresenceController::~MenuBarPresenceController() {
    stopObserving();
    delete popover_.data();
}

void MenuBarPresenceController::update(AppPresentation presentation, SenderController* controller) {
    if (!showsMenuBarIcon(presentation)) {
        removeStatusItem();
        return;
    }
    observe(controller);
    if (!statusItem_) {
        statusItem_ = std::make_unique<QSystemTrayIcon>();
        statusItem_->setToolTip("Velkora");
        connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showOrClosePopover();
        });
        // For trays that show only a menu.
        contextMenu_ = std::make_unique<QMenu>();
        QAction* open = contextMenu_->addAction(QString::fromUtf8("Open Settings\u2026"));
        connect(open, &QAction::triggered, this, [this] {
            if (observedController_ && !observedAlive_.expired()) observedController_->openSettingsWindow(true);
        });
        QAction* quit = contextMenu_->addAction("Quit");
        connect(quit, &QAction::triggered, this, [this] {
            if (quit_) quit_();
        });
        statusItem_->setContextMenu(contextMenu_.get());
        refreshIcon();
        statusItem_->show();
        log("appDebug: menu-bar item shown");
    } else {
        refreshIcon();
    }
}

void MenuBarPresenceController::observe(SenderController* controller) {
    if (controller == observedController_ && !observedAlive_.expired()) return;
    stopObserving();
    if (!controller) return;
    observedController_ = controller;
    observedAlive_ = controller->weakSelf();
    std::weak_ptr<int> alive = lifetime_;
    std::weak_ptr<SenderController*> controllerAlive = observedAlive_;
    observation_ = controller->observeWillChange([this, alive, controllerAlive] {
        if (alive.expired() || controllerAlive.expired()) return;
        // Announced before the new values are stored: redraw one turn of the main loop later.
        QTimer::singleShot(0, this, [this, alive, controllerAlive] {
            if (!alive.expired() && !controllerAlive.expired()) refreshIcon();
        });
    });
}

void MenuBarPresenceController::stopObserving() {
    if (observedController_ && !observedAlive_.expired()) observedController_->unobserveWillChange(observation_);
    observedController_ = nullptr;
    observedAlive_.reset();
    observation_ = 0;
}

void MenuBarPresenceController::removeStatusItem() {
    if (popover_) {
        popover_->close();
        delete popover_.data();
    }
    if (statusItem_) {
        statusItem_->hide();
        statusItem_.reset();
        contextMenu_.reset();
        log("appDebug: menu-bar item removed");
    }
    stopObserving();
}

void MenuBarPresenceController::refreshIcon() {
    if (!statusItem_) return;
    iconActive_ = observedController_ && !observedAlive_.expired() && !observedController_->activeDisplays().empty();
    QIcon icon(QPixmap::fromImage(drawMenuBarIcon(iconActive_)));
    icon.setIsMask(true);
    statusItem_->setIcon(icon);
}

void MenuBarPresenceController::showOrClosePopover() {
    if (!statusItem_) return;
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    if (!observedController_ || observedAlive_.expired()) return;
    if (!popover_) {
        // A popup closes by itself when the user clicks elsewhere.
        popover_ = new QFrame(nullptr, Qt::Popup);
        popover_->setFrameShape(QFrame::StyledPanel);
        new QVBoxLayout(popover_);
        popover_->layout()->setContentsMargins(0, 0, 0, 0);
    }
    QLayout* layout = popover_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(new MenuBarQuickView(*observedController_, quit_, popover_, receiver_, openReceiverSettings_));
    popover_->adjustSize();
    QRect anchor = statusItem_->geometry();
    QPoint at;
    if (anchor.isValid()) {
        at = QPoint(anchor.center().x() - popover_->width() / 2, anchor.bottom() + 1);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        at = QPoint(area.right() - popover_->width(), area.top());
    }
    // Kept on the screen, whichever edge the tray sits on.
    if (QScreen* screen = QGuiApplication::screenAt(anchor.isValid() ? anchor.center() : at)) {
        QRect area = screen->availableGeometry();
        if (anchor.isValid() && at.y() + popover_->height() > area.bottom()) at.setY(anchor.top() - popover_->height() - 1);
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover_->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popover_->height())));
    }
    popover_->move(at);
    popover_->show();
    popover_->raise();
    popover_->activateWindow();
}

}  // namespace velkora
