#include "views/panels/PanelInFront.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace velkora {

bool stackedByWaylandCompositor() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    return platform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QWidget* panelTransientParent(const QWidget& panel) {
    const auto fits = [&panel](QWidget* window) {
        return window && window != &panel && window->isWindow() && window->isVisible() && window->windowHandle() &&
               !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip);
    };
    if (QWidget* active = QApplication::activeWindow(); fits(active)) return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (fits(window)) return window;
    return nullptr;
}

namespace {

std::function<void()>& beforePanelMaps() {
    static std::function<void()> bring;
    return bring;
}

}  // namespace

void setBeforePanelMaps(std::function<void()> bringPointer) { beforePanelMaps() = std::move(bringPointer); }

void showPanelInFront(QWidget& panel) {
    if (!panel.isVisible() && stackedByWaylandCompositor()) {
        if (beforePanelMaps()) beforePanelMaps()();
        panel.winId();  // the native window exists, to be given its parent before it is mapped
        if (QWidget* parent = panelTransientParent(panel)) panel.windowHandle()->setTransientParent(parent->windowHandle());
    }
    panel.show();
    panel.raise();
}

}  // namespace velkora
