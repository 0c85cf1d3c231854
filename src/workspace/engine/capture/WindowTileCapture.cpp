/*
 * Runs one capture stream and keeps the state the engine polls. start() builds a stream whose
 * callbacks carry a serial, installs it under the lock, and only then starts it; handleSample()
 * checks that serial before it updates the newest frame and the health record. Size and rate
 * changes take two calls: setRequested() records the wish, and retune() pushes it to the stream
 * until applied and requested settings agree. stop() clears the installed serial, which makes
 * later samples and stop reports fall through.
 */
#include "workspace/engine/capture/WindowTileCapture.h"

#include <atomic>
#include <cerrno>

#include "workspace/engine/capture/TileFrameGeometry.h"

namespace velkora {

namespace {

Error cancelled() { return Error{"the tile capture was stopped", ECANCELED}; }

// Capture streams may hand in a recycled buffer with new pixels: a frame is told apart by its serial.
uint64_t nextFrameSerial() {
    // Relaxed order is enough because only uniqueness matters. A serial is drawn before the
    // sample's stream is checked, so dropped samples leave gaps in the sequence.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

WindowTileCapture::Reconfigure WindowTileCapture::streamUpdate() {
    return [](ScreenCaptureStream& stream, const ScreenCaptureConfiguration& configuration, Completion done) {
        stream.updateConfiguration(configuration, std::move(done));
    };
}

WindowTileCapture::StreamMaker WindowTileCapture::windowSource(std::shared_ptr<WindowCaptureService> service,
                                                               uint32_t windowID) {
    // The maker shares ownership of the service, which therefore lives at least as long as the
    // maker.
    return [service = std::move(service), windowID](const ScreenCaptureConfiguration& configuration,
                                                    WindowCaptureOutput output, std::shared_ptr<Executor> executor) {
        return service->makeWindowStream(windowID, configuration, std::move(output), std::move(executor));
    };
}

WindowTileCapture::StreamMaker WindowTileCapture::displaySource(std::shared_ptr<WindowCaptureService> service,
                                                                uint32_t displayID, std::vector<uint32_t> excluded) {
    return [service = std::move(service), displayID, excluded = std::move(excluded)](
               const ScreenCaptureConfiguration& configuration, WindowCaptureOutput output, std::shared_ptr<Executor> executor) {
        auto stream = service->makeDisplayStream(displayID, configuration, std::move(output), std::move(executor));
        // Set ahead of the start: the first picture already leaves them out.
        if (stream && !excluded.empty()) stream->updateExcludedWindows(excluded, [](std::optional<Error>) {});
        return stream;
    };
}

void WindowTileCapture::excludeWindows(std::vector<uint32_t> windows) {
    std::shared_ptr<ScreenCaptureStream> stream;
    {
        std::lock_guard guard(lock_);
        // The copied pointer keeps the stream alive through the call below even if stop() drops it
        // meanwhile. With no stream installed the list is not remembered.
        stream = stream_;
    }
    if (stream) stream->updateExcludedWindows(std::move(windows), [](std::optional<Error>) {});
}

std::shared_ptr<WindowTileCapture> WindowTileCapture::create(std::string tileID, uint32_t windowID,
                                                             uint64_t assignmentGeneration,
                                                             Collaborators collaborators) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required:
    // start() and retuneStep() call weak_from_this() and shared_from_this().
    return std::shared_ptr<WindowTileCapture>(
        new WindowTileCapture(std::move(tileID), windowID, assignmentGeneration, std::move(collaborators)));
}

// Only a reference to the clock is kept, so the clock must outlive the capture.
WindowTileCapture::WindowTileCapture(std::string tileID, uint32_t windowID, uint64_t assignmentGeneration,
                                     Collaborators collaborators)
    : tileID_(std::move(tileID)),
      windowID_(windowID),
      assignmentGeneration_(assignmentGeneration),
      clock_(collaborators.clock),
      reconfigure_(collaborators.reconfigure ? std::move(collaborators.reconfigure) : streamUpdate()),
      ownerCheckInProgress_(std::move(collaborators.ownerCheckInProgress)),
      outputQueue_(collaborators.outputQueue ? std::move(collaborators.outputQueue)
                                             : std::make_shared<SerialQueue>(kQueueLabel)),
      picturesOnServer_(collaborators.picturesOnServer) {
    // Gives health() a start time before any stream exists; start() replaces the whole record when
    // it installs one.
    health_.startedAt = clock_.uptimeSeconds();
}

void WindowTileCapture::setCallbacks(Callbacks callbacks) {
    std::lock_guard guard(lock_);
    callbacks_ = std::move(callbacks);
}

void WindowTileCapture::start(const StreamMaker& source, int64_t fps, double width, double height, Completion done) {
    const auto settings = TileCaptureSettings::make(fps, width, height);
    uint64_t serial = 0;
    {
        std::lock_guard guard(lock_);
        // Drawn before the stream is made because its callbacks must carry the number. Until the
        // install below sets streamSerial_ to it, anything the stream delivers is dropped.
        serial = nextSerial_++;
    }
    // The capture owns the stream and the stream holds these callbacks; strong references here
    // would form a cycle that keeps both alive.
    std::weak_ptr<WindowTileCapture> weak = weak_from_this();
    WindowCaptureOutput output{
        [weak, serial](WindowCaptureSample sample) {
            if (auto self = weak.lock()) self->handleSample(serial, std::move(sample));
        },
        [weak, serial](Error error) {
            if (auto self = weak.lock()) self->handleStopped(serial, error);
        }};
    auto stream = source ? source(configurationOf(settings), std::move(output), outputQueue_) : nullptr;
    if (!stream) return done(Error{"the tile's source cannot be captured", ENODEV});
    bool installed = false;
    {
        std::lock_guard guard(lock_);
        // A stop() may have run while the source built the stream. Testing and installing under
        // one lock leaves no gap in which a stop could miss the new stream.
        if (!stopRequested_) {
            stream_ = stream;
            streamSerial_ = serial;
            requested_ = settings;
            // The stream was created with these settings, so a retune straight after the start
            // finds nothing to do. Any earlier setRequested() is overwritten here.
            applied_ = settings;
            health_ = Health{.startedAt = clock_.uptimeSeconds()};
            installed = true;
        }
    }
    if (!installed) {
        stream->stop();
        return done(cancelled());
    }
    // The completion holds the capture and the stream, so both survive until the start has been
    // reported.
    stream->start([self = shared_from_this(), stream, done = std::move(done)](std::optional<Error> error) {
        if (error) return done(error);
        bool stopped = false;
        {
            std::lock_guard guard(self->lock_);
            stopped = self->stopRequested_;
        }
        // stop() may have reached the stream before its start had finished, so the stream is
        // stopped once more now that it runs.
        if (stopped) {
            stream->stop();
            return done(cancelled());
        }
        done(std::nullopt);
    });
}

// The flag set here is never cleared, which makes the stop final. The settings and health stay
// readable afterwards, and a second call finds no stream and just completes.
void WindowTileCapture::stop(Completion done) {
    std::shared_ptr<ScreenCaptureStream> stream;
    {
        std::lock_guard guard(lock_);
        stream = std::move(stream_);
        stream_.reset();
        // Serials begin at 1, so 0 matches no stream.
        streamSerial_ = 0;
        latest_.reset();
        stopRequested_ = true;
    }
    if (stream) stream->stop();  // a stream stops at once and reports no error
    if (done) done(std::nullopt);
}

void WindowTileCapture::handleSample(uint64_t streamSerial, WindowCaptureSample sample) {
    // A sample without a status changes nothing, not even lastAnyAt.
    if (!sample.info.status) return;
    const WindowFrameStatus status = *sample.info.status;
    const double now = clock_.uptimeSeconds();
    std::optional<Frame> frame;
    // A buffer without pixels still counts as a frame when the server holds the picture. The frame
    // is built before the lock is taken to keep the locked part short.
    if (status == WindowFrameStatus::complete && sample.pixels && (!sample.pixels->isEmpty() || sample.serverPicture))
        frame = Frame{*sample.pixels,         frameContentRect(sample.info, *sample.pixels), frameSourcePoints(sample.info),
                      nextFrameSerial(),      sample.serverPicture,
                      std::move(sample.readPixels)};
    bool statusChanged = false;
    Callbacks callbacks;
    {
        std::lock_guard guard(lock_);
        if (!stream_ || streamSerial != streamSerial_) return;
        // The first sample of a stream counts as a change, since no status is recorded yet.
        statusChanged = !health_.lastStatus || *health_.lastStatus != status;
        health_.lastStatus = status;
        // Moves with each sample that has a status, while lastCompleteAt moves only with frames. A
        // stream that delivers but has no new picture can thus be told from a silent one.
        health_.lastAnyAt = now;
        if (frame) {
            // While the owner types the password behind the shield, the picture of the moment is not kept.
            if (!(ownerCheckInProgress_ && ownerCheckInProgress_())) latest_ = frame;
            // Counted even when the picture was not kept, so the health record still shows a
            // delivering stream during the password check.
            health_.completeFrames += 1;
            health_.lastCompleteAt = now;
            if (!health_.firstCompleteAt) health_.firstCompleteAt = now;
        }
        // Copied so the calls below run without the lock; they may then call latest() or health(),
        // which would deadlock on this non-recursive mutex otherwise.
        callbacks = callbacks_;
    }
    if (frame && callbacks.onFrame) callbacks.onFrame();
    if (statusChanged && status != WindowFrameStatus::complete && callbacks.onStatus) callbacks.onStatus(status);
}

void WindowTileCapture::handleStopped(uint64_t streamSerial, const Error& error) {
    std::function<void(int)> onStop;
    {
        std::lock_guard guard(lock_);
        // Only the installed stream may report. It stays installed here; clearing it is left to
        // stop().
        if (!stream_ || streamSerial != streamSerial_) return;
        onStop = callbacks_.onStop;
    }
    if (onStop) onStop(error.code);
}

// State of one retune() call, shared by its asynchronous steps. `owner` is set once this run has
// claimed applying_, and only the owner may release it.
struct WindowTileCapture::RetuneRun {
    TileRetuneOutcome outcome;
    bool owner = false;
    int64_t appliedCount = 0;
    std::function<void(TileRetuneOutcome, int64_t)> done;
};

void WindowTileCapture::retune(std::function<void(TileRetuneOutcome outcome, int64_t applied)> done) {
    auto run = std::make_shared<RetuneRun>();
    run->done = std::move(done);
    retuneStep(run);
}

// One round of a retune: under the lock it either ends the run or picks settings to apply, and the
// completion starts the next round. Say 30 fps is applied and 60 requested: 60 is sent, a request
// for 15 arrives meanwhile, and its own retune() returns coalesced. The next round sees 15 against
// 60 and sends it, the third finds them equal, and the run ends as applied with a count of 2.
void WindowTileCapture::retuneStep(const std::shared_ptr<RetuneRun>& run) {
    std::shared_ptr<ScreenCaptureStream> stream;
    uint64_t serial = 0;
    TileCaptureSettings settings;
    {
        std::lock_guard guard(lock_);
        if (stopRequested_ || !stream_) {
            if (run->owner) applying_ = false;
            run->outcome = {TileRetuneKind::stopped};
        } else if (!run->owner && applying_) {
            run->outcome = {TileRetuneKind::coalesced};
        } else {
            if (!run->owner) {
                applying_ = true;
                run->owner = true;
            }
            if (requested_ && (!applied_ || *applied_ != *requested_)) {
                stream = stream_;
                serial = streamSerial_;
                settings = *requested_;
            } else {
                // Released under the same lock that found the settings equal. A setRequested()
                // followed by retune() therefore is either seen by this round or finds applying_
                // false and runs itself.
                applying_ = false;
            }
        }
    }
    // No stream chosen means the run is over. The outcome is still `unchanged` if no round altered
    // it.
    if (!stream) return run->done(run->outcome, run->appliedCount);
    reconfigure_(*stream, configurationOf(settings),
                 [self = shared_from_this(), run, serial, settings](std::optional<Error> error) {
                     if (!error) {
                         {
                             std::lock_guard guard(self->lock_);
                             // The update can finish after a stop. It is then neither recorded nor
                             // counted, and the next round reports `stopped`.
                             if (!self->stopRequested_ && self->stream_ && self->streamSerial_ == serial) {
                                 self->applied_ = settings;
                                 run->appliedCount += 1;
                             }
                         }
                         run->outcome = {TileRetuneKind::applied};
                         return self->retuneStep(run);
                     }
                     bool newerRequest = false, gone = false;
                     {
                         std::lock_guard guard(self->lock_);
                         const bool current = !self->stopRequested_ && self->stream_ && self->streamSerial_ == serial;
                         // Retries only for settings other than those that just failed; repeating
                         // the same ones could loop forever. applied_ keeps its old value, so a
                         // later retune() tries again.
                         newerRequest = current && self->requested_ && *self->requested_ != settings;
                         if (!newerRequest) {
                             self->applying_ = false;
                             gone = !current;
                         }
                     }
                     if (newerRequest) {
                         run->outcome = {TileRetuneKind::failed, error->code};
                         return self->retuneStep(run);
                     }
                     run->outcome = gone ? TileRetuneOutcome{TileRetuneKind::stopped}
                                         : TileRetuneOutcome{TileRetuneKind::failed, error->code};
                     run->done(run->outcome, run->appliedCount);
                 });
}

// Used by both start() and retuneStep(), so a retune keeps the choice of where pictures stay.
ScreenCaptureConfiguration WindowTileCapture::configurationOf(const TileCaptureSettings& settings) const {
    auto configuration = settings.configuration();
    configuration.picturesOnServer = picturesOnServer_;
    return configuration;
}

// An empty buffer means the pixels are elsewhere. readPixels may itself be empty, and then there
// is no picture.
std::optional<PixelBuffer> WindowTileCapture::Frame::picture() const {
    if (!pixels.isEmpty()) return pixels;
    return readPixels ? readPixels() : std::nullopt;
}

// Returns a copy, so the caller's frame outlasts the next sample. None before the first kept frame
// and after stop().
std::optional<WindowTileCapture::Frame> WindowTileCapture::latest() const {
    std::lock_guard guard(lock_);
    return latest_;
}

WindowTileCapture::Health WindowTileCapture::health() const {
    std::lock_guard guard(lock_);
    return health_;
}

bool WindowTileCapture::hasStream() const {
    std::lock_guard guard(lock_);
    return stream_ != nullptr;
}

bool WindowTileCapture::stopRequested() const {
    std::lock_guard guard(lock_);
    return stopRequested_;
}

std::optional<TileCaptureSettings> WindowTileCapture::requested() const {
    std::lock_guard guard(lock_);
    return requested_;
}

std::optional<TileCaptureSettings> WindowTileCapture::applied() const {
    std::lock_guard guard(lock_);
    return applied_;
}

// Only records the wish; the stream changes when retune() runs or a running one reaches its next
// round.
void WindowTileCapture::setRequested(const TileCaptureSettings& settings) {
    std::lock_guard guard(lock_);
    requested_ = settings;
}

}  // namespace velkora
