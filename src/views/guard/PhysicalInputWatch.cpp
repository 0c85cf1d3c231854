/*
 * Opens an X connection, asks the server for raw input and device-list events on the root window,
 * and reports input whose source device belongs to this computer. open() does the whole set-up and
 * returns an object only when its steps worked. From then on the socket notifier calls
 * readEvents(), which drains the queue through handle(), and handle() consults fromThisComputer()
 * before it calls onInput_. The answers kept in ownDevices_ last until the device list changes.
 */
#include "views/guard/PhysicalInputWatch.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QSocketNotifier>
#include <cstdlib>

#include "platform/linux/x11/XServerConnection.h"
#include "views/guard/InputOriginTracker.h"

namespace velkora {
namespace {

// Screen 1 moves the iterator once and gives the second root. A number past the last screen runs
// rem down to 0 and yields XCB_WINDOW_NONE, on which selectRawInput() then fails.
xcb_window_t rootOfScreen(xcb_connection_t* connection, int screen) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Raw key, button and motion events of every device (through the master devices), and changes of the
// device list.
bool selectRawInput(xcb_connection_t* connection, xcb_window_t root) {
    struct Mask {
        xcb_input_event_mask_t head;
        uint32_t bits;
    };
    Mask masks[2] = {};
    masks[0].head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    masks[0].head.mask_len = 1;
    masks[0].bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                    XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    // Device-list changes need a mask of their own, because XInput 2 accepts the hierarchy bit
    // only for XCB_INPUT_DEVICE_ALL, not for the master devices.
    masks[1].head.deviceid = XCB_INPUT_DEVICE_ALL;
    masks[1].head.mask_len = 1;
    masks[1].bits = XCB_INPUT_XI_EVENT_MASK_HIERARCHY;
    // The masks follow one another in the request, each head with its bits.
    static_assert(sizeof(Mask) == sizeof(xcb_input_event_mask_t) + sizeof(uint32_t));
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 2, &masks[0].head));
    std::free(error);
    return error == nullptr;
}

}  // namespace

std::unique_ptr<PhysicalInputWatch> PhysicalInputWatch::open(const std::string& display, std::function<void()> onInput) {
    int screen = 0;
    xcb_connection_t* connection = connectToXServer(display, &screen);
    auto refuse = [connection]() -> std::unique_ptr<PhysicalInputWatch> {
        if (connection) xcb_disconnect(connection);
        return nullptr;
    };
    if (!connection || xcb_connection_has_error(connection)) return refuse();
    // The extension data stays owned by the connection, so it is not freed here, unlike the
    // version reply below.
    const auto* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present) return refuse();
    auto* version = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool two = version && version->major_version >= 2;
    std::free(version);
    if (!two || !selectRawInput(connection, rootOfScreen(connection, screen))) return refuse();
    return std::unique_ptr<PhysicalInputWatch>(new PhysicalInputWatch(connection, extension->major_opcode, std::move(onInput)));
}

PhysicalInputWatch::PhysicalInputWatch(xcb_connection_t* connection, uint8_t opcode, std::function<void()> onInput)
    : connection_(connection), opcode_(opcode), onInput_(std::move(onInput)) {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

PhysicalInputWatch::~PhysicalInputWatch() {
    // The notifier goes first, because disconnecting closes the descriptor it watches. Left to
    // QObject's child clean-up, it would outlive that descriptor.
    delete notifier_;
    xcb_disconnect(connection_);
}

void PhysicalInputWatch::readEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(event);
        std::free(event);
    }
}

// The origin is looked up at a device's first event and then read from the map, so a moving mouse
// does not cost a lookup per event.
bool PhysicalInputWatch::fromThisComputer(uint16_t sourceDevice) {
    auto known = ownDevices_.find(sourceDevice);
    if (known == ownDevices_.end())
        known = ownDevices_
                    .emplace(sourceDevice, InputOriginTracker::deviceOrigin(connection_, sourceDevice) == InputOrigin::thisComputer)
                    .first;
    return known->second;
}

// An event sent by a client carries the high bit in its type: 35 arrives as 163 and fails the
// first test.
bool PhysicalInputWatch::handle(const void* message) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // A client may send any event; only the server's own count.
    if (event->response_type != XCB_GE_GENERIC) return false;
    // XInput 2 events share their layout up to event_type, so this struct can read that field for
    // the others too. sourceid is read only in the raw cases.
    const auto* device = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    if (device->extension != opcode_) return false;
    switch (device->event_type) {
        // A device id can be given out again after a change, so the remembered answers are
        // dropped.
        case XCB_INPUT_HIERARCHY: ownDevices_.clear(); return false;
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_MOTION:
            if (!fromThisComputer(device->sourceid)) return false;
            // This runs inside the loop of readEvents(), which goes on using connection_, so the
            // callback must not destroy the watch.
            if (onInput_) onInput_();
            return true;
        default: return false;
    }
}

}  // namespace velkora
