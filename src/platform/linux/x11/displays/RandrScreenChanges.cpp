/*
 * Turns X server notifications about screen, CRTC, output and monitor changes into a single kind
 * of callback, ScreenEvent::parametersChanged. Opening subscribes on the root window through two
 * channels, RandR events and core structure events, then hands the connection to the returned
 * source. That source exposes the socket through fd(), and process() drains it, calling back on
 * the thread that runs it.
 */
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>

#include "platform/capture/ScreenEvents.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora::platform {

namespace {

class RandrScreenChanges final : public ScreenEventSource {
public:
    RandrScreenChanges(std::shared_ptr<XServerConnection> connection, uint8_t firstEvent,
                       std::function<void(ScreenEvent)> onEvent)
        : connection_(std::move(connection)), firstEvent_(firstEvent), onEvent_(std::move(onEvent)) {}

    int fd() const override { return xcb_get_file_descriptor(connection_->get()); }
    void process() override {
        // Drains the queue, since one wake-up of the descriptor can cover several events; a burst
        // of matching events gives one callback each.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
            // The top bit marks an event sent by another client: 0x96 becomes 0x16, which is 22,
            // ConfigureNotify.
            const uint8_t type = event->response_type & 0x7f;
            // A monitor set or taken away (RandR 1.5) is told only as the root window's configure notify.
            const bool rootConfigured =
                type == XCB_CONFIGURE_NOTIFY &&
                reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == connection_->root();
            std::free(event);
            // A screen change, and the CRTC and output changes a plugged or moved monitor brings.
            if (rootConfigured || type == firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstEvent_ + XCB_RANDR_NOTIFY)
                onEvent_(ScreenEvent::parametersChanged);
        }
    }

private:
    std::shared_ptr<XServerConnection> connection_;
    // The server assigns this base at run time: with 89, a screen change arrives as 89 and a CRTC
    // or output change as 90.
    uint8_t firstEvent_;
    std::function<void(ScreenEvent)> onEvent_;
};

}  // namespace

Result<std::unique_ptr<ScreenEventSource>> openRandrScreenChanges(std::function<void(ScreenEvent)> onEvent,
                                                                  const std::string& display) {
    auto connection = XServerConnection::open(display);
    if (!connection) return failure(connection.error().message, connection.error().code);
    xcb_connection_t* c = connection.value()->get();
    // xcb caches this reply with the connection, so it must not be freed here.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return failure("the X server has no RandR", ENOTSUP);
    auto version = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 2), nullptr);
    std::free(version);
    xcb_void_cookie_t cookie = xcb_randr_select_input_checked(
        c, connection.value()->root(),
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are per client: this replaces only what this connection had selected on the
    // root.
    xcb_void_cookie_t rootCookie = xcb_change_window_attributes_checked(c, connection.value()->root(), XCB_CW_EVENT_MASK, &structure);
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (!error) error = xcb_request_check(c, rootCookie);
    if (error) {
        std::free(error);
        return failure("could not watch the screen set-up", EIO);
    }
    return std::unique_ptr<ScreenEventSource>(
        std::make_unique<RandrScreenChanges>(std::move(connection).value(), randr->first_event, std::move(onEvent)));
}

}  // namespace velkora::platform
