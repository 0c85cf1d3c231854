/*
 * Reads X events before Qt does and drops those that would press something granting in a
 * registered window. The guard method records windows; nativeEventFilter finds the event's window
 * by native ID, tests the position with grants, and for XInput 2 pointer events asks the server
 * about the source device. Returning true drops an event, false lets Qt have it. Without an X
 * connection the filter is not installed. The connection belongs to Qt and is only borrowed.
 */
#include "views/guard/InjectedInputGuard.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace velkora {
namespace {

// xcb allocates replies with malloc, so they must go to free and not to delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atomNamed(xcb_connection_t* connection, std::string_view name) {
    // The 1 means only-if-exists: a name nobody has registered yields NONE and no new atom is
    // created. A failed request ends as NONE too.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

bool InjectedInputGuard::grants(const Guarded& w, QPoint pixel) {
    if (!w.grantAt) return true;
    const qreal ratio = w.window ? w.window->devicePixelRatioF() : 1.0;
    // X reports device pixels while the test expects Qt's logical ones. At a ratio of 2, pixel
    // (301, 200) becomes (151, 100).
    return w.grantAt(QPoint(qRound(pixel.x() / ratio), qRound(pixel.y() / ratio)));
}

ToolkitXInput toolkitXInput() {
    ToolkitXInput x;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return x;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return x;
    x.connection = x11->connection();
    // The extension data is cached by xcb and belongs to it, so it must not be freed.
    if (const auto* extension = xcb_get_extension_data(x.connection, &xcb_input_id); extension && extension->present)
        x.opcode = extension->major_opcode;
    return x;
}

bool anyGrantAt(const QWidget& window, const std::vector<QWidget*>& grants, QPoint at) {
    // Each grant must be a descendant of the window, as mapTo requires, and the entry of a
    // destroyed widget must be null. A button 100 wide at x = 10 covers x from 10 to 109.
    for (QWidget* grant : grants)
        if (grant && grant->isVisible() && QRect(grant->mapTo(&window, QPoint(0, 0)), grant->size()).contains(at))
            return true;
    return false;
}

InjectedInputGuard::InjectedInputGuard(std::function<void()> refused) : refused_(std::move(refused)) {
    const ToolkitXInput x = toolkitXInput();
    if (!x.connection) return;
    connection_ = x.connection;
    xinputOpcode_ = x.opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

InjectedInputGuard::~InjectedInputGuard() {
    // connection_ is set only when the filter was installed, so it doubles as that mark. The
    // application may already be gone at this point.
    if (connection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void InjectedInputGuard::guard(QWidget& window) { guard(window, nullptr); }

void InjectedInputGuard::guard(QWidget& window, std::function<bool(QPoint)> grantAt) {
    // Guarding a window again replaces its earlier test, and entries of destroyed windows are
    // cleared out on the same pass.
    std::erase_if(windows_, [&window](const Guarded& w) { return w.window.isNull() || w.window == &window; });
    window.winId();  // the native window exists from now on
    windows_.push_back(Guarded{&window, std::move(grantAt)});
}

const InjectedInputGuard::Guarded* InjectedInputGuard::guarded(uint32_t window) const {
    // The native ID is read afresh for each event and without creating one, so a window whose
    // native window was made anew is still found.
    for (const auto& w : windows_)
        if (w.window && w.window->internalWinId() == window) return &w;
    return nullptr;
}

bool InjectedInputGuard::isXTestDevice(xcb_connection_t* connection, uint16_t deviceid) {
    // The server marks every XTEST device with this property (value 1).
    const xcb_atom_t property = atomNamed(connection, "XTEST Device");
    if (property != XCB_ATOM_NONE) {
        // The length of 1 counts 32-bit units, enough for the one-byte value, which lies directly
        // behind the fixed part of the reply. A value in another format counts as marked; a
        // property without items falls through to the name check.
        Reply<xcb_input_xi_get_property_reply_t> reply(xcb_input_xi_get_property_reply(
            connection, xcb_input_xi_get_property(connection, deviceid, 0, property, XCB_ATOM_ANY, 0, 1), nullptr));
        if (reply && reply->num_items > 0 && reply->format == 8)
            return *reinterpret_cast<const uint8_t*>(reply.get() + 1) != 0;
        if (reply && reply->num_items > 0) return true;
    }
    // A server without the property: the XTEST devices are the ones so named.
    Reply<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, deviceid), nullptr));
    if (!devices) return false;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        const std::string_view name(xcb_input_xi_device_info_name(it.data),
                                    size_t(xcb_input_xi_device_info_name_length(it.data)));
        if (it.data->deviceid == deviceid) return name.find("XTEST") != std::string_view::npos;
    }
    return false;
}

bool InjectedInputGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!connection_ || windows_.empty() || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;  // the high bit marks an event a client sent

    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const Guarded* w = guarded(reinterpret_cast<const xcb_key_press_event_t*>(event)->event);
        return w && !w->grantAt;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        // The toolkit reads pointer events through XInput 2; a core one is sent by a client, or carries no
        // device to tell whether it was made up. None answers.
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        const Guarded* w = guarded(button->event);
        if (!w || !grants(*w, QPoint(button->event_x, button->event_y))) return false;
        // Press and release are both dropped, but only the press is reported, so one click counts
        // once.
        if (type == XCB_BUTTON_PRESS && refused_) refused_();
        return true;
    }
    case XCB_GE_GENERIC: {
        // XInput 2 key, button and touch events share this layout, so one struct reads them all.
        // Other extensions also send generic events, hence the opcode check before any further
        // field is used.
        const auto* device = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
        if (!xinputOpcode_ || device->extension != xinputOpcode_) return false;
        const uint16_t kind = device->event_type;
        const bool key = kind == XCB_INPUT_KEY_PRESS || kind == XCB_INPUT_KEY_RELEASE;
        const bool press = kind == XCB_INPUT_BUTTON_PRESS || kind == XCB_INPUT_TOUCH_BEGIN;
        const bool pointer = press || kind == XCB_INPUT_BUTTON_RELEASE || kind == XCB_INPUT_TOUCH_UPDATE ||
                             kind == XCB_INPUT_TOUCH_END;
        const Guarded* w = (key || pointer) ? guarded(device->event) : nullptr;
        if (!w) return false;
        if (key) return !w->grantAt;
        // Positions are 16.16 fixed point in the window's own pixels.
        if (!grants(*w, QPoint(device->event_x >> 16, device->event_y >> 16))) return false;
        // Comes last because it waits for the server's answer, so only events on a granting spot
        // pay for it. The source ID names the device behind the event, where the event's own
        // device ID may be a master that merges several.
        if (!isXTestDevice(connection_, device->sourceid)) return false;
        // One press may arrive twice, for the master device and for the device it came from.
        const std::pair<uint32_t, uint16_t> pressed{device->time, device->sourceid};
        // The second copy has the same time and source, so it is dropped as well but not reported
        // again.
        if (press && pressed != lastRefused_) {
            lastRefused_ = pressed;
            if (refused_) refused_();
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace velkora
