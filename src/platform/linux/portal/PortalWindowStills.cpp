/*
 * Takes a still by opening the window's capture stream, keeping the first complete picture and
 * stopping the stream again. Requests are posted to a serial queue, which is also handed to each
 * stream, and wait there in the order they came. A still ends by a picture, a stopped stream, a
 * failed start or the time-out; all four meet in `finish`, which answers the caller and begins the
 * next one.
 */
#include "platform/linux/portal/PortalWindowStills.h"

#include <cerrno>
#include <utility>

#include "foundation/Executor.h"

namespace velkora {

namespace {

// How long a window's stream may take to give its first picture.
constexpr Duration kStillWait = std::chrono::seconds(3);

}  // namespace

// The stills asked for, taken one after another on the queue.
struct PortalWindowStills::Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<WindowCaptureService> made) : windows(std::move(made)) {}

    const std::shared_ptr<WindowCaptureService> windows;
    const std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("capture.portal.stills");
    // On the queue.
    std::deque<std::pair<uint32_t, Done>> waiting;
    std::shared_ptr<ScreenCaptureStream> stream;  // the still under way's
    Done answer;                                  // the still under way's
    Timer timeout;
    uint64_t taken = 0;  // stills begun, so that a late report of an earlier one changes nothing

    void ask(uint32_t windowID, Done done) {
        waiting.emplace_back(windowID, std::move(done));
        // A set `answer` marks a still under way; its `finish` then takes this request up through
        // `next`.
        if (!answer) next();
    }

    void next() {
        if (waiting.empty()) return;
        const uint32_t windowID = waiting.front().first;
        answer = std::move(waiting.front().second);
        waiting.pop_front();
        const uint64_t still = ++taken;
        WindowCaptureOutput output;
        // The callbacks hold the core weakly: the core owns the stream, so a strong hold here
        // could keep both alive for good.
        output.onSample = [weak = weak_from_this(), still](WindowCaptureSample sample) {
            auto self = weak.lock();
            // A sample without a complete picture is passed over, and the wait goes on until the
            // time-out.
            if (!self || sample.info.status != WindowFrameStatus::complete || !sample.pixels) return;
            self->finish(still, std::move(*sample.pixels));
        };
        output.onStopped = [weak = weak_from_this(), still](Error error) {
            if (auto self = weak.lock()) self->finish(still, unexpected(std::move(error)));
        };
        stream = windows->makeWindowStream(windowID, ScreenCaptureConfiguration{.queueDepth = 2}, std::move(output), queue);
        stream->start([weak = weak_from_this(), still](std::optional<Error> error) {
            if (auto self = weak.lock(); self && error) self->finish(still, unexpected(std::move(*error)));
        });
        timeout = queue->schedule(kStillWait, [weak = weak_from_this(), still, windowID] {
            if (auto self = weak.lock())
                self->finish(still, failure("window " + std::to_string(windowID) + " gave no picture in time", ETIMEDOUT));
        });
    }

    void finish(uint64_t still, Result<PixelBuffer> picture) {
        // Both checks are needed. If still 1 timed out and still 2 runs, a late picture of 1 fails
        // on the number (1 against 2); if nothing waited, `taken` is still 1 and the empty
        // `answer` stops it.
        if (still != taken || !answer) return;
        if (timeout) timeout->cancel();
        timeout.reset();
        if (auto done = std::exchange(stream, nullptr)) done->stop();
        // `answer` is emptied before the caller's function runs, so another report of this still
        // changes nothing.
        std::exchange(answer, nullptr)(std::move(picture));
        next();
    }
};

PortalWindowStills::PortalWindowStills(std::shared_ptr<WindowCaptureService> windows)
    : core_(std::make_shared<Core>(std::move(windows))) {}

// Cleanup runs on the queue, after the requests already posted there. `core_->queue` is read
// before the capture empties `core_`, as a call's object is evaluated before its arguments.
PortalWindowStills::~PortalWindowStills() {
    // The still under way ends with the queue's last hold of the core.
    core_->queue->post([core = std::move(core_)] {
        if (core->timeout) core->timeout->cancel();
        if (auto stream = std::exchange(core->stream, nullptr)) stream->stop();
    });
}

void PortalWindowStills::captureWindow(uint32_t windowID, Done done) {
    core_->queue->post([core = core_, windowID, done = std::move(done)]() mutable { core->ask(windowID, std::move(done)); });
}

// Answers at once on the caller's thread, unlike `captureWindow`, and opens no stream.
void PortalWindowStills::captureDisplay(uint32_t displayID, std::vector<uint32_t>, Done done) {
    done(failure("display " + std::to_string(displayID) + " is no window the owner shared", EPERM));
}

}  // namespace velkora
