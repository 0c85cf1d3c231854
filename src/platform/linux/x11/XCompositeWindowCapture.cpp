/*
 * Captures one window through Composite and hands out samples at a steady tick. open() checks the
 * extensions, redirects the top-level frame that holds the client and starts a timer; tick() then
 * reads X events, renews stale geometry, and either reads the frame's pixmap into shared memory or
 * names it for a server canvas. The X work runs on one serial queue, while samples and completions
 * go to the output executor. The shared `stopped` flag drops samples still on their way.
 * Whole-monitor streams are handed to XShmScreenCapture, with their samples converted.
 */
#include "platform/linux/x11/XCompositeWindowCapture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "foundation/Executor.h"
#include "platform/linux/x11/ShmPixelPool.h"
#include "platform/linux/x11/WindowPixmapGrabber.h"
#include "platform/linux/x11/XRenderServerCanvas.h"
#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/XShmScreenCapture.h"

namespace velkora {

namespace {

double sampleSeconds(Instant instant) { return std::chrono::duration<double>(instant.time_since_epoch()).count(); }

// A zero or negative interval means 60 ticks a second.
Duration tickInterval(const ScreenCaptureConfiguration& configuration) {
    return fromSeconds(configuration.minimumFrameInterval > 0 ? configuration.minimumFrameInterval : 1.0 / 60);
}

}  // namespace

struct XCompositeWindowCapture::Core : std::enable_shared_from_this<Core> {
    std::string display;
    xcb_window_t client = 0;
    ScreenCaptureConfiguration configuration;
    WindowCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    std::weak_ptr<SerialQueue> queue;
    // Shared on its own, so that a job waiting on the output executor can test it without keeping
    // Core alive.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    // Null before open() and after close(), which is how other jobs tell whether there is a
    // capture to work on.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t frame = 0;  // the top-level window that holds the client, redirected while we hold it
    bool redirected = false;
    uint32_t damage = 0;
    uint8_t damageEvent = 0;
    std::unique_ptr<ShmPixelPool> pool;
    int frameWidth = 0, frameHeight = 0;
    CaptureFrameRect content;  // the client inside the frame
    bool viewable = false;
    bool geometryStale = true;
    // The frame's pixmap named for a server canvas; named again after the frame was reshaped or shown
    // anew. While the frame is hidden it keeps the picture it last showed.
    xcb_pixmap_t named = 0;
    bool namedStale = true;
    bool changePending = true;  // the first viewable tick always reads
    bool gone = false;
    bool ended = false;
    // Events are read at each tick: every tick reads the window anyway, so nothing waits on the socket.
    Timer timer;
    Instant due{};  // of the next tick, one interval after the one before

    ~Core() { close(); }

    // The flag is tested when the job runs, not when it is posted: a sample queued before stop()
    // is dropped if its turn comes after. Completions bypass this and post directly, so they
    // arrive after stop() too.
    void post(std::function<void()> job) {
        outputExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    // Returns the reason on failure and leaves what is half open to the caller, who must call
    // close().
    std::optional<Error> open() {
        int screenNumber = 0;
        std::string problem;
        connection = connectToXServer(display, &screenNumber, &problem);
        if (xcb_connection_has_error(connection)) return Error{problem, 0};
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root = screens.data->root;

        auto* shm = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
        const bool shmUsable = shm && (shm->major_version > 1 || shm->minor_version >= 2);
        free(shm);
        if (!shmUsable) return Error{"the X server has no MIT-SHM 1.2", 0};
        const auto* damageData = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damageData || !damageData->present) return Error{"the X server has no DAMAGE extension", 0};
        damageEvent = damageData->first_event;
        // The extension wants its version negotiated before other requests; the answer itself is
        // not needed.
        free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        auto* composite =
            xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr);
        // Naming a window's pixmap came with Composite 0.2.
        const bool compositeUsable = composite && (composite->major_version > 0 || composite->minor_version >= 2);
        free(composite);
        if (!compositeUsable) return Error{"the X server has no Composite 0.2", 0};

        // The client's own events tell of mapping, iconifying (an unmap), reframing and its end.
        const uint32_t clientEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Watching starts before the frame is looked up, so a reparent in between is still seen as
        // an event. The check also proves that the window exists.
        auto watched = xcb_change_window_attributes_checked(connection, client, XCB_CW_EVENT_MASK, &clientEvents);
        if (auto* error = xcb_request_check(connection, watched)) {
            free(error);
            return Error{"window " + std::to_string(client) + " does not exist", ENOENT};
        }
        if (auto error = attachFrame()) return error;
        xcb_flush(connection);
        due = ContinuousClock::now();
        armTick();
        return std::nullopt;
    }

    // Redirects and watches the frame that holds the client now.
    std::optional<Error> attachFrame() {
        // Does nothing when no frame is held, as at the first call and after a reparent.
        detachFrame();
        auto top = WindowPixmapGrabber(connection, root).topLevelOf(client);
        if (!top) return Error{"window " + std::to_string(client) + " is not on the screen", ENOENT};
        frame = *top;
        // Automatic mode keeps the window on the screen as before, painted by the server, while
        // its pixels also live in a pixmap of their own.
        xcb_composite_redirect_window(connection, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected = true;
        // An unframed client is its own top-level window and already has this event mask.
        if (frame != client) {
            const uint32_t frameEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, frame, XCB_CW_EVENT_MASK, &frameEvents);
        }
        damage = xcb_generate_id(connection);
        // At this level one event comes when the damage goes from empty to non-empty, and no more
        // until it is subtracted. A read that did not subtract would be the last one prompted by
        // damage.
        xcb_damage_create(connection, damage, frame, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        geometryStale = true;
        changePending = true;
        return std::nullopt;
    }

    void detachFrame() {
        if (!frame || xcb_connection_has_error(connection)) return;
        if (damage) xcb_damage_destroy(connection, damage);
        damage = 0;
        // Clearing the mask on the client itself would lose the events that tell of its end and
        // reframing.
        if (frame != client) {
            const uint32_t none = 0;
            xcb_change_window_attributes(connection, frame, XCB_CW_EVENT_MASK, &none);
        }
        if (redirected) xcb_composite_unredirect_window(connection, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected = false;
        frame = 0;
    }

    // The frame's size, where the client lies in it and whether it shows; false when the window is gone.
    bool readGeometry() {
        geometryStale = false;
        // Four requests go out before the first wait, so they share a round trip. One missing
        // reply is taken to mean that the window is gone.
        auto frameCookie = xcb_get_geometry(connection, frame);
        auto clientCookie = xcb_get_geometry(connection, client);
        auto attributesCookie = xcb_get_window_attributes(connection, client);
        auto offsetCookie = xcb_translate_coordinates(connection, client, frame, 0, 0);
        auto* frameGeometry = xcb_get_geometry_reply(connection, frameCookie, nullptr);
        auto* clientGeometry = xcb_get_geometry_reply(connection, clientCookie, nullptr);
        auto* attributes = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
        auto* offset = xcb_translate_coordinates_reply(connection, offsetCookie, nullptr);
        const bool present = frameGeometry && clientGeometry && attributes && offset;
        if (present) {
            // A frame of 800 × 600 with a border of 1 has a pixmap of 802 × 602, and a client at
            // (4, 24) inside the border starts at (5, 25) in it.
            const int width = frameGeometry->width + 2 * frameGeometry->border_width;
            const int height = frameGeometry->height + 2 * frameGeometry->border_width;
            // The pixmap includes the frame's border: the client's offset counts from the border's edge.
            content = CaptureFrameRect{double(offset->dst_x + frameGeometry->border_width),
                                       double(offset->dst_y + frameGeometry->border_width),
                                       double(clientGeometry->width), double(clientGeometry->height)};
            // Viewable means that the client and its ancestors are mapped, so an unmapped frame
            // counts as hidden too.
            viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            namedStale = true;
            // A missing pool is tried again at each geometry read; otherwise the buffers are
            // remade just for a new size.
            if (width != frameWidth || height != frameHeight || !pool) {
                frameWidth = width;
                frameHeight = height;
                pool.reset();
                auto created = ShmPixelPool::create(connection, std::max(1, configuration.queueDepth), width, height);
                if (created.ok()) pool = std::move(*created);
                changePending = true;
            }
        }
        free(frameGeometry);
        free(clientGeometry);
        free(attributes);
        free(offset);
        return present;
    }

    // `fromSocket` false: only the events already read in (with a reply), without a read of the socket.
    void readEvents(bool fromSocket = true) {
        bool reframe = false;
        while (auto* event = fromSocket ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection)) {
            // The top bit marks events sent by another client and is no part of the type.
            const uint8_t type = event->response_type & 0x7f;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
                changePending = true;
            } else if (type == XCB_DESTROY_NOTIFY) {
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == client) gone = true;
            } else if (type == XCB_REPARENT_NOTIFY) {
                if (reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window == client) reframe = true;
            } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
                geometryStale = true;
                changePending = true;
            }
            free(event);
        }
        // Handled after the loop: several reparents cost one attach, and none is tried for a
        // window whose end is in the same batch.
        if (reframe && !gone) {
            // The manager framed the window anew (or let it go): follow it to its new top-level window.
            redirected = false;  // the old frame's redirection went with it
            // With `frame` at 0, attachFrame() sends no requests about the old frame or its
            // damage.
            frame = 0;
            damage = 0;
            if (attachFrame()) gone = true;
        }
    }

    // Ticks keep their cadence: each is due one interval after the one before, or now when that has passed.
    void armTick() {
        if (ended || stopped->load()) return;
        auto q = queue.lock();
        if (!q) return;
        const Instant now = ContinuousClock::now();
        // With 20 ms ticks, one due at 100 that runs at 103 makes the next due at 120, 17 ms away.
        // One that runs at 150 makes the next due at once, and missed ticks are not made up.
        due = std::max(due + tickInterval(configuration), now);
        timer = q->schedule(due - now, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    // The new name is checked before the old one is freed, so a failure, as for a hidden window,
    // leaves the last picture usable.
    bool nameFramePixmap() {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        if (auto* error = xcb_request_check(connection, xcb_composite_name_window_pixmap_checked(connection, frame, pixmap))) {
            free(error);
            return false;
        }
        // A canvas that draws the old one holds it by its own picture.
        if (named) xcb_free_pixmap(connection, named);
        named = pixmap;
        namedStale = false;
        return true;
    }

    // The frame's picture of the moment, read on the capture's queue for whoever asks from elsewhere.
    static std::function<std::optional<PixelBuffer>()> pixelReader(std::weak_ptr<Core> weak,
                                                                    std::weak_ptr<SerialQueue> queue) {
        // Both pointers are weak: a sample may outlive the capture, and its reader then gives
        // none.
        return [weak = std::move(weak), queue = std::move(queue)]() -> std::optional<PixelBuffer> {
            auto q = queue.lock();
            if (!q) return std::nullopt;
            std::optional<PixelBuffer> read;
            auto readNow = [&] {
                if (auto self = weak.lock()) read = self->readPixels();
            };
            // A sync from the queue itself would wait for itself. Elsewhere the caller blocks
            // until the read is done, which also keeps the captured references valid.
            if (q->isCurrent()) readNow();
            else q->sync(readNow);
            return read;
        };
    }

    // An extra read beside the ticks. It leaves the damage and changePending alone, so the next
    // tick still sees its change. A reserved slot must end in giveBack() or lend().
    std::optional<PixelBuffer> readPixels() {
        if (ended || stopped->load() || !connection || !viewable) return std::nullopt;
        auto slot = pool ? pool->reserve() : std::nullopt;
        if (!slot) return std::nullopt;
        if (!WindowPixmapGrabber(connection, root).readInto(frame, slot->segment, uint16_t(frameWidth), uint16_t(frameHeight))) {
            pool->giveBack(*slot);
            return std::nullopt;
        }
        return pool->lend(*slot);
    }

    void deliver(WindowFrameStatus status, std::optional<PixelBuffer> pixels, bool onServer = false) {
        WindowCaptureSample sample;
        sample.info.status = status;
        if (onServer) {
            sample.serverPicture = named;
            sample.readPixels = pixelReader(weak_from_this(), queue);
        }
        // The content rectangle goes with a new picture; suspended and idle samples carry none. On
        // the server path `pixels` has a size but no memory.
        if (pixels) {
            sample.info.contentRect = content;
            sample.info.scaleFactor = 1.0;
            sample.info.contentScale = 1.0;
        }
        sample.pixels = std::move(pixels);
        sample.presentationSeconds = sampleSeconds(ContinuousClock::now());
        post([onSample = output.onSample, sample = std::move(sample)]() mutable {
            if (onSample) onSample(std::move(sample));
        });
    }

    // The order matters: events may set `gone` or `geometryStale`, which the tests after them act
    // on. The next tick is armed before the picture is read, so the early returns that follow do
    // not stop the capture.
    void tick() {
        timer.reset();
        if (ended || stopped->load()) return;
        readEvents();
        if (xcb_connection_has_error(connection)) return end("the X server connection was lost");
        if (gone) return end("window " + std::to_string(client) + " is gone");
        if (geometryStale && !readGeometry()) return end("window " + std::to_string(client) + " is gone");
        armTick();
        if (!viewable) return deliver(WindowFrameStatus::suspended, std::nullopt);
        if (!changePending) return deliver(WindowFrameStatus::idle, std::nullopt);
        if (configuration.picturesOnServer) {
            // The server canvas draws the window from its pixmap: the sample only tells of the change.
            if (namedStale && !nameFramePixmap()) {
                geometryStale = true;  // unmapped or gone meanwhile: the next tick reads its state again
                return;
            }
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
            // No reply is awaited here, so without a flush the subtraction could sit in the buffer
            // and further damage would go unreported.
            xcb_flush(connection);
            changePending = false;
            return deliver(WindowFrameStatus::complete, PixelBuffer{nullptr, nullptr, frameWidth, frameHeight, 0}, true);
        }
        auto slot = pool ? pool->reserve() : std::nullopt;
        if (!slot) return;  // every buffer is held: the change stays pending for the next tick
        // Subtracted before the read: drawing that happens meanwhile raises a new event and a
        // later read. The other way round it would be wiped unseen.
        xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
        if (!WindowPixmapGrabber(connection, root).readInto(frame, slot->segment, uint16_t(frameWidth),
                                                            uint16_t(frameHeight))) {
            pool->giveBack(*slot);
            geometryStale = true;  // unmapped or resized meanwhile: the next tick reads its state again
            return;
        }
        // Cleared before the queued events are read, or damage that came in with the reply would
        // be forgotten. A failed read leaves it set, so the next viewable tick tries again.
        changePending = false;
        deliver(WindowFrameStatus::complete, pool->lend(*slot));
        readEvents(false);  // damage read in with the reply waits for no new readiness of the socket
    }

    // Reports ENOENT for each reason, a lost connection included. stop() silences the callback if
    // it has not run yet.
    void end(std::string reason) {
        ended = true;
        post([onStopped = output.onStopped, reason = std::move(reason)] {
            if (onStopped) onStopped(Error{reason, ENOENT});
        });
        close();
    }

    // May be called again: the second call finds nothing left. Pool, pixmap, damage and
    // redirection need the connection, so it goes last.
    void close() {
        if (timer) timer->cancel();
        timer.reset();
        pool.reset();  // detaches its segments while the connection is open
        if (connection) {
            if (named && !xcb_connection_has_error(connection)) xcb_free_pixmap(connection, named);
            named = 0;
            detachFrame();
            xcb_disconnect(connection);
            connection = nullptr;
        }
    }
};

XCompositeWindowCapture::XCompositeWindowCapture(std::string display, uint32_t windowID,
                                                 const ScreenCaptureConfiguration& configuration,
                                                 WindowCaptureOutput output, std::shared_ptr<Executor> outputExecutor)
    : queue_(std::make_shared<SerialQueue>("capture.x11.window")), core_(std::make_shared<Core>()) {
    core_->display = std::move(display);
    core_->client = windowID;
    core_->configuration = configuration;
    core_->output = std::move(output);
    core_->outputExecutor = std::move(outputExecutor);
    core_->queue = queue_;
}

XCompositeWindowCapture::~XCompositeWindowCapture() { stop(); }

void XCompositeWindowCapture::start(Completion done) {
    queue_->post([core = core_, done = std::move(done)] {
        std::optional<Error> error;
        if (core->stopped->load()) {
            error = Error{"the capture was stopped", ECANCELED};
        } else {
            error = core->open();
            if (error) core->close();
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void XCompositeWindowCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)] {
        std::optional<Error> error;
        if (core->ended || core->stopped->load()) {
            error = Error{"the capture has ended", ECANCELED};
        } else {
            core->configuration = configuration;
            if (core->connection) {
                if (core->timer) core->timer->cancel();
                // Set one interval back so that armTick() makes the next tick due now. Before
                // start() there is no connection and just the configuration is kept.
                core->due = ContinuousClock::now() - tickInterval(configuration);
                core->armTick();
            }
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

// The flag goes up first, so a tick waiting on the queue returns early. From another thread the
// call waits until the connection is closed; on the queue itself a sync would never return, so it
// closes directly.
void XCompositeWindowCapture::stop() {
    if (core_->stopped->exchange(true)) return;
    if (queue_->isCurrent()) return core_->close();
    queue_->sync([core = core_] { core->close(); });
}

std::shared_ptr<ScreenCaptureStream> X11WindowCaptureService::makeWindowStream(
    uint32_t windowID, const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<XCompositeWindowCapture>(display_, windowID, configuration, std::move(output),
                                                     std::move(outputExecutor));
}

std::unique_ptr<ServerCanvas> X11WindowCaptureService::makeServerCanvas() { return XRenderServerCanvas::open(display_); }

std::shared_ptr<ScreenCaptureStream> X11WindowCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    // A monitor's picture is the whole buffer: its samples tell of no content rectangle.
    ScreenCaptureOutput screen{
        [onSample = output.onSample](ScreenSample sample) {
            WindowCaptureSample converted;
            // Statuses other than complete become idle, so a monitor's samples do not report
            // suspended.
            converted.info.status =
                sample.status == ScreenSampleStatus::complete ? WindowFrameStatus::complete : WindowFrameStatus::idle;
            converted.pixels = std::move(sample.pixels);
            converted.presentationSeconds = sample.presentationSeconds;
            if (onSample) onSample(std::move(converted));
        },
        {}, output.onStopped};
    return std::make_shared<XShmScreenCapture>(display_, displayID, configuration, std::move(screen),
                                               std::move(outputExecutor), SystemAudioCaptureFactory{});
}

}  // namespace velkora
