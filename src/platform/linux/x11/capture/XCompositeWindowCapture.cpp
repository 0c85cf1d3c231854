#include "platform/linux/x11/capture/XCompositeWindowCapture.h"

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
#include "foundation/StageTrace.h"
#include "platform/linux/x11/capture/CaptureTickSchedule.h"
#include "platform/linux/x11/capture/ShmPixelPool.h"
#include "platform/linux/x11/capture/WindowPixmapGrabber.h"
#include "platform/linux/x11/capture/XRenderServerCanvas.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "platform/linux/x11/capture/XWindowCaptureConnection.h"

namespace velkora {

namespace {

double sampleSeconds(Instant instant) { return std::chrono::duration<double>(instant.time_since_epoch()).count(); }

Duration tickInterval(const ScreenCaptureConfiguration& configuration) {
    return fromSeconds(configuration.minimumFrameInterval > 0 ? configuration.minimumFrameInterval : 1.0 / 60);
}

}  // namespace

struct XCompositeWindowCapture::Core : std::enable_shared_from_this<Core>, XWindowCaptureConnection::Listener {
    xcb_window_t client = 0;
    ScreenCaptureConfiguration configuration;
    WindowCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    std::shared_ptr<XWindowCaptureConnection> shared;  // held from the start until the capture ends
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    xcb_connection_t* connection = nullptr;  // the shared one's, while this capture is on it
    xcb_window_t root = 0;
    xcb_window_t frame = 0;  // the top-level window that holds the client, redirected while we hold it
    uint32_t damage = 0;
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
    bool reframe = false;
    bool ended = false;
    // Ticks run only while something waits: a change (at most one read a minimum frame interval), or,
    // one interval after a read, the report that the window has since been still. A still window, or a
    // hidden one whose state was told, costs nothing until the server tells of it again.
    CaptureTickSchedule schedule{fromSeconds(1.0 / 60)};
    bool stillnessTold = true;
    bool hiddenTold = false;

    ~Core() override { close(); }

    // Through the connection: the samples of one round of ticks reach the output in one job.
    void post(std::function<void()> job) {
        shared->post(outputExecutor, [stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    std::optional<Error> open() {
        if (auto error = shared->open()) return error;
        connection = shared->get();
        root = shared->root();
        // The client's own events tell of mapping, iconifying (an unmap), reframing and its end.
        shared->watchWindow(client, this);
        auto attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, client), nullptr);
        if (!attributes) return Error{"window " + std::to_string(client) + " does not exist", ENOENT};
        free(attributes);
        if (auto error = attachFrame()) return error;
        xcb_flush(connection);
        schedule.setInterval(tickInterval(configuration));
        armTick();
        return std::nullopt;
    }

    // Redirects and watches the frame that holds the client now.
    std::optional<Error> attachFrame() {
        detachFrame();
        auto top = WindowPixmapGrabber(connection, root).topLevelOf(client);
        if (!top) return Error{"window " + std::to_string(client) + " is not on the screen", ENOENT};
        frame = *top;
        shared->redirect(frame);
        if (frame != client) shared->watchWindow(frame, this);
        damage = shared->createDamage(frame, this);
        geometryStale = true;
        changePending = true;
        return std::nullopt;
    }

    void detachFrame() {
        if (!frame) return;
        if (damage) shared->destroyDamage(damage);
        damage = 0;
        if (frame != client) shared->unwatchWindow(frame, this);
        shared->unredirect(frame);
        frame = 0;
    }

    // The frame's size, where the client lies in it and whether it shows; false when the window is gone.
    bool readGeometry() {
        geometryStale = false;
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
            const int width = frameGeometry->width + 2 * frameGeometry->border_width;
            const int height = frameGeometry->height + 2 * frameGeometry->border_width;
            // The pixmap includes the frame's border: the client's offset counts from the border's edge.
            content = CaptureFrameRect{double(offset->dst_x + frameGeometry->border_width),
                                       double(offset->dst_y + frameGeometry->border_width),
                                       double(clientGeometry->width), double(clientGeometry->height)};
            viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            namedStale = true;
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

    void windowEvent(const xcb_generic_event_t& event) override {
        if (ended || stopped->load()) return;
        const uint8_t type = event.response_type & 0x7f;
        if (type == shared->damageEvent() + XCB_DAMAGE_NOTIFY) {
            stagetrace::mark("damage", client);
            changePending = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == client) gone = true;
        } else if (type == XCB_REPARENT_NOTIFY) {
            if (reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window == client) reframe = true;
        } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
            geometryStale = true;
            changePending = true;
        }
        armTick();
    }

    void connectionLost() override {
        if (!ended && !stopped->load()) end("the X server connection was lost", ECONNRESET);
    }

    // Asks the shared connection for the next tick while one is needed: a change waiting is read at its
    // slot, a window's end or reframing is seen to at once.
    void armTick() {
        if (ended || stopped->load() || !connection) return;
        const Instant now = ContinuousClock::now();
        std::optional<Instant> due;
        if (gone || reframe) due = now;
        else due = schedule.due(now, changePending || !stillnessTold, false);
        if (!due) return;
        // A tick may wait a little to share a wake-up with another capture's: never earlier than its slot.
        shared->requestTick(this, *due, gone || reframe ? Duration::zero() : tickInterval(configuration) / 8);
    }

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
        return [weak = std::move(weak), queue = std::move(queue)]() -> std::optional<PixelBuffer> {
            auto q = queue.lock();
            if (!q) return std::nullopt;
            std::optional<PixelBuffer> read;
            auto readNow = [&] {
                if (auto self = weak.lock()) read = self->readPixels();
            };
            if (q->isCurrent()) readNow();
            else q->sync(readNow);
            return read;
        };
    }

    std::optional<PixelBuffer> readPixels() {
        if (ended || stopped->load() || !connection || !viewable) return std::nullopt;
        auto slot = pool ? pool->reserve() : std::nullopt;
        if (!slot) return std::nullopt;
        const bool read = WindowPixmapGrabber(connection, root).readInto(frame, slot->segment, uint16_t(frameWidth), uint16_t(frameHeight));
        shared->dispatchQueued();  // events read in with the reply wait for no new readiness of the socket
        if (!read) {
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
            sample.readPixels = pixelReader(weak_from_this(), shared->queue());
        }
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

    void tickDue(Instant due) override {
        if (ended || stopped->load()) return;
        const Instant now = ContinuousClock::now();
        if (gone) return end("window " + std::to_string(client) + " is gone");
        if (reframe) {
            // The manager framed the window anew (or let it go): follow it to its new top-level window.
            reframe = false;
            if (attachFrame()) return end("window " + std::to_string(client) + " is gone");
        }
        if (geometryStale && !readGeometry()) return end("window " + std::to_string(client) + " is gone");
        if (!viewable) {
            schedule.idle(now);
            changePending = false;  // its showing again reads it anew
            stillnessTold = true;
            if (!hiddenTold) deliver(WindowFrameStatus::suspended, std::nullopt);
            hiddenTold = true;
            return;
        }
        hiddenTold = false;
        if (!changePending) {
            schedule.idle(now);
            stillnessTold = true;
            return deliver(WindowFrameStatus::idle, std::nullopt);
        }
        if (configuration.picturesOnServer) {
            // The server canvas draws the window from its pixmap: the sample only tells of the change.
            if (namedStale && !nameFramePixmap()) {
                geometryStale = true;  // unmapped or gone meanwhile: the next tick reads its state again
                schedule.blocked(now);
                return armTick();
            }
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);  // sent with the round's other requests
            // The canvas draws the pixmap over a connection of its own, which the server may serve before
            // this one: were the frame told before the subtract had run, a paint the server ran between the
            // two would be cleared from the damage unreported, its change never shown.
            shared->awaitServerBeforeJobs();
            changePending = false;
            stillnessTold = false;
            schedule.grabbed(due, now);
            stagetrace::mark("tile", client);
            deliver(WindowFrameStatus::complete, PixelBuffer{nullptr, nullptr, frameWidth, frameHeight, 0}, true);
            return armTick();
        }
        auto slot = pool ? pool->reserve() : std::nullopt;
        if (!slot) {
            schedule.blocked(now);  // every buffer is held: the change stays pending for the next tick
            return armTick();
        }
        xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
        if (!WindowPixmapGrabber(connection, root).readInto(frame, slot->segment, uint16_t(frameWidth),
                                                            uint16_t(frameHeight))) {
            pool->giveBack(*slot);
            geometryStale = true;  // unmapped or resized meanwhile: the next tick reads its state again
            schedule.blocked(now);
            return armTick();
        }
        changePending = false;
        stillnessTold = false;
        schedule.grabbed(due, now);
        stagetrace::mark("tile", client);
        deliver(WindowFrameStatus::complete, pool->lend(*slot));
        armTick();
    }

    // A new interval takes effect at once: a change waiting is read now.
    void retune(const ScreenCaptureConfiguration& updated) {
        configuration = updated;
        schedule = CaptureTickSchedule(tickInterval(configuration));
        if (!connection) return;
        shared->cancelTick(this);
        armTick();
    }

    // ENOENT tells that the window itself is gone; any other code, that the stream ended for another reason.
    void end(std::string reason, int code = ENOENT) {
        ended = true;
        post([onStopped = output.onStopped, reason = std::move(reason), code] {
            if (onStopped) onStopped(Error{reason, code});
        });
        close();
    }

    void close() {
        if (!shared) return;
        pool.reset();  // detaches its segments while the connection is open
        if (connection) {
            if (named && !shared->lost() && !xcb_connection_has_error(connection)) xcb_free_pixmap(connection, named);
            named = 0;
            detachFrame();
            shared->unwatchWindow(client, this);
            if (!shared->lost() && !xcb_connection_has_error(connection)) xcb_flush(connection);
        }
        shared->remove(this);
        connection = nullptr;
        shared.reset();  // the last capture on the connection closes it
    }
};

XCompositeWindowCapture::XCompositeWindowCapture(std::shared_ptr<XWindowCaptureConnection> connection,
                                                 uint32_t windowID, const ScreenCaptureConfiguration& configuration,
                                                 WindowCaptureOutput output, std::shared_ptr<Executor> outputExecutor)
    : queue_(connection->queue()), core_(std::make_shared<Core>()) {
    core_->shared = std::move(connection);
    core_->client = windowID;
    core_->configuration = configuration;
    core_->output = std::move(output);
    core_->outputExecutor = std::move(outputExecutor);
}

XCompositeWindowCapture::~XCompositeWindowCapture() { stop(); }

void XCompositeWindowCapture::start(Completion done) {
    queue_->post([core = core_, done = std::move(done)] {
        std::optional<Error> error;
        if (core->stopped->load() || !core->shared) {
            error = Error{"the capture was stopped", ECANCELED};
        } else {
            error = core->open();
            if (error) core->close();
            else core->shared->dispatchQueued();
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void XCompositeWindowCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)] {
        std::optional<Error> error;
        if (core->ended || core->stopped->load()) error = Error{"the capture has ended", ECANCELED};
        else core->retune(configuration);
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void XCompositeWindowCapture::stop() {
    if (core_->stopped->exchange(true)) return;
    if (queue_->isCurrent()) return core_->close();
    queue_->sync([core = core_] { core->close(); });
}

std::shared_ptr<ScreenCaptureStream> X11WindowCaptureService::makeWindowStream(
    uint32_t windowID, const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    std::shared_ptr<XWindowCaptureConnection> connection;
    {
        std::lock_guard guard(lock_);
        connection = windows_.lock();
        if (!connection || connection->lost()) {
            connection = XWindowCaptureConnection::make(display_);
            windows_ = connection;
        }
    }
    return std::make_shared<XCompositeWindowCapture>(std::move(connection), windowID, configuration, std::move(output),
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
