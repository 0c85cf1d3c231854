/*
 * Turns the events of one X connection into two plain signals, one for pointer moves and one for
 * pointer pictures. `open` selects three kinds of event and remembers for each how to recognise
 * it, then `start` moves all further work onto the watch's queue. There `readEvents` and `wait`
 * take turns: drain what has come, tell the listeners, then wait for the socket to become
 * readable. Queued work holds the object weakly, so dropping the last owner ends the cycle.
 */
#include "platform/linux/x11/input/XPointerChanges.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "foundation/AsioQueue.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {
namespace {

// Whether the server took the request.
bool accepted(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // Waits until the server has handled the request, and works for the cookies of `_checked`
    // requests. No error means it was accepted.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

// Raw motion of every master pointer, on the root window (where raw events are delivered, grabbed or not).
std::optional<uint8_t> selectRawMotion(xcb_connection_t* c, xcb_window_t root) {
    const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    // Announcing the version matters: from XInput 2.1 on, raw events reach a client even while
    // another one holds a grab. Any answer of 2.0 or later is taken.
    auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool two = version && version->major_version >= 2;
    std::free(version);
    if (!two) return std::nullopt;
    // The request expects the mask words directly behind the head, whose length of 1 counts one
    // 32-bit word. The assertion below keeps padding from slipping in between.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    static_assert(sizeof(mask) == sizeof(xcb_input_event_mask_t) + sizeof(uint32_t));
    if (!accepted(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head))) return std::nullopt;
    // XInput 2 events all arrive under the generic event type and are told apart by the
    // extension's opcode, so that is returned and not a first event.
    return extension->major_opcode;
}

// XFixes requires the version exchange before its other requests. Cursor notify has been there
// since version 1, so an older server than the 4.0 asked for will do.
std::optional<uint8_t> selectCursorNotify(xcb_connection_t* c, xcb_window_t root) {
    const auto* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present) return std::nullopt;
    auto* version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
    const bool usable = version && version->major_version >= 1;
    std::free(version);
    if (!usable ||
        !accepted(c, xcb_xfixes_select_cursor_input_checked(c, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR)))
        return std::nullopt;
    return extension->first_event;
}

// The version reply is dropped because the call is made to announce 1.2, which brought the CRTC
// and output events. Whether the server goes along shows in the selection below.
std::optional<uint8_t> selectMonitorChanges(xcb_connection_t* c, xcb_window_t root) {
    const auto* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) return std::nullopt;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 2), nullptr));
    if (!accepted(c, xcb_randr_select_input_checked(c, root,
                                                    XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                                        XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE)))
        return std::nullopt;
    return extension->first_event;
}

}  // namespace

// The events are settled in `open` before the queue gets any work and are not changed afterwards.
// The socket is set later, on the queue. Members are destroyed in reverse order, so the connection
// outlives both the queue and the socket that borrows its descriptor.
struct XPointerChanges::Watch {
    std::shared_ptr<XServerConnection> connection;
    std::optional<uint8_t> inputOpcode;  // XInput's major opcode, while raw motion is selected
    std::optional<uint8_t> xfixesEvent;  // XFixes' first event, while cursor notify is selected
    std::optional<uint8_t> randrEvent;   // RandR's first event, while its changes are selected
    SerialQueue queue{"x11.pointer.changes"};
    std::optional<asio::posix::stream_descriptor> socket;
};

Result<std::shared_ptr<XPointerChanges>> XPointerChanges::open(const std::string& display) {
    auto connection = XServerConnection::open(display);
    if (!connection) return failure(connection.error().message, connection.error().code);
    auto watch = std::make_unique<Watch>();
    watch->connection = std::move(connection).value();
    xcb_connection_t* c = watch->connection->get();
    const xcb_window_t root = watch->connection->root();
    watch->inputOpcode = selectRawMotion(c, root);
    watch->xfixesEvent = selectCursorNotify(c, root);
    watch->randrEvent = selectMonitorChanges(c, root);
    // Either kind alone is enough. Monitor changes by themselves are not, since they say nothing
    // of ordinary moves or pictures.
    if (!watch->inputOpcode && !watch->xfixesEvent)
        return failure("the X server tells neither of pointer moves nor of pointer pictures", ENOTSUP);
    // `start` takes a weak pointer to this object, which exists only once a `shared_ptr` owns it;
    // that is why the constructor does not start the watch.
    std::shared_ptr<XPointerChanges> made(new XPointerChanges(std::move(watch)));
    made->start();
    return made;
}

XPointerChanges::XPointerChanges(std::unique_ptr<Watch> watch) : watch_(std::move(watch)) {}

XPointerChanges::~XPointerChanges() {
    // There is no socket when the work posted by `start` has not run yet. Releasing hands the
    // descriptor back unclosed; otherwise it would be closed here and once more by the connection.
    if (watch_->socket) {
        std::error_code ignored;
        watch_->socket->cancel(ignored);
        watch_->socket->release();  // the connection owns its socket
    }
}

std::shared_ptr<void> XPointerChanges::watchMoves(std::function<void()> changed) {
    return watch_->inputOpcode ? moves_.listen(std::move(changed)) : nullptr;
}

std::shared_ptr<void> XPointerChanges::watchPictures(std::function<void()> changed) {
    return watch_->xfixesEvent ? pictures_.listen(std::move(changed)) : nullptr;
}

void XPointerChanges::start() {
    watch_->queue.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Bound to the queue's strand, so the wait's handler runs there too and does not overlap
        // with other work of the queue.
        self->watch_->socket.emplace(strandOf(self->watch_->queue), xcb_get_file_descriptor(self->watch_->connection->get()));
        // Events that came in with the replies of the set-up wait in the connection already.
        self->readEvents();
        self->wait();
    });
}

// Each wait is good for one wake-up, so the handler sets up the next one. On a lost connection
// none is set up and the cycle ends.
void XPointerChanges::wait() {
    if (!watch_->socket || xcb_connection_has_error(watch_->connection->get())) return;
    watch_->socket->async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const std::error_code& error) {
        // Cancelling from the destructor ends up here.
        if (error) return;
        if (auto self = weak.lock()) {
            // Reading has to come before waiting again: events XCB has already taken into memory
            // no longer make the socket readable and would lie there until the next one came.
            self->readEvents();
            self->wait();
        }
    });
}

// Many events become at most one call per kind of listener: fifty raw motions in the queue are
// told as a single move.
void XPointerChanges::readEvents() {
    xcb_connection_t* c = watch_->connection->get();
    bool moved = false, pictured = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            // Other extensions can use the generic type too, so the opcode is compared. Raw motion
            // is the one XInput event selected, so its subtype needs no look.
            moved |= watch_->inputOpcode && reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == *watch_->inputOpcode;
        } else if (watch_->xfixesEvent && type == *watch_->xfixesEvent + XCB_XFIXES_CURSOR_NOTIFY) {
            pictured = true;
        } else if (watch_->randrEvent &&
                   (type == *watch_->randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *watch_->randrEvent + XCB_RANDR_NOTIFY)) {
            moved = pictured = true;
        }
        std::free(event);
    }
    // A lost connection tells no more: everyone looks once more, and finds out for themselves.
    if (xcb_connection_has_error(c)) moved = pictured = true;
    // Told after the loop, when the queue is empty and the events are freed.
    if (moved) moves_.tell();
    if (pictured) pictures_.tell();
}

}  // namespace velkora
