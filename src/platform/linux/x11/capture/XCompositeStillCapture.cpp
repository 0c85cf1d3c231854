/*
 * Takes single pictures of a window or a monitor. Each capture redirects the windows concerned, so
 * that the server keeps their covered parts, watches their damage until the redrawing settles,
 * reads the pixels into a shared segment and then undoes the redirection. A window is read
 * straight from its pixmap, while a monitor is first composed on a canvas without the windows left
 * out. The jobs run one after another on a serial queue and share one connection, which stays open
 * between captures and is replaced when it is found broken.
 */
#include "platform/linux/x11/capture/XCompositeStillCapture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "foundation/Executor.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/ShmPixelPool.h"
#include "platform/linux/x11/capture/WindowPixmapGrabber.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

// Programs redraw what a redirection uncovered within this; a picture is read once no drawing came for
// the quiet time, or at the limit.
constexpr auto kQuiet = std::chrono::milliseconds(40);
constexpr auto kSettleLimit = std::chrono::milliseconds(400);

}  // namespace

// Used only by the queue's jobs once the display is set, so its fields need no lock.
struct XCompositeStillCapture::Core {
    std::string display;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint8_t rootDepth = 0;
    uint8_t damageEvent = 0;

    ~Core() { close(); }

    void close() {
        if (connection) xcb_disconnect(connection);
        // Null marks it closed, so that the destructor does not disconnect a second time after a
        // failed `open`.
        connection = nullptr;
    }

    std::optional<Error> open() {
        if (connection && !xcb_connection_has_error(connection)) return std::nullopt;
        close();
        int screenNumber = 0;
        std::string problem;
        connection = connectToXServer(display, &screenNumber, &problem);
        if (xcb_connection_has_error(connection)) {
            close();
            return Error{problem, 0};
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root = screens.data->root;
        rootDepth = screens.data->root_depth;
        auto* shm = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
        // Passes 1.2 and 2.0 but not 1.1. A null reply counts as a missing extension.
        const bool shmUsable = shm && (shm->major_version > 1 || shm->minor_version >= 2);
        free(shm);
        const auto* damageData = xcb_get_extension_data(connection, &xcb_damage_id);
        const bool damageUsable = damageData && damageData->present;
        if (damageUsable) {
            // Event codes are assigned by the server at run time, so the base is kept for `settle`
            // to recognise damage events.
            damageEvent = damageData->first_event;
            // The answer is not used, but DAMAGE expects a client to state its version before its
            // other requests.
            free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        }
        auto* composite = xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr);
        const bool compositeUsable = composite && (composite->major_version > 0 || composite->minor_version >= 2);
        free(composite);
        if (!shmUsable || !damageUsable || !compositeUsable) {
            close();
            return Error{"the X server lacks MIT-SHM 1.2, DAMAGE or Composite 0.2", 0};
        }
        return std::nullopt;
    }

    // Waits until the damage of `watched` has been quiet for a moment, or the limit passed.
    void settle() {
        // Polling does not send what is buffered; without the flush the redirection and the damage
        // watches might not reach the server before the wait.
        xcb_flush(connection);
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        while (true) {
            bool drawn = false;
            while (auto* event = xcb_poll_for_event(connection)) {
                // The mask removes the bit that marks events sent by another client. Events of
                // other kinds are read and dropped.
                if ((event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) drawn = true;
                free(event);
            }
            const auto now = std::chrono::steady_clock::now();
            if (drawn) last = now;
            // The quiet time counts from the start when nothing is drawn, so a still window takes
            // about 40 ms. Drawing that ends at 120 ms returns at about 160 ms, and a window that
            // never rests, such as a video, returns at about 400 ms.
            if (now - last >= kQuiet || now - start >= kSettleLimit || xcb_connection_has_error(connection)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    uint32_t watch(xcb_window_t window) {
        const uint32_t damage = xcb_generate_id(connection);
        // At the raw level the server reports each drawing. The other levels hold back reports
        // until the damage is subtracted, which is not done here, so later drawing could go
        // unseen.
        xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        return damage;
    }

    Result<PixelBuffer> window(uint32_t client) {
        if (auto error = open()) return unexpected(*error);
        const WindowPixmapGrabber grabber(connection, root);
        auto top = grabber.topLevelOf(client);
        if (!top) return failure("window " + std::to_string(client) + " is not on the screen", ENOENT);
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *top), nullptr);
        auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, *top), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // The pixmap includes the border: 800 wide with a border of 1 is read as 802. A missing
        // reply gives 0, which is refused below.
        const int width = geometry ? geometry->width + 2 * geometry->border_width : 0;
        const int height = geometry ? geometry->height + 2 * geometry->border_width : 0;
        free(geometry);
        free(attributes);
        if (!viewable || width < 1 || height < 1)
            return failure("window " + std::to_string(client) + " is not shown", ENOENT);
        // Automatic redirection lets the server go on painting the window on the screen. From here
        // to the unredirection there is no early return, so it is undone even when the read fails.
        xcb_composite_redirect_window(connection, *top, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        const uint32_t damage = watch(*top);
        settle();
        auto picture = read([&](uint32_t segment) { return grabber.readInto(*top, segment, uint16_t(width), uint16_t(height)); },
                            width, height);
        xcb_damage_destroy(connection, damage);
        xcb_composite_unredirect_window(connection, *top, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        // The connection stays open and idle after this, so the requests that undo the redirection
        // would otherwise wait in the buffer until the next capture.
        xcb_flush(connection);
        return picture;
    }

    Result<PixelBuffer> monitor(uint32_t displayID, const std::vector<uint32_t>& leftOut) {
        if (auto error = open()) return unexpected(*error);
        auto monitors = RandrMonitorList::read(connection, root);
        if (!monitors.ok()) return unexpected(monitors.error());
        std::optional<PixelRect> area;
        for (const auto& candidate : *monitors)
            if (candidate.displayID == displayID) area = candidate.pixels;
        if (!area || area->width < 1 || area->height < 1)
            return failure("display " + std::to_string(displayID) + " is not listed", ENOENT);
        const WindowPixmapGrabber grabber(connection, root);
        std::set<xcb_window_t> skipped;
        // Window managers put client windows into frames, so the frame is what must be skipped. An
        // ID without a top-level window is ignored.
        for (uint32_t id : leftOut)
            if (auto top = grabber.topLevelOf(id)) skipped.insert(*top);
        // Redirects every child of the root at once, also those mapped later. As in `window`, no
        // return comes before this is undone.
        xcb_composite_redirect_subwindows(connection, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        std::optional<RootBackdrop> ground(std::in_place, connection, root, *area);
        const auto stacking = grabber.stackingOver(*area, rootDepth, skipped);
        std::vector<uint32_t> damages;
        // The IDs are kept apart from the windows, because the second listing may differ from the
        // one these watches were made for.
        for (const auto& window : stacking.drawn) damages.push_back(watch(window.id));
        settle();
        // The windows may have changed while their drawing settled.
        const auto drawn = grabber.stackingOver(*area, rootDepth, skipped).drawn;
        const xcb_pixmap_t canvas = xcb_generate_id(connection);
        xcb_create_pixmap(connection, rootDepth, canvas, root, uint16_t(area->width), uint16_t(area->height));
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        // The values must follow the bit order of the mask, where the foreground comes before the
        // graphics exposures.
        const uint32_t values[] = {0, 0};  // black foreground, no exposure events
        xcb_create_gc(connection, gc, canvas, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        grabber.compose(canvas, gc, *area, drawn, *ground);
        auto picture = read(
            [&](uint32_t segment) {
                auto* reply = xcb_shm_get_image_reply(
                    connection,
                    xcb_shm_get_image(connection, canvas, 0, 0, uint16_t(area->width), uint16_t(area->height), ~0u,
                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                    nullptr);
                const bool read = reply != nullptr;
                free(reply);
                return read;
            },
            area->width, area->height);
        xcb_free_gc(connection, gc);
        xcb_free_pixmap(connection, canvas);
        for (uint32_t damage : damages) xcb_damage_destroy(connection, damage);
        // Being in an optional, the backdrop can end here, before the last flush, rather than when
        // the function returns.
        ground.reset();
        xcb_composite_unredirect_subwindows(connection, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(connection);
        return picture;
    }

    // A picture of `width` × `height` that `grab` reads into a shared segment.
    template <typename Grab>
    Result<PixelBuffer> read(Grab grab, int width, int height) {
        // One buffer is enough for a still; the pool lasts only for this call.
        auto pool = ShmPixelPool::create(connection, 1, width, height);
        if (!pool.ok()) return unexpected(pool.error());
        auto slot = (*pool)->reserve();
        if (!slot) return failure("no capture buffer", ENOMEM);
        if (!grab(slot->segment)) {
            (*pool)->giveBack(*slot);
            return failure("the X server refused the picture", EIO);
        }
        // Both grabs wait for the server's reply, so the pixels are complete before the segment is
        // detached. Detaching here, while the connection is open, leaves nothing attached for a
        // picture that may live much longer.
        PixelBuffer picture = (*pool)->lend(*slot);
        (*pool)->detach();
        return picture;
    }
};

XCompositeStillCapture::XCompositeStillCapture(std::string display)
    : queue_(std::make_shared<SerialQueue>("capture.x11.stills")), core_(std::make_shared<Core>()) {
    core_->display = std::move(display);
}

XCompositeStillCapture::~XCompositeStillCapture() {
    // Jobs still queued hold the core; the connection closes with the last of them.
}

void XCompositeStillCapture::captureWindow(uint32_t windowID, Done done) {
    // `done` runs on the queue, so the next capture starts only after it returns.
    queue_->post([core = core_, windowID, done = std::move(done)] { done(core->window(windowID)); });
}

void XCompositeStillCapture::captureDisplay(uint32_t displayID, std::vector<uint32_t> leftOut, Done done) {
    queue_->post([core = core_, displayID, leftOut = std::move(leftOut), done = std::move(done)] {
        done(core->monitor(displayID, leftOut));
    });
}

}  // namespace velkora
