#include "views/panels/PanelInFront.h"

#include <QApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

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

// The X window hints' window group field, and the flag saying it is set.
constexpr uint32_t kHintsWords = 9, kHintsGroupWord = 8, kHintsGroupFlag = 1u << 6;

// Makes the panel's X window the leader of a window group of its own. The compositor lifts a utility
// window of a group without a parent (the settings window of a program kept out of the task bar) into the
// highest layer of any window in its group: sharing the program's group, a stays-on-top panel would bring
// the settings window over every other program's window, a full-screen one too.
void leadPanelsOwnWindowGroup(QWidget& panel) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const auto window = xcb_window_t(panel.winId());
    // The other hints (input, initial state, icon) stay as the toolkit set them.
    uint32_t hints[kHintsWords] = {};
    if (auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsWords), nullptr)) {
        const int words = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
        const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < words && i < int(kHintsWords); ++i) hints[i] = value[i];
        std::free(reply);
    }
    hints[0] |= kHintsGroupFlag;
    hints[kHintsGroupWord] = window;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kHintsWords, hints);
    xcb_flush(c);
}

}  // namespace

void setBeforePanelMaps(std::function<void()> bringPointer) { beforePanelMaps() = std::move(bringPointer); }

namespace {

using PanelList = std::vector<QPointer<QWidget>>;

PanelList& keptAboveShield() {
    static PanelList kept;
    return kept;
}

PanelList& keepingShieldUnder() {
    static PanelList kept;
    return kept;
}

void remember(PanelList& list, QWidget& panel) {
    std::erase_if(list, [&](const QPointer<QWidget>& widget) { return !widget || widget == &panel; });
    list.emplace_back(&panel);
}

std::vector<QWidget*> shownOf(const PanelList& list) {
    std::vector<QWidget*> shown;
    for (const QPointer<QWidget>& widget : list)
        if (widget && widget->isVisible()) shown.push_back(widget.data());
    return shown;
}

}  // namespace

void keepAboveShield(QWidget& panel) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        panel.setWindowFlags(panel.windowFlags() | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    remember(keptAboveShield(), panel);
}

std::vector<QWidget*> panelsAboveShield() { return shownOf(keptAboveShield()); }

void keepShieldUnder(QWidget& panel) { remember(keepingShieldUnder(), panel); }

std::vector<QWidget*> panelsOverShield() { return shownOf(keepingShieldUnder()); }

void showPanelInFront(QWidget& panel) {
    if (!panel.isVisible() && stackedByWaylandCompositor()) {
        if (beforePanelMaps()) beforePanelMaps()();
        panel.winId();  // the native window exists, to be given its parent or group before it is mapped
        if (QGuiApplication::platformName() == QLatin1String("xcb")) leadPanelsOwnWindowGroup(panel);
        else if (QWidget* parent = panelTransientParent(panel)) panel.windowHandle()->setTransientParent(parent->windowHandle());
    }
    panel.show();
    panel.raise();
}

}  // namespace velkora
