#include "platform/linux/x11/capture/XShmScreenCapture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "foundation/AsioQueue.h"
#include "foundation/Executor.h"
#include "foundation/StageTrace.h"
#include "platform/linux/x11/capture/CaptureTickSchedule.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/ShmPixelPool.h"
#include "platform/linux/x11/capture/WindowPixmapGrabber.h"
#include "platform/linux/x11/capture/XFixesCursorOverlay.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

double secondsOf(Instant instant) { return std::chrono::duration<double>(instant.time_since_epoch()).count(); }

constexpr Duration kWindowChangeHold = std::chrono::milliseconds(4);

Duration intervalOf(const ScreenCaptureConfiguration& configuration) {
    const double seconds = configuration.minimumFrameInterval > 0 ? configuration.minimumFrameInterval : 1.0 / 60;
    return fromSeconds(seconds);
}

}  // namespace

struct XShmScreenCapture::Core : std::enable_shared_from_this<Core> {
    std::string display;
    uint32_t displayID = 0;
    ScreenCaptureConfiguration configuration;
    ScreenCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    SystemAudioCaptureFactory makeAudio;
    std::weak_ptr<SerialQueue> queue;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint8_t rootDepth = 0;
    uint32_t damage = 0;
    uint8_t damageEvent = 0;
    PixelRect monitor;
    std::unique_ptr<ShmPixelPool> pool;
    std::unique_ptr<XFixesCursorOverlay> cursor;
    std::unique_ptr<SystemAudioCapture> audio;
    AudioSourceFilter audioFilter;  // kept for a sound capture made later
    // The connection's socket, watched on the capture's queue: damage wakes the capture, which grabs at
    // most once per minimum frame interval. A still screen costs nothing; only a drawn-in cursor, whose
    // moves bring no damage, keeps a tick at the interval.
    std::unique_ptr<asio::posix::stream_descriptor> events;
    // Every drawing request reports its own damage event, and each event carries the sequence number of
    // the last request of this connection the server had carried out when the drawing was done. Drawing
    // done before the server reached the request right after a grab's damage subtraction is in that grab;
    // its event, often read only with the grab's reply, is no change since.
    uint32_t grabbedThrough = 0;
    Timer timer;  // the next tick, armed while a change waits (or the cursor is drawn in)
    Instant timerDue{};
    CaptureTickSchedule schedule{fromSeconds(1.0 / 60)};
    bool changePending = true;  // the first tick always grabs
    // Leaving windows out: the top-level windows are redirected (the server still paints the screen) and
    // each changed tick composes the picture on `canvas` from their pixmaps, skipping the excluded ones.
    std::vector<uint32_t> excluded;
    bool compositeAvailable = false;
    bool redirected = false;
    xcb_pixmap_t canvas = 0;
    xcb_gcontext_t gc = 0;
    std::unique_ptr<RootBackdrop> ground;  // the root's background beneath the windows, while redirected
    // Drawing into redirected windows reaches no damage on the root: each top-level window has its own,
    // and the root's structure events tell of windows that come, go, move or restack.
    std::map<xcb_window_t, uint32_t> windowDamages;
    // The server paints a redirected window's drawing onto the screen just after the drawing, and that
    // paint is the root's damage. A grab sent on the window's own damage waits in the server behind the
    // paint (a copy of the whole window), so a change known only from a window's damage waits for the
    // root's, and for `kWindowChangeHold` at most: drawing that shows nowhere on the screen (beneath a
    // window left out) brings none.
    std::optional<Instant> windowChangeSeen;
    std::vector<WindowPixmapGrabber::StackedWindow> layout;
    bool layoutStale = true;
    // Whether a window left out is shown over the monitor now. While none is (the privacy shield's
    // windows exist from start-up but are mapped only while covering), the plain grab of the root gives
    // the same picture as composing it, at a fraction of the cost.
    bool excludedShown = false;
    bool ended = false;

    ~Core() { close(); }

    void post(std::function<void()> job) {
        outputExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    std::optional<Error> open() {
        int screenNumber = 0;
        std::string problem;
        connection = connectToXServer(display, &screenNumber, &problem);
        if (xcb_connection_has_error(connection)) return Error{problem, 0};
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root = screens.data->root;
        rootDepth = screens.data->root_depth;

        auto* shm = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
        const bool shmUsable = shm && (shm->major_version > 1 || shm->minor_version >= 2);
        free(shm);
        if (!shmUsable) return Error{"the X server has no MIT-SHM 1.2", 0};
        const auto* damageData = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damageData || !damageData->present) return Error{"the X server has no DAMAGE extension", 0};
        damageEvent = damageData->first_event;
        free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        const auto* compositeData = xcb_get_extension_data(connection, &xcb_composite_id);
        if (compositeData && compositeData->present) {
            auto* version = xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4),
                                                              nullptr);
            compositeAvailable = version && (version->major_version > 0 || version->minor_version >= 2);
            free(version);
        }

        auto monitors = RandrMonitorList::read(connection, root);
        if (!monitors.ok()) return monitors.error();
        bool found = false;
        for (const auto& candidate : *monitors)
            if (candidate.displayID == displayID) {
                monitor = candidate.pixels;
                found = true;
            }
        if (!found) return Error{"display " + std::to_string(displayID) + " is not listed", 0};

        watchDamage();
        auto created = ShmPixelPool::create(connection, std::max(1, configuration.queueDepth), monitor.width,
                                            monitor.height);
        if (!created.ok()) return created.error();
        pool = std::move(*created);
        cursor = std::make_unique<XFixesCursorOverlay>(connection);
        if (auto error = applyExclusions()) return error;
        applyAudio();
        if (auto q = queue.lock()) {
            events = std::make_unique<asio::posix::stream_descriptor>(strandOf(*q), xcb_get_file_descriptor(connection));
            watchEvents();
        }
        xcb_flush(connection);
        schedule.setInterval(intervalOf(configuration));
        armTick();
        return std::nullopt;
    }

    void applyAudio() {
        if (configuration.capturesAudio && !audio && makeAudio) {
            audio = makeAudio();
            if (!audio) return;
            if (audioFilter != AudioSourceFilter::everything()) audio->setFilter(audioFilter, [](std::optional<Error>) {});
            audio->start(configuration.sampleRate, configuration.channelCount,
                         [weak = weak_from_this()](CapturedAudio block) {
                             if (auto self = weak.lock())
                                 self->post([onAudio = self->output.onAudio, block = std::move(block)]() mutable {
                                     if (onAudio) onAudio(std::move(block));
                                 });
                         },
                         [](Error) {});
        } else if (!configuration.capturesAudio && audio) {
            audio->stop();
            audio.reset();
        }
    }

    // Switches between the plain grab and the composed one to match `excluded`.
    std::optional<Error> applyExclusions() {
        changePending = true;
        layoutStale = true;
        if (!excluded.empty() && !redirected) {
            if (!compositeAvailable) return Error{"the X server has no Composite 0.2 to leave windows out", 0};
            xcb_composite_redirect_subwindows(connection, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            canvas = xcb_generate_id(connection);
            xcb_create_pixmap(connection, rootDepth, canvas, root, uint16_t(monitor.width), uint16_t(monitor.height));
            gc = xcb_generate_id(connection);
            const uint32_t values[] = {0, 0};  // black foreground, no exposure events
            xcb_create_gc(connection, gc, canvas, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
            const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
            ground = std::make_unique<RootBackdrop>(connection, root, monitor);
            redirected = true;
        } else if (excluded.empty() && redirected) {
            releaseComposition();
        }
        return std::nullopt;
    }

    void releaseComposition() {
        if (!redirected) return;
        redirected = false;
        ground.reset();
        if (xcb_connection_has_error(connection)) return;
        const uint32_t noEvents = 0;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &noEvents);
        for (const auto& [window, damageID] : windowDamages) xcb_damage_destroy(connection, damageID);
        windowDamages.clear();
        xcb_free_gc(connection, gc);
        xcb_free_pixmap(connection, canvas);
        xcb_composite_unredirect_subwindows(connection, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(connection);
    }

    // Paints the monitor's picture without the excluded windows onto `canvas`: the root's own pixels,
    // then every viewable top-level window from its pixmap, bottom first. Windows of another depth than
    // the root's (with an alpha channel) cannot be copied and are left out too.
    void compose() {
        if (layoutStale) readLayout();
        WindowPixmapGrabber(connection, root).compose(canvas, gc, monitor, layout, *ground);
    }

    // The top-level windows to draw, bottom first, read again only after the root's structure changed.
    void readLayout() {
        layoutStale = false;
        // The root's background may have been set again since (it tells nobody): painted anew with each
        // change of the windows.
        ground->repaint();
        const WindowPixmapGrabber grabber(connection, root);
        std::set<xcb_window_t> skipped;
        for (uint32_t id : excluded)
            if (auto top = grabber.topLevelOf(id)) skipped.insert(*top);
        auto stacking = grabber.stackingOver(monitor, rootDepth, skipped);
        trackDamage(stacking.children);
        excludedShown = stacking.skippedShown;
        layout = std::move(stacking.drawn);
    }

    // The screen's changes are watched for unless the stream only carries sound: then nothing the windows
    // draw wakes the capture (its first picture is taken all the same).
    void watchDamage() {
        if (!configuration.soundOnly && !damage) {
            damage = xcb_generate_id(connection);
            xcb_damage_create(connection, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            layoutStale = true;  // the windows' own damages come with the next layout
        } else if (configuration.soundOnly && damage) {
            xcb_damage_destroy(connection, damage);
            damage = 0;
            for (const auto& [window, damageID] : windowDamages) xcb_damage_destroy(connection, damageID);
            windowDamages.clear();
        } else {
            return;
        }
        xcb_flush(connection);
    }

    // One damage per current top-level window (a damage of a destroyed window went with it).
    void trackDamage(const std::vector<xcb_window_t>& children) {
        if (!damage) return;
        const std::set<xcb_window_t> current(children.begin(), children.end());
        std::erase_if(windowDamages, [&](const auto& entry) { return !current.contains(entry.first); });
        for (auto child : children) {
            if (windowDamages.contains(child)) continue;
            const uint32_t damageID = xcb_generate_id(connection);
            xcb_damage_create(connection, damageID, child, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            windowDamages.emplace(child, damageID);
        }
    }

    void watchEvents() {
        if (!events || ended || stopped->load()) return;
        events->async_wait(asio::posix::stream_descriptor::wait_read,
                           [weak = weak_from_this()](const std::error_code& error) {
                               if (error) return;
                               if (auto self = weak.lock()) self->eventsArrived();
                           });
    }

    void eventsArrived() {
        if (ended || stopped->load() || !connection) return;
        readEvents();
        if (xcb_connection_has_error(connection)) return end("the X server connection was lost");
        armTick();
        watchEvents();
    }

    // Arms the next tick while a change waits or the cursor is drawn in, as the schedule says; a change
    // that comes while only the cursor's later poll is armed brings the tick forward to its grab's slot.
    void armTick() {
        if (ended || stopped->load()) return;
        const Instant now = ContinuousClock::now();
        auto due = schedule.due(now, changePending || windowChangeSeen, configuration.showsCursor);
        if (!due) return;
        if (!changePending && windowChangeSeen) due = std::max(*due, *windowChangeSeen + windowChangeHold());
        if (timer) {
            if (timerDue <= *due) return;
            timer->cancel();
            timer.reset();
        }
        auto q = queue.lock();
        if (!q) return;
        timerDue = *due;
        timer = q->schedule(*due - now, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    Duration windowChangeHold() const { return std::min(schedule.interval() / 2, kWindowChangeHold); }

    // Reads the events waiting on the connection (also those read in with a reply). The first change
    // since the last grab tells the schedule when it came.
    void readEvents() {
        const bool waiting = changePending;
        readAllEvents();
        if (changePending && !waiting) {
            schedule.changeArrived(ContinuousClock::now());
            stagetrace::mark("damage");
        }
    }

    void readAllEvents() {
        while (auto* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                PixelRect area{notify->area.x, notify->area.y, notify->area.width, notify->area.height};
                const bool grabbed = int32_t(event->full_sequence - grabbedThrough) <= 0;
                if (!grabbed && notify->drawable == root && area.intersects(monitor)) changePending = true;
                // While no window left out shows, the picture is the root's own, which only the root's
                // damage changes: a window's drawing that reached no part of the screen (beneath another
                // window) changes nothing in it.
                if (!grabbed && notify->drawable != root && excludedShown && !windowChangeSeen)
                    windowChangeSeen = ContinuousClock::now();
            } else if (redirected) {
                switch (event->response_type & 0x7f) {
                    case XCB_CREATE_NOTIFY:
                    case XCB_DESTROY_NOTIFY:
                    case XCB_MAP_NOTIFY:
                    case XCB_UNMAP_NOTIFY:
                    case XCB_CONFIGURE_NOTIFY:
                    case XCB_REPARENT_NOTIFY:
                    case XCB_CIRCULATE_NOTIFY:
                        changePending = true;
                        layoutStale = true;
                        break;
                    default: break;
                }
            }
            free(event);
        }
    }

    void tick() {
        timer.reset();
        if (ended || stopped->load()) return;
        const Instant due = timerDue, ranAt = ContinuousClock::now();
        readEvents();
        if (xcb_connection_has_error(connection)) return end("the X server connection was lost");
        if (configuration.showsCursor && cursor->refresh(monitor)) changePending = true;
        if (windowChangeSeen && ranAt >= *windowChangeSeen + windowChangeHold()) changePending = true;
        const double presentation = secondsOf(ContinuousClock::now());
        if (!changePending) {
            schedule.idle(ranAt);
            post([onScreen = output.onScreen, presentation] {
                if (onScreen) onScreen(ScreenSample{ScreenSampleStatus::idle, std::nullopt, presentation});
            });
            return armTick();
        }
        auto slot = pool->reserve();
        if (!slot) {
            schedule.blocked(ranAt);
            return armTick();  // the change stays pending for the next tick
        }
        schedule.grabbed(due, ranAt);
        // Drawing the server has done by the time it reaches the next request is in the grab that follows.
        // The subtraction only keeps the server's record of damage small: each drawing reports anew.
        if (damage) grabbedThrough = xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE).sequence;
        xcb_drawable_t source = root;
        PixelRect area = monitor;
        if (redirected && layoutStale) readLayout();
        bool read = false;
        if (redirected && excludedShown) {
            // A window over the whole monitor (a full-screen one beneath the windows left out) is the
            // picture itself: read from its pixmap, without composing a copy of it first.
            if (auto sole = WindowPixmapGrabber::soleCover(monitor, layout))
                read = WindowPixmapGrabber(connection, root)
                           .readInto(sole->id, slot->segment, uint16_t(monitor.width), uint16_t(monitor.height),
                                     int16_t(monitor.x - sole->frame.x), int16_t(monitor.y - sole->frame.y));
            if (!read) {
                compose();
                source = canvas;
                area = PixelRect{0, 0, monitor.width, monitor.height};
            }
        }
        if (!read) {
            auto* reply = xcb_shm_get_image_reply(
                connection,
                xcb_shm_get_image(connection, source, int16_t(area.x), int16_t(area.y), uint16_t(area.width),
                                  uint16_t(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, slot->segment, 0),
                nullptr);
            if (!reply) {
                pool->giveBack(*slot);
                return end("display " + std::to_string(displayID) + " can no longer be captured");
            }
            free(reply);
        }
        if (configuration.showsCursor) cursor->drawInto(slot->pixels, pool->width() * 4, monitor);
        changePending = false;
        windowChangeSeen.reset();
        PixelBuffer pixels = pool->lend(*slot);
        stagetrace::mark("grab");
        post([onScreen = output.onScreen, pixels = std::move(pixels), presentation] {
            if (onScreen) onScreen(ScreenSample{ScreenSampleStatus::complete, pixels, presentation});
        });
        readEvents();  // damage read in with the grab's reply waits for no new readiness of the socket
        armTick();
    }

    void end(std::string reason) {
        ended = true;
        post([onStopped = output.onStopped, reason = std::move(reason)] {
            if (onStopped) onStopped(Error{reason, 0});
        });
        close();
    }

    void close() {
        if (timer) timer->cancel();
        timer.reset();
        if (events) {
            events->cancel();
            events->release();  // the connection owns its socket
            events.reset();
        }
        if (audio) audio->stop();
        audio.reset();
        cursor.reset();
        pool.reset();  // detaches its segments while the connection is open
        if (connection) {
            releaseComposition();
            if (damage && !xcb_connection_has_error(connection)) xcb_damage_destroy(connection, damage);
            xcb_disconnect(connection);
            connection = nullptr;
        }
    }
};

XShmScreenCapture::XShmScreenCapture(std::string display, uint32_t displayID,
                                     const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
                                     std::shared_ptr<Executor> outputExecutor, SystemAudioCaptureFactory audio)
    : queue_(std::make_shared<SerialQueue>("capture.x11")), core_(std::make_shared<Core>()) {
    core_->display = std::move(display);
    core_->displayID = displayID;
    core_->configuration = configuration;
    core_->output = std::move(output);
    core_->outputExecutor = std::move(outputExecutor);
    core_->makeAudio = std::move(audio);
    core_->queue = queue_;
}

XShmScreenCapture::~XShmScreenCapture() { stop(); }

void XShmScreenCapture::start(Completion done) {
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

void XShmScreenCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)] {
        std::optional<Error> error;
        if (core->ended || core->stopped->load()) {
            error = Error{"the capture has ended", ECANCELED};
        } else {
            const bool cursorChanged = core->configuration.showsCursor != configuration.showsCursor;
            core->configuration = configuration;
            core->schedule.setInterval(intervalOf(configuration));
            if (cursorChanged) core->changePending = true;
            if (core->connection) {
                core->watchDamage();
                core->applyAudio();
                core->armTick();
            }
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void XShmScreenCapture::updateAudioFilter(const AudioSourceFilter& filter, Completion done) {
    queue_->post([core = core_, filter, done = std::move(done)] {
        auto answer = [core, done](std::optional<Error> error) {
            core->outputExecutor->post([done, error = std::move(error)] { done(error); });
        };
        if (core->ended || core->stopped->load()) return answer(Error{"the capture has ended", ECANCELED});
        core->audioFilter = filter;
        if (!core->audio) return answer(std::nullopt);  // a sound capture made later starts with it
        core->audio->setFilter(filter, std::move(answer));
    });
}

void XShmScreenCapture::updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion done) {
    queue_->post([core = core_, windowIDs = std::move(windowIDs), done = std::move(done)]() mutable {
        std::optional<Error> error;
        if (core->ended || core->stopped->load()) {
            error = Error{"the capture has ended", ECANCELED};
        } else {
            std::swap(core->excluded, windowIDs);
            // Before the start the filter waits for the connection; a refusal keeps the previous one.
            if (core->connection) {
                error = core->applyExclusions();
                if (error) core->excluded = std::move(windowIDs);
                xcb_flush(core->connection);
                core->armTick();
            }
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void XShmScreenCapture::stop() {
    if (core_->stopped->exchange(true)) return;
    // The connection is closed before this returns: a display server that goes next (the session
    // ending, a test's server) must find no capture still writing to it. A tick under way is at most
    // one grab.
    if (queue_->isCurrent()) return core_->close();
    queue_->sync([core = core_] { core->close(); });
}

std::shared_ptr<ScreenCaptureStream> X11ScreenCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<XShmScreenCapture>(display_, displayID, configuration, std::move(output),
                                               std::move(outputExecutor), audio_);
}

}  // namespace velkora
