#include "platform/linux/MutterScreenCapture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "foundation/Executor.h"
#include "platform/linux/CaptureTicks.h"
#include "platform/linux/MutterBus.h"
#include "platform/linux/MutterCastSession.h"
#include "platform/linux/MutterDesktop.h"
#include "platform/linux/MutterDisplayState.h"
#include "platform/linux/MutterVirtualMonitors.h"
#include "platform/linux/PipeWireStream.h"

namespace velkora {

struct MutterScreenCapture::Core : std::enable_shared_from_this<Core> {
    uint32_t displayID = 0;
    ScreenCaptureConfiguration configuration;
    ScreenCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    std::weak_ptr<SerialQueue> queue;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<MutterVirtualStreams> virtualStreams;

    std::string connector;
    std::unique_ptr<MutterCastSession> session;
    std::shared_ptr<PipeWireStream> stream;
    std::shared_ptr<MutterVirtualStream> adopted;  // a virtual monitor's own stream, read instead of a session
    uint64_t attachment = 0;
    std::optional<PixelBuffer> newest;  // a picture not delivered yet
    Timer timer;
    Instant armedFor;  // when the timer fires
    Instant lastTick;
    Instant nextPoll;
    std::optional<std::string> pendingEnd;
    Instant pendingEndBy;
    bool ended = false;

    ~Core() { close(); }

    void post(std::function<void()> job) {
        outputExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    std::optional<Error> open() {
        // A virtual monitor's own stream carries no pointer: one drawn into the pixels is recorded anew.
        if (virtualStreams && !configuration.showsCursor)
            if (auto shown = virtualStreams->find(displayID)) return adopt(std::move(shown));
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return bus.error();
        auto state = MutterDisplayState::read(bus->get());
        if (!state) return state.error();
        const MutterMonitor* monitor = state->monitor(displayID);
        if (!monitor || !monitor->currentMode())
            return Error{"display " + std::to_string(displayID) + " is not listed", ENODEV};
        connector = monitor->connector;
        return openSession();
    }

    std::optional<Error> openSession() {
        MutterCastRequest request;
        request.connector = connector;
        request.embedsCursor = configuration.showsCursor;
        auto started = MutterCastSession::start(request);
        if (!started) return started.error();
        session = std::move(*started);
        auto q = queue.lock();
        if (!q) return Error{"the capture was stopped", ECANCELED};
        PipeWireStreamOptions options;
        options.nodeID = session->nodeID();
        options.poolSize = std::max(2, configuration.queueDepth);
        options.name = "velkora-capture";
        auto opened = PipeWireStream::open(options, streamEvents(), q);
        if (!opened) return opened.error();
        stream = *opened;
        startTicking();
        return std::nullopt;
    }

    // A virtual monitor is recorded already: its stream is read as it is.
    std::optional<Error> adopt(std::shared_ptr<MutterVirtualStream> shown) {
        auto q = queue.lock();
        if (!q) return Error{"the capture was stopped", ECANCELED};
        connector = shown->connector();
        adopted = std::move(shown);
        attachment = adopted->attach(streamEvents(), q);
        startTicking();
        return std::nullopt;
    }

    PipeWireStreamEvents streamEvents() {
        PipeWireStreamEvents events;
        events.onFrame = [weak = weak_from_this()](PipeWireFrame frame) {
            if (auto self = weak.lock(); self && frame.pixels) self->pictureCame(std::move(*frame.pixels));
        };
        events.onStopped = [weak = weak_from_this()](Error error) {
            if (auto self = weak.lock()) self->streamStopped(error.message);
        };
        return events;
    }

    void startTicking() {
        lastTick = ContinuousClock::now() - captureTickOf(configuration);
        arm(ContinuousClock::now());
    }

    // A picture waits for the tick one frame interval after the last; a still screen's slow wait ends.
    // One that comes when that tick is due already is ticked at once, not through a timer.
    void pictureCame(PixelBuffer pixels) {
        newest = std::move(pixels);
        const Instant due = lastTick + captureTickOf(configuration);
        if (due <= ContinuousClock::now()) return tick();
        if (armedFor > due) arm(due);
    }

    // The stream ends a little before the bus tells of a compositor that died: the session's news is
    // waited for over the next ticks, for half a second, so that the end says what really happened.
    void streamStopped(std::string reason) {
        if (pendingEnd) return;
        pendingEnd = std::move(reason);
        pendingEndBy = ContinuousClock::now() + std::chrono::milliseconds(500);
    }

    void closeSession() {
        if (stream) stream->stop();
        stream.reset();
        session.reset();
        if (adopted) adopted->detach(attachment);
        adopted.reset();
        newest.reset();
        pendingEnd.reset();
    }

    void arm(Instant at) {
        auto q = queue.lock();
        if (!q || ended || stopped->load()) return;
        if (timer) timer->cancel();
        const Instant now = ContinuousClock::now();
        armedFor = std::max(at, now);
        timer = q->schedule(armedFor - now, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    void tick() {
        if (ended || stopped->load()) return;
        // The session's news (closed, compositor gone) is read ten times a second, not at every tick.
        const Instant now = ContinuousClock::now();
        lastTick = now;
        if ((session || adopted) && now >= nextPoll) {
            nextPoll = now + std::chrono::milliseconds(100);
            if (session && !session->poll()) return end(session->endReason());
            if (adopted && !adopted->alive()) return end(adopted->endReason());
        }
        if (pendingEnd && now >= pendingEndBy) return end(*pendingEnd);
        const double presentation = captureNowSeconds();
        std::optional<PixelBuffer> pixels = std::move(newest);
        newest.reset();
        // While pictures come (or an end is awaited) the next tick is a frame interval away; a still
        // screen is ticked again only when a picture comes or the session is read next.
        arm(pixels || pendingEnd ? now + captureTickOf(configuration) : nextPoll);
        post([onScreen = output.onScreen, pixels = std::move(pixels), presentation] {
            if (!onScreen) return;
            if (pixels) onScreen(ScreenSample{ScreenSampleStatus::complete, pixels, presentation});
            else onScreen(ScreenSample{ScreenSampleStatus::idle, std::nullopt, presentation});
        });
    }

    void end(std::string reason) {
        if (ended) return;
        ended = true;
        // Whichever part noticed first (the stream, the session, the bus), a compositor no longer on the
        // bus is the whole display gone: say so, not which part broke.
        if (!sessionBusNameOwned(mutter::kScreenCastName)) reason = "the desktop's display server is gone";
        post([onStopped = output.onStopped, reason = std::move(reason)] {
            if (onStopped) onStopped(Error{reason, 0});
        });
        close();
    }

    void close() {
        if (timer) timer->cancel();
        timer.reset();
        closeSession();
    }
};

MutterScreenCapture::MutterScreenCapture(uint32_t displayID, const ScreenCaptureConfiguration& configuration,
                                         ScreenCaptureOutput output, std::shared_ptr<Executor> outputExecutor,
                                         std::shared_ptr<MutterVirtualStreams> virtualStreams)
    : queue_(std::make_shared<SerialQueue>("capture.mutter")), core_(std::make_shared<Core>()) {
    core_->virtualStreams = std::move(virtualStreams);
    core_->displayID = displayID;
    core_->configuration = configuration;
    core_->output = std::move(output);
    core_->outputExecutor = std::move(outputExecutor);
    core_->queue = queue_;
}

MutterScreenCapture::~MutterScreenCapture() { stop(); }

void MutterScreenCapture::start(Completion done) {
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

void MutterScreenCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)] {
        std::optional<Error> error;
        if (core->ended || core->stopped->load()) {
            error = Error{"the capture has ended", ECANCELED};
        } else {
            const bool cursorChanged = core->configuration.showsCursor != configuration.showsCursor;
            core->configuration = configuration;
            // Whether the compositor draws the pointer is fixed for a session: a new one records it anew.
            if (cursorChanged && (core->session || core->adopted)) {
                core->close();
                error = core->open();
                if (error) core->end(error->message);
            }
        }
        core->outputExecutor->post([done, error] { done(error); });
    });
}

void MutterScreenCapture::stop() {
    if (core_->stopped->exchange(true)) return;
    // The session is closed before this returns, so that the compositor's monitor is free for the next.
    if (queue_->isCurrent()) return core_->close();
    queue_->sync([core = core_] { core->close(); });
}

std::shared_ptr<ScreenCaptureStream> MutterScreenCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<MutterScreenCapture>(displayID, configuration, std::move(output), std::move(outputExecutor),
                                                 virtualStreams_);
}

}  // namespace velkora
