/*
 * Carries one resize of a live virtual display through a chain of queued steps that share an
 * Attempt. run notes the old mode, applies the new one and hands over to listedThenCapture, which
 * waits for the listing, checks the display and starts the capture; rollBack sends the old mode
 * down that same path. Time passes between steps, so a step loads the session again through its
 * box, and superseded compares its display with the ID noted at the start.
 */
#include "sender/SessionExtendResize.h"

#include "displays/DisplayPlacementMemory.h"
#include "displays/DisplayReading.h"
#include "displays/VirtualDisplay.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/ExtendDisplayPlanning.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

namespace {

constexpr int kResizedDisplayNotUsable = 11;

std::string sizeText(int wide, int high) { return std::to_string(wide) + "x" + std::to_string(high); }

}  // namespace

// The closures of the pending steps share this object and keep it alive. It holds the session's
// box and not the session, so an unfinished wait does not prolong the session's life.
struct SessionExtendResize::Attempt {
    std::shared_ptr<SenderSessionSelfBox> box;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<CaptureRestartPaths> paths;
    DeviceHello hello;
    uint32_t displayID = 0;
    std::string identity;
    int previousWide = 0, previousHigh = 0, previousRefreshRate = 60;
    std::function<void(Result<bool>)> done;

    std::shared_ptr<SenderSession> session() const { return box->load().lock(); }
    // done is emptied before it is called, so the first outcome wins and a later finish or cancel
    // does nothing.
    void finish(Result<bool> outcome) {
        if (done) std::exchange(done, nullptr)(std::move(outcome));
    }
    void cancel() { finish(unexpected(startCancelled("the session moved on from its Extend display"))); }
};

bool SessionExtendResize::superseded(const SenderSession* s, uint32_t displayID) {
    if (!s || s->isStopped()) return true;
    auto display = s->currentVirtualDisplay();
    return !display || display->displayID() != displayID;
}

void SessionExtendResize::run(SenderSession& s, const DeviceHello& hello, const ExtendDisplayPlan& plan,
                              std::function<void(Result<bool>)> done) {
    auto display = s.currentVirtualDisplay();
    if (!display) return done(false);
    auto attempt = std::make_shared<Attempt>();
    attempt->box = s.selfBox_;
    attempt->queue = s.queue_;
    attempt->paths = s.restartPaths_;
    attempt->hello = hello;
    attempt->displayID = display->displayID();
    attempt->done = std::move(done);
    if (superseded(&s, attempt->displayID)) return attempt->cancel();

    // Noted before the resize, so the plan stays recorded as attempted even when the mode is
    // refused or rolled back.
    s.lastAttemptedExtendPlan_ = plan;
    // Taken now and carried along, because the preference may change while the steps below wait.
    const ExtendDesktopSize desktopSize = s.extendShapePreference_.desktopSize;
    attempt->identity = extendDisplayKey(hello, s.settings_.displaySerial);
    const CaptureSize capture = s.extendCaptureSize(plan.wide, plan.high);
    const int frameRate = s.targetFrameRate(capture.width, capture.height).fps;
    // Must be read before resize, or rollBack would return to the new mode.
    attempt->previousWide = display->pointsWide();
    attempt->previousHigh = display->pointsHigh();
    attempt->previousRefreshRate = display->refreshRate();

    // The desktop's coordinates are pixels: the display covers two per point.
    std::optional<DisplayPoint> origin;
    // A plan of 1280x800 points looks up its place as 2560x1600. Without a display configuration,
    // origin stays empty.
    if (s.displayConfiguration_)
        origin = rememberedDisplayOrigin(s.defaults_, *s.displayConfiguration_, attempt->identity,
                                         DisplaySize{2.0 * plan.wide, 2.0 * plan.high});
    if (!display->resize(plan.wide, plan.high, frameRate, origin)) return attempt->finish(false);
    if (!attempt->paths) return attempt->finish(false);

    listedThenCapture(attempt, plan.wide, plan.high, [attempt, desktopSize, plan](Status status) {
        auto sender = attempt->session();
        if (superseded(sender.get(), attempt->displayID)) return attempt->cancel();
        if (!status.ok()) {
            if (isCancellation(status.error())) return attempt->cancel();
            sender->logLine("resize to " + sizeText(plan.wide, plan.high) + " did not become shareable (" +
                            status.error().message + ") \u2014 rolling back " + std::to_string(attempt->displayID) +
                            " to " + sizeText(attempt->previousWide, attempt->previousHigh));
            return rollBack(attempt);
        }
        // Set only when the new size is captured. A rollback also answers true but leaves this
        // value as it was.
        sender->reachedDesktopSize_ = desktopSize;
        attempt->finish(true);
    });
}

// then gets the outcome of the wait, the check or the capture start, whichever ends the chain. An
// attempt found superseded before the capture starts cancels directly and skips then.
void SessionExtendResize::listedThenCapture(const std::shared_ptr<Attempt>& attempt, int pointsWide, int pointsHigh,
                                            std::function<void(Status)> then) {
    auto sender = attempt->session();
    if (superseded(sender.get(), attempt->displayID)) return attempt->cancel();
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = attempt->displayID;
    // The display keeps its ID, so the size tells the new mode from the old one in the listing:
    // 1280x800 points wait for 2560x1600.
    wait.expectedPixels = std::pair{pointsWide * 2, pointsHigh * 2};
    wait.abandoned = [box = attempt->box, id = attempt->displayID] { return superseded(box->load().lock().get(), id); };
    // Wraps a step so that its answer is posted to the session's queue, whatever thread reports
    // it.
    auto onQueue = [queue = attempt->queue](std::function<void(Status)> step) {
        return [queue, step = std::move(step)](Status status) {
            queue->post([step, status = std::move(status)] { step(status); });
        };
    };
    attempt->paths->waitForDisplayListed(std::move(wait), onQueue([attempt, pointsWide, pointsHigh, then,
                                                                    onQueue](Status listed) {
        auto s = attempt->session();
        if (superseded(s.get(), attempt->displayID)) return attempt->cancel();
        if (!listed.ok()) return then(listed);
        // Being listed is not enough: an unusable display is reported as a failure, just like a
        // failed wait. Without a display configuration the check is skipped.
        if (s->displayConfiguration_) {
            const DisplayUsability usability = DisplayReading::read(*s->displayConfiguration_, attempt->displayID).usability();
            if (!usability.usable)
                return then(unexpected(Error{"resized virtual display did not become usable", kResizedDisplayNotUsable}));
        }
        const CaptureSize size = s->extendCaptureSize(pointsWide, pointsHigh);
        attempt->paths->startDisplayCapture(*s, attempt->displayID, size.width, size.height, std::nullopt,
                                            onQueue([attempt, then](Status started) {
            auto sender = attempt->session();
            // Input moves over only once the capture has started. The old injector releases what
            // it holds before it is replaced, unless makeInputInjector returned the same one.
            if (started.ok() && sender) {
                auto injector = sender->makeInputInjector(attempt->displayID);
                const auto& previous = static_cast<const SenderSession&>(*sender).inputInjector();
                if (previous && previous != injector) previous->releaseAll();
                sender->setInputInjector(std::move(injector));
            }
            then(started);
        }));
    }));
}

// Second and last try. If going from 1280x800 to 1600x1000 fails, the display returns to 1280x800
// at its old refresh rate; capturing that answers true, a further failure false. Nothing here
// rolls back again, so the chain cannot loop.
void SessionExtendResize::rollBack(const std::shared_ptr<Attempt>& attempt) {
    auto s = attempt->session();
    if (superseded(s.get(), attempt->displayID)) return attempt->cancel();
    auto display = s->currentVirtualDisplay();
    const std::string previous = sizeText(attempt->previousWide, attempt->previousHigh);
    std::optional<DisplayPoint> origin;
    if (s->displayConfiguration_)
        origin = rememberedDisplayOrigin(s->defaults_, *s->displayConfiguration_, attempt->identity,
                                         DisplaySize{2.0 * attempt->previousWide, 2.0 * attempt->previousHigh});
    if (!display->resize(attempt->previousWide, attempt->previousHigh, attempt->previousRefreshRate, origin)) {
        s->logLine("rollback mode-apply on " + std::to_string(attempt->displayID) +
                   " itself failed \u2014 falling back to a full rebuild");
        return attempt->finish(false);
    }
    listedThenCapture(attempt, attempt->previousWide, attempt->previousHigh, [attempt, previous](Status status) {
        auto sender = attempt->session();
        // Sorted out before the failure branch, so a cancellation is not logged as a failed
        // rollback or answered with false, which asks for a full rebuild.
        if (!status.ok() && isCancellation(status.error())) return attempt->cancel();
        if (!sender) return attempt->cancel();
        if (!status.ok()) {
            sender->logLine("rollback to " + previous + " also failed (" + status.error().message +
                            ") \u2014 falling back to a full rebuild");
            return attempt->finish(false);
        }
        sender->logLine("rollback to " + previous + " succeeded \u2014 identity " + std::to_string(attempt->displayID) +
                        " preserved");
        attempt->finish(true);
    });
}

}  // namespace velkora
