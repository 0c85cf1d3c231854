/*
 * Judges whether input came from this computer's user, was made up by a program, or cannot be
 * told. On X, the native filter stores the recent presses and releases in a ring before Qt handles
 * them, and originOf finds them again by timestamp. On Wayland the injector's record is asked
 * first. Two event filters keep the origin of a release while a button or combo box handles it,
 * and pass it on with the click or pick that follows. This relies on the order native event, Qt
 * release event, signal.
 */
#include "views/guard/InputOriginTracker.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputEvent>
#include <cstdlib>
#include <memory>

#include "views/guard/InjectedInputGuard.h"

namespace velkora {

namespace {

struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};

// Lower is less trusted.
int trust(InputOrigin origin) {
    switch (origin) {
        case InputOrigin::injected: return 0;
        case InputOrigin::unknown: return 1;
        case InputOrigin::thisComputer: return 2;
    }
    // Reached only by a value outside the three above, which then ranks with injected.
    return 0;
}

}  // namespace

InputOriginTracker::InputOriginTracker(InjectedPresses& presses, std::optional<bool> wayland) : presses_(presses) {
    // Set before the return below, because a native Wayland session has no X connection and
    // originOf still depends on this flag.
    wayland_ = wayland.value_or(QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
                                (QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")));
    const ToolkitXInput x = toolkitXInput();
    if (!x.connection) return;
    connection_ = x.connection;
    xinputOpcode_ = x.opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

InputOriginTracker::~InputOriginTracker() {
    if (connection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

InputOrigin InputOriginTracker::deviceOrigin(xcb_connection_t* connection, uint16_t deviceid) {
    std::unique_ptr<xcb_input_xi_query_device_reply_t, FreeXcbReply> reply(
        xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, deviceid), nullptr));
    // A device that no longer exists gets no reply, so its input counts as unknown.
    if (!reply) return InputOrigin::unknown;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        if (it.data->deviceid != deviceid) continue;
        const uint16_t type = it.data->type;
        const bool slave = type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD ||
                           type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
        // A master device merges the input of several slaves, so it cannot tell which one acted.
        if (!slave) return InputOrigin::unknown;
        return InjectedInputGuard::isXTestDevice(connection, deviceid) ? InputOrigin::injected : InputOrigin::thisComputer;
    }
    return InputOrigin::unknown;
}

void InputOriginTracker::note(Seen seen) {
    // With 32 slots, next_ goes from 31 back to 0 and the oldest entry is overwritten.
    recent_[next_] = seen;
    next_ = (next_ + 1) % recent_.size();
}

InputOrigin InputOriginTracker::originAt(uint32_t serverTime) const {
    std::optional<InputOrigin> found;
    // Every slot is checked, since several events can carry the same millisecond. If one entry at
    // a time comes from a real mouse and another from an XTEST device, the result is injected,
    // whichever was noted first.
    for (const auto& seen : recent_) {
        if (!seen || seen->time != serverTime) continue;
        InputOrigin origin = InputOrigin::unknown;
        // The sent mark decides before any device does. The server is asked about the device only
        // here, so noting an event in the filter costs no round trip.
        if (seen->sent) origin = InputOrigin::injected;
        else if (seen->sourceDevice && connection_) origin = deviceOrigin(connection_, *seen->sourceDevice);
        if (!found || trust(origin) < trust(*found)) found = origin;
    }
    return found.value_or(InputOrigin::unknown);
}

InputOrigin InputOriginTracker::originOf(const QInputEvent& event) const {
    // X server time has 32 bits and Qt's timestamp 64, so the upper half is cut off to make the
    // two comparable.
    const auto time = static_cast<uint32_t>(event.timestamp());
    if (!wayland_) return originAt(time);
    if (presses_.mayBeInjected(time)) return InputOrigin::injected;
    // With a connection (Xwayland), an event that was not noted stays unknown. Without one there
    // is nothing more to ask, and what the injector did not post counts as this computer's own.
    return connection_ ? originAt(time) : InputOrigin::thisComputer;
}

bool InputOriginTracker::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!connection_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit is set by the server on events posted with SendEvent. It is masked off below so
    // that such events still reach their case.
    const bool sent = (event->response_type & 0x80) != 0;
    switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            note({reinterpret_cast<const xcb_button_press_event_t*>(event)->time, std::nullopt, sent});
            break;
        case XCB_GE_GENERIC: {
            const auto* device = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
            if (!xinputOpcode_ || device->extension != xinputOpcode_) break;
            const uint16_t kind = device->event_type;
            // Motion and touch updates are left out; they would soon push the presses and releases
            // out of the ring.
            if (kind == XCB_INPUT_BUTTON_PRESS || kind == XCB_INPUT_BUTTON_RELEASE || kind == XCB_INPUT_TOUCH_BEGIN ||
                kind == XCB_INPUT_TOUCH_END)
                note({device->time, device->sourceid, sent});
            break;
        }
        default: break;
    }
    return false;
}

ButtonClickOrigin::ButtonClickOrigin(QAbstractButton& button, const InputOriginTracker& tracker,
                                     std::function<void(InputOrigin)> clicked)
    : QObject(&button), tracker_(tracker) {
    // This object is a child of the button and goes with it, so the tracker must outlive the
    // button.
    button.installEventFilter(this);
    QObject::connect(&button, &QAbstractButton::clicked, this, [this, clicked = std::move(clicked)] {
        auto origin = releasing_.value_or(InputOrigin::unknown);
        // Cleared before the callback runs, so a click made in code inside the callback is
        // reported as unknown.
        releasing_.reset();
        clicked(origin);
    });
}

// Runs ahead of the button's own handling, so the origin is in place when the click is emitted. A
// click made with the space bar arrives as a key event, which clears the value and gives unknown.
bool ButtonClickOrigin::eventFilter(QObject*, QEvent* event) {
    // The button emits its click while it handles the release; the next input the button gets, or its
    // pointer leaving, ends that.
    if (event->type() == QEvent::MouseButtonRelease) releasing_ = tracker_.originOf(*static_cast<QInputEvent*>(event));
    else if (event->isInputEvent() || event->type() == QEvent::Leave || event->type() == QEvent::Hide) releasing_.reset();
    return false;
}

ComboPickOrigin::ComboPickOrigin(QComboBox& box, const InputOriginTracker& tracker, std::function<void(int, InputOrigin)> picked)
    : QObject(&box), tracker_(tracker) {
    // The list picks on the release over one of its rows, inside its viewport. Keys pick too: a key the
    // list or the closed box gets ends what a release told, so a release that picked nothing (the first
    // quick release that opens the list) does not lend its origin to a pick made with the keys.
    box.view()->viewport()->installEventFilter(this);
    // Mouse events go to the list's viewport, keys to the list itself, and to the box while it is
    // closed, hence three filters. The view is fetched once here, so a box that gets its own view
    // must have it before this object is made.
    box.view()->installEventFilter(this);
    box.installEventFilter(this);
    // Qt emits activated even when the picked row is already the current one, so such a pick is
    // passed on too.
    QObject::connect(&box, &QComboBox::activated, this, [this, picked = std::move(picked)](int index) {
        auto origin = releasing_.value_or(InputOrigin::unknown);
        releasing_.reset();
        picked(index, origin);
    });
}

bool ComboPickOrigin::eventFilter(QObject*, QEvent* event) {
    // One value serves all three watched objects, so input to any of them ends what a release on
    // another told. Leave and Hide do not clear it here, unlike in the button's filter.
    if (event->type() == QEvent::MouseButtonRelease) releasing_ = tracker_.originOf(*static_cast<QInputEvent*>(event));
    else if (event->isInputEvent()) releasing_.reset();
    return false;
}

}  // namespace velkora
