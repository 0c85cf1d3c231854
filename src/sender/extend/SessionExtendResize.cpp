// Keeping the Extend display (its ID and remembered place) through a new device size: the new mode goes
// to the same display, which is captured once the listing shows it at that size and it reads usable;
// otherwise the previous mode goes back and is captured again. Either way a display captured again shows
// the test pattern anew when the owner asked for it. Runs on the session's queue.
#include "displays/virtual/DisplayPlacementMemory.h"
#include "displays/topology/DisplayReading.h"
#include "displays/virtual/VirtualDisplay.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/extend/SessionExtend.h"

namespace velkora {

namespace {

constexpr int kResizedDisplayNotUsable = 11;

std::string sizeText(int wide, int high) { return std::to_string(wide) + "x" + std::to_string(high); }

}  // namespace

// What one in-place resize carries through its waits, shared by the callbacks of the resize and of
// its rollback. It holds the way to the component, not the component, so a pending callback does
// not prolong the session's life.
struct SessionExtend::ResizeAttempt {
    Reach reach;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<CaptureRestartPaths> paths;
    DeviceHello hello;
    uint32_t displayID = 0;
    std::string identity;
    // In points, as resize() on the display takes them, and read before the new mode overwrites
    // them; the rollback needs all three.
    int previousWide = 0, previousHigh = 0, previousRefreshRate = 60;
    double pixelsPerPoint = 1;  // the display's, fixed at its creation
    std::function<void(Result<bool>)> done;

    std::shared_ptr<SessionExtend> extend() const { return reach(); }
    // Empties `done` before calling it, so a second finish, even one made from inside the
    // callback, does nothing.
    void finish(Result<bool> outcome) {
        if (done) std::exchange(done, nullptr)(std::move(outcome));
    }
    // An error, not false: false would tell the caller to make a new display for a session that
    // has moved on.
    void cancel() { finish(unexpected(startCancelled("the session moved on from its Extend display"))); }
};

// Checked again after each wait, because the session may stop or take another display meanwhile.
// Comparing IDs catches the second case: a display is held, but it is not the one this attempt
// changed.
bool SessionExtend::superseded(const SessionExtend* extend, uint32_t displayID) {
    if (!extend || extend->host_.stopped()) return true;
    auto display = extend->host_.heldDisplay();
    return !display || display->displayID() != displayID;
}

void SessionExtend::resize(const DeviceHello& hello, const ExtendDisplayPlan& plan,
                           std::function<void(Result<bool>)> done) {
    auto display = host_.heldDisplay();
    if (!display) return done(false);
    auto attempt = std::make_shared<ResizeAttempt>();
    attempt->reach = reach_;
    attempt->queue = services_.queue;
    attempt->paths = services_.restarts;
    attempt->hello = hello;
    attempt->displayID = display->displayID();
    attempt->pixelsPerPoint = display->pixelsPerPoint();
    attempt->done = std::move(done);
    // `done` is already in the attempt, so the cancellation reaches the caller.
    if (superseded(this, attempt->displayID)) return attempt->cancel();

    // Recorded before the mode is applied, so the rebuild can see what was tried even when the
    // attempt fails.
    lastAttemptedPlan_ = plan;
    // Copied now because the preference may change during the waits; a success must record the
    // size this attempt was made for, not a newer one.
    const ExtendDesktopSize desktopSize = shapePreference_.desktopSize;
    attempt->identity = extendDisplayKey(hello, identity_.displaySerial);
    // Plans are in points, while the listing, the capture and the desktop's coordinates use
    // pixels. At 2 pixels per point, a plan of 1280x800 is a display of 2560x1600.
    const int pixelsWide = pixelsAt(plan.wide, attempt->pixelsPerPoint);
    const int pixelsHigh = pixelsAt(plan.high, attempt->pixelsPerPoint);
    const CaptureSize capture = host_.extendCaptureSize(pixelsWide, pixelsHigh);
    // The rate follows the capture raster, which may differ in size from the display.
    const int frameRate = host_.frameRateFor(capture.width, capture.height);
    attempt->previousWide = display->pointsWide();
    attempt->previousHigh = display->pointsHigh();
    attempt->previousRefreshRate = display->refreshRate();

    // The desktop's coordinates are pixels.
    std::optional<DisplayPoint> origin;
    if (services_.displayConfiguration)
        origin = rememberedDisplayOrigin(services_.defaults, *services_.displayConfiguration, attempt->identity,
                                         DisplaySize{double(pixelsWide), double(pixelsHigh)});
    // A refused mode ends with false at once; no rollback is tried and the caller makes the
    // display anew.
    if (!display->resize(plan.wide, plan.high, frameRate, origin)) return attempt->finish(false);
    if (!attempt->paths) return attempt->finish(false);

    listedThenCapture(attempt, plan.wide, plan.high, [attempt, desktopSize, plan](Status status) {
        auto extend = attempt->extend();
        if (superseded(extend.get(), attempt->displayID)) return attempt->cancel();
        if (!status.ok()) {
            // A cancellation is no verdict on the new mode, so it ends the attempt without a
            // rollback.
            if (isCancellation(status.error())) return attempt->cancel();
            extend->host_.log("resize to " + sizeText(plan.wide, plan.high) + " did not become shareable (" +
                            status.error().message + ") \u2014 rolling back " + std::to_string(attempt->displayID) +
                            " to " + sizeText(attempt->previousWide, attempt->previousHigh));
            return rollBack(attempt);
        }
        extend->showTestPattern(attempt->displayID);
        // Set only once the capture runs at the new mode; after a rollback the size reached
        // earlier stays in force.
        extend->reachedDesktopSize_ = desktopSize;
        attempt->finish(true);
    });
}

// The steps shared by the resize and its rollback: wait for the listing, check usability, start
// the capture, then move the input. `then` gets the outcome on the session's queue, but if the
// session moved on before the capture was asked for, the attempt is cancelled here and `then` is
// not called.
void SessionExtend::listedThenCapture(const std::shared_ptr<ResizeAttempt>& attempt, int pointsWide, int pointsHigh,
                                      std::function<void(Status)> then) {
    auto extend = attempt->extend();
    if (superseded(extend.get(), attempt->displayID)) return attempt->cancel();
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = attempt->displayID;
    // The display keeps its ID, so the ID alone could match a listing that still shows the old
    // mode; the pixel size tells the two apart.
    wait.expectedPixels = std::pair{pixelsAt(pointsWide, attempt->pixelsPerPoint),
                                    pixelsAt(pointsHigh, attempt->pixelsPerPoint)};
    wait.abandoned = [reach = attempt->reach, id = attempt->displayID] { return superseded(reach().get(), id); };
    // Wraps a step so that its answer, whatever thread it comes on, is handled on the session's
    // queue, where the component's state may be touched.
    auto onQueue = [queue = attempt->queue](std::function<void(Status)> step) {
        return [queue, step = std::move(step)](Status status) {
            queue->post([step, status = std::move(status)] { step(status); });
        };
    };
    attempt->paths->waitForDisplayListed(std::move(wait), onQueue([attempt, pointsWide, pointsHigh, then,
                                                                    onQueue](Status listed) {
        auto s = attempt->extend();
        if (superseded(s.get(), attempt->displayID)) return attempt->cancel();
        if (!listed.ok()) return then(listed);
        // Being listed does not prove the display usable, so the desktop's own reading is asked
        // too. Without a display configuration this check is skipped.
        if (s->services_.displayConfiguration) {
            const DisplayUsability usability =
                DisplayReading::read(*s->services_.displayConfiguration, attempt->displayID).usability();
            if (!usability.usable)
                return then(unexpected(Error{"resized virtual display did not become usable", kResizedDisplayNotUsable}));
        }
        const CaptureSize size = s->host_.extendCaptureSize(pixelsAt(pointsWide, attempt->pixelsPerPoint),
                                                            pixelsAt(pointsHigh, attempt->pixelsPerPoint));
        s->host_.startDisplayCaptureAgain(attempt->displayID, size, onQueue([attempt, then](Status started) {
            auto extend = attempt->extend();
            // Input moves only once the capture has started, so a failed start leaves the injector
            // as it was.
            if (started.ok() && extend) extend->host_.useInputDisplay(attempt->displayID);
            then(started);
        }));
    }));
}

// Puts the previous mode back on the same display after the new one failed. It runs at most once
// per attempt, since its own failure ends with false instead of another rollback.
void SessionExtend::rollBack(const std::shared_ptr<ResizeAttempt>& attempt) {
    auto s = attempt->extend();
    if (superseded(s.get(), attempt->displayID)) return attempt->cancel();
    auto display = s->host_.heldDisplay();
    const std::string previous = sizeText(attempt->previousWide, attempt->previousHigh);
    std::optional<DisplayPoint> origin;
    // The remembered place is looked up again because it is asked for with the display's size,
    // which is now the previous one.
    if (s->services_.displayConfiguration)
        origin = rememberedDisplayOrigin(s->services_.defaults, *s->services_.displayConfiguration, attempt->identity,
                                         DisplaySize{double(pixelsAt(attempt->previousWide, attempt->pixelsPerPoint)),
                                                     double(pixelsAt(attempt->previousHigh, attempt->pixelsPerPoint))});
    if (!display->resize(attempt->previousWide, attempt->previousHigh, attempt->previousRefreshRate, origin)) {
        s->host_.log("rollback mode-apply on " + std::to_string(attempt->displayID) +
                   " itself failed \u2014 falling back to a full rebuild");
        return attempt->finish(false);
    }
    listedThenCapture(attempt, attempt->previousWide, attempt->previousHigh, [attempt, previous](Status status) {
        auto extend = attempt->extend();
        if (!status.ok() && isCancellation(status.error())) return attempt->cancel();
        if (!extend) return attempt->cancel();
        if (!status.ok()) {
            extend->host_.log("rollback to " + previous + " also failed (" + status.error().message +
                            ") \u2014 falling back to a full rebuild");
            return attempt->finish(false);
        }
        extend->showTestPattern(attempt->displayID);
        extend->host_.log("rollback to " + previous + " succeeded \u2014 identity " + std::to_string(attempt->displayID) +
                        " preserved");
        // True although the device's new size was not reached: the answer says that a capture runs
        // on the kept display.
        attempt->finish(true);
    });
}

}  // namespace velkora
