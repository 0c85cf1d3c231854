#include "platform/linux/pipewire/PipeWireScreenCapture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "foundation/Executor.h"
#include "platform/linux/pipewire/CaptureTicks.h"

namespace velkora {

namespace {

// How often a start that waits for its stream looks again.
constexpr Duration kStreamStartPoll = std::chrono::milliseconds(20);

}  // namespace

PipeWireStreamOptions pipeWireCaptureStreamOptions(uint32_t nodeID, const ScreenCaptureConfiguration& configuration) {
    PipeWireStreamOptions options;
    options.nodeID = nodeID;
    options.poolSize = std::max(2, configuration.queueDepth);
    options.name = "velkora-capture";
    return options;
}

struct PipeWireScreenCapture::Core : std::enable_shared_from_this<Core> {
    Core(std::unique_ptr<PipeWireCaptureSource> from, PipeWireCapturePace paced,
         const ScreenCaptureConfiguration& configured, ScreenCaptureOutput out, std::shared_ptr<Executor> executor,
         std::weak_ptr<SerialQueue> own)
        : source(std::move(from)), pace(std::move(paced)), configuration(configured), output(std::move(out)),
          outputExecutor(std::move(executor)), queue(std::move(own)) {}

    std::unique_ptr<PipeWireCaptureSource> source;
    const PipeWireCapturePace pace;
    ScreenCaptureConfiguration configuration;
    ScreenCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    std::weak_ptr<SerialQueue> queue;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    bool opened = false;                // the source holds a stream
    std::optional<PixelBuffer> newest;  // a picture not delivered yet
    Completion pendingStart;            // the start, until the source's stream runs
    Timer timer;
    Instant armedFor;  // when the timer fires
    Instant lastTick;
    Instant nextTick;  // a steady pace's
    Instant nextRead;  // when the session is read next
    std::optional<Error> pendingEnd;
    Instant pendingEndBy;
    bool ended = false;

    ~Core() { close(); }

    // Samples and the end go out only while the capture is not stopped.
    void post(std::function<void()> job) {
        outputExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }
    // Answers too, unless the stop waits for the capture's queue (see the pace).
    void answer(Completion done, std::optional<Error> error) {
        auto job = [done = std::move(done), error = std::move(error)] { done(error); };
        if (pace.stopWaitsForClose) outputExecutor->post(std::move(job));
        else post(std::move(job));
    }
    // A start is answered once whatever came meanwhile, a stop too: its owner waits for the answer to
    // finish or undo what it began.
    void answerStart(Completion done, std::optional<Error> error) {
        outputExecutor->post([done = std::move(done), error = std::move(error)] { done(error); });
    }
    static Error stoppedError() { return Error{"the capture was stopped", ECANCELED}; }
    // A call that comes after the capture stopped or ended is told so.
    void refuse(Completion done, const char* reason) { answer(std::move(done), Error{reason, ECANCELED}); }

    PipeWireStreamEvents streamEvents() {
        PipeWireStreamEvents events;
        events.onFrame = [weak = weak_from_this()](PipeWireFrame frame) {
            auto self = weak.lock();
            if (!self) return;
            self->source->sawFrame(frame);
            if (frame.pixels) self->pictureCame(std::move(*frame.pixels));
        };
        events.onStopped = [weak = weak_from_this()](Error error) {
            if (auto self = weak.lock()) self->streamStopped(std::move(error));
        };
        return events;
    }

    std::optional<Error> open() {
        auto error = source->open({configuration, streamEvents(), queue, [stopped = stopped] { return stopped->load(); },
                                   [weak = weak_from_this()] {
                                       if (auto self = weak.lock()) self->sessionNews();
                                   }});
        opened = !error;
        return error;
    }

    void start(Completion done) {
        if (ended || stopped->load()) return answerStart(std::move(done), stoppedError());
        auto error = open();
        // A stop that came while the source waited for its offerer: whatever it obtained is let go of.
        if (stopped->load()) {
            close();
            return answerStart(std::move(done), stoppedError());
        }
        if (error) {
            close();
            return answerStart(std::move(done), std::move(error));
        }
        pendingStart = std::move(done);
        awaitStream(ContinuousClock::now() + pace.streamStartWait);
    }

    void update(const ScreenCaptureConfiguration& next, Completion done) {
        if (ended || stopped->load()) return refuse(std::move(done), "the capture has ended");
        const bool reopens = opened && source->reopensFor(configuration, next);
        configuration = next;
        std::optional<Error> error;
        if (reopens) {
            close();
            error = open();
            if (error) end(*error);
            else startTicking();
        }
        answer(std::move(done), std::move(error));
    }

    // The start is answered once the source's stream runs; one that does not in time fails the start.
    void awaitStream(Instant deadline) {
        if (ended || stopped->load() || !pendingStart) return;
        auto waiting = source->awaitingStream();
        if (!waiting) {
            answerStart(std::exchange(pendingStart, nullptr), std::nullopt);
            return startTicking();
        }
        auto q = queue.lock();
        if (!q) return;
        if (q->now() >= deadline) return end(*waiting);
        timer = q->schedule(kStreamStartPoll, [weak = weak_from_this(), deadline] {
            if (auto self = weak.lock()) self->awaitStream(deadline);
        });
    }

    void startTicking() {
        const Instant now = ContinuousClock::now();
        if (!pace.tickedByPictures) {
            nextTick = now;
            return armSteadyTick(now);
        }
        lastTick = now - captureTickOf(configuration);
        arm(now);
    }

    // Ticked by pictures, one waits for the tick one frame interval after the last, and a still screen's
    // slow wait ends; one that comes when that tick is due already is ticked at once, not through a timer.
    void pictureCame(PixelBuffer pixels) {
        newest = std::move(pixels);
        if (!pace.tickedByPictures) return;
        const Instant due = lastTick + captureTickOf(configuration);
        if (due <= ContinuousClock::now()) return tick();
        if (armedFor > due) arm(due);
    }

    void sessionNews() {
        if (ended || stopped->load() || !opened) return;
        if (auto over = source->sessionEnd()) end(std::move(*over));
    }

    void streamStopped(Error error) {
        if (pace.streamEndWait == Duration::zero()) return end(std::move(error));
        if (pendingEnd) return;
        pendingEnd = std::move(error);
        pendingEndBy = ContinuousClock::now() + pace.streamEndWait;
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

    // A steady pace keeps to its grid of frame intervals, skipping what it fell behind.
    void armSteadyTick(Instant now) {
        nextTick = std::max(nextTick + captureTickOf(configuration), now);
        arm(nextTick);
    }

    void tick() {
        if (ended || stopped->load()) return;
        const Instant now = ContinuousClock::now();
        lastTick = now;
        if (opened && now >= nextRead) {
            nextRead = now + pace.sessionReadEvery;
            if (auto over = source->sessionEnd()) return end(std::move(*over));
        }
        if (pendingEnd && now >= pendingEndBy) return end(*pendingEnd);
        const double presentation = captureNowSeconds();
        std::optional<PixelBuffer> pixels = std::exchange(newest, std::nullopt);
        // While pictures come (or an end is awaited) the next tick is a frame interval away; a still
        // screen is ticked again only when a picture comes or the session is read next.
        if (!pace.tickedByPictures) armSteadyTick(now);
        else if (pixels || pendingEnd) arm(now + captureTickOf(configuration));
        else if (!pace.sessionTellsNews) arm(nextRead);
        else armedFor = Instant::max();  // still: the next picture arms the tick
        post([onScreen = output.onScreen, pixels = std::move(pixels), presentation] {
            if (!onScreen) return;
            const auto status = pixels ? ScreenSampleStatus::complete : ScreenSampleStatus::idle;
            onScreen(ScreenSample{status, pixels, presentation});
        });
    }

    // A start still waiting for its stream fails; a running capture stops.
    void end(Error error) {
        if (ended) return;
        ended = true;
        error = source->endOf(std::move(error));
        close();
        if (auto done = std::exchange(pendingStart, nullptr)) {
            source->startFailed(error);
            return answerStart(std::move(done), std::move(error));
        }
        post([onStopped = output.onStopped, error = std::move(error)] {
            if (onStopped) onStopped(error);
        });
    }

    // The stop on the capture's queue: the session is let go of, and a start still waiting for its
    // stream is told the capture was stopped.
    void halt() {
        close();
        if (auto done = std::exchange(pendingStart, nullptr)) answerStart(std::move(done), stoppedError());
    }

    void close() {
        if (timer) timer->cancel();
        timer.reset();
        source->close();
        opened = false;
        newest.reset();
        pendingEnd.reset();
    }
};

PipeWireScreenCapture::PipeWireScreenCapture(std::unique_ptr<PipeWireCaptureSource> source, PipeWireCapturePace pace,
                                             const ScreenCaptureConfiguration& configuration,
                                             ScreenCaptureOutput output, std::shared_ptr<Executor> outputExecutor)
    : queue_(std::make_shared<SerialQueue>(pace.queueName)),
      core_(std::make_shared<Core>(std::move(source), std::move(pace), configuration, std::move(output),
                                   std::move(outputExecutor), queue_)) {}

PipeWireScreenCapture::~PipeWireScreenCapture() { stop(); }

void PipeWireScreenCapture::start(Completion done) {
    queue_->post([core = core_, done = std::move(done)]() mutable { core->start(std::move(done)); });
}

void PipeWireScreenCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)]() mutable {
        core->update(configuration, std::move(done));
    });
}

void PipeWireScreenCapture::stop() {
    if (core_->stopped->exchange(true)) return;
    core_->source->cancel();
    if (queue_->isCurrent()) return core_->halt();
    if (core_->pace.stopWaitsForClose) queue_->sync([core = core_] { core->halt(); });
    else queue_->post([core = core_] { core->halt(); });
}

std::shared_ptr<ScreenCaptureStream> PipeWireScreenCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    return std::make_shared<PipeWireScreenCapture>(makeSource_(displayID), pace_, configuration, std::move(output),
                                                   std::move(outputExecutor));
}

}  // namespace velkora
