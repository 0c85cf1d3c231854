/*
 * Waits until a display shows up in the capture listing, optionally at an expected size, and
 * answers once. Each round asks the shared fetch for a listing; the answer is posted back to the
 * scheduler, where it ends the wait, asks again at once after a timeout, or asks again after a
 * pause when the display is missing. Cancelling, the time limit, a listing error or too many
 * answers without the display end it with an error.
 */
#include "sender/capture/DisplayListingWait.h"

#include <cerrno>
#include <cmath>

#include "displays/topology/DisplayReading.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

using Fetch = ShareableContent::Fetch;

Error cancellation() { return Error{"cancelled: the display wait is no longer needed", ECANCELED}; }

bool matches(const MonitorDescription& display, const DisplayListingWait::Request& request) {
    if (display.displayID != request.displayID) return false;
    if (!request.expectedSize) return true;
    // The expected size is cut to whole pixels before comparing: 1919.6 matches a width of 1919,
    // not 1920.
    return display.pixels.width == int64_t(std::trunc(request.expectedSize->first)) &&
           display.pixels.height == int64_t(std::trunc(request.expectedSize->second));
}

}  // namespace

std::shared_ptr<DisplayListingWait> DisplayListingWait::start(ShareableContent::Fetch& fetch, Scheduler& scheduler,
                                                              Request request, Reports reports, Done done) {
    auto wait = std::make_shared<DisplayListingWait>(fetch.shared_from_this(), scheduler, std::move(request),
                                                     std::move(reports), std::move(done));
    // The first round is posted, so done is not called from inside this constructor-like call
    // unless the scheduler runs posted work at once.
    scheduler.post([wait] { wait->round(); });
    return wait;
}

DisplayListingWait::DisplayListingWait(std::shared_ptr<ShareableContent::Fetch> fetch, Scheduler& scheduler,
                                       Request request, Reports reports, Done done)
    : fetch_(fetch),
      scheduler_(scheduler),
      request_(std::move(request)),
      reports_(std::move(reports)),
      done_(std::move(done)),
      started_(scheduler.now()),
      // The first answer must come from a listing that had not begun before the wait did.
      policy_(Fetch::Freshness::atLeast(fetch->nextSequence())) {}

void DisplayListingWait::cancel() {
    // Set first, so a round, answer or pause that runs from now on sees it.
    cancelled_ = true;
    std::shared_ptr<Fetch::Request> pending;
    {
        std::lock_guard guard(lock_);
        // The request is taken under the lock but cancelled outside it, so a callback it triggers
        // can take the lock again.
        pending = std::move(pending_);
    }
    if (pending) pending->cancel();
    scheduler_.post([self = shared_from_this()] { self->fail(cancellation()); });
}

void DisplayListingWait::round() {
    if (cancelled_ || (request_.abandoned && request_.abandoned())) return fail(cancellation());
    const int64_t ms = elapsedMilliseconds();
    const std::string id = std::to_string(request_.displayID);
    // The limit is checked only as a round begins, so a listing already asked for can still
    // succeed a little after it.
    if (scheduler_.now() - started_ >= request_.limit) {
        logLine("captureService: display " + id + " not listed after " + std::to_string(ms) + " ms (" +
                std::to_string(answersWithout_) + " answers) \u2014 giving up");
        return fail(Error{"The screen capture service didn't answer in time. Another program may be sending it many "
                            "requests. Try again in a moment.",
                            kTimedOut});
    }
    // The notice is given once, and only for waits that use the standard limit.
    if (request_.limit == kStandardLimit && !announced_ && scheduler_.now() - started_ >= kSlowNotice) {
        announced_ = true;
        logLine("captureService: still waiting for the display server to list display " + id + " after " + std::to_string(ms) + " ms");
        if (reports_.status) reports_.status("Waiting for the screen capture to answer\u2026");
    }
    // The fetch is held weakly: when its owner has let it go, the wait ends as cancelled.
    auto fetch = fetch_.lock();
    if (!fetch) return fail(cancellation());
    // The request and the pause hold the wait until they are answered: nobody else needs to keep it.
    auto request = fetch->value(policy_, kRequestLimit, [self = shared_from_this()](Fetch::Outcome outcome) {
        self->scheduler_.post([self, outcome = std::move(outcome)]() mutable { self->answered(std::move(outcome)); });
    });
    std::lock_guard guard(lock_);
    pending_ = std::move(request);
}

void DisplayListingWait::answered(ShareableContent::Fetch::Outcome outcome) {
    {
        std::lock_guard guard(lock_);
        pending_.reset();
    }
    if (cancelled_) return fail(cancellation());
    if (!outcome.ok()) {
        const auto& error = outcome.error();
        // A request that outlived its limit tries again with the same policy: until the first answer it
        // joins the listing still in flight instead of asking a silent server again.
        if (std::holds_alternative<Fetch::TimedOut>(error)) return round();
        // A real listing error ends the wait without another try; the outcome left over is
        // reported as a cancellation.
        if (const auto* failed = std::get_if<Error>(&error)) return fail(*failed);
        return fail(cancellation());
    }
    const auto& displays = outcome.value().value.displays;
    for (const auto& display : displays) {
        if (!matches(display, request_)) continue;
        // The number passed counts the successful answer too: after 2 listings without the display
        // it is 3.
        if (reports_.listed) reports_.listed(request_.displayID, answersWithout_ + 1);
        return finish(display);
    }
    const bool listedNone = displays.empty();
    // A pause that falls due after a cancellation does nothing.
    scheduler_.schedule(kPause, [self = shared_from_this(), listedNone] {
        if (self->cancelled_) return;
        // With a limit of 3, the first two answers without the display raise the count to 1 and 2,
        // and the third ends the wait after its pause.
        if (self->answersWithout_ == kAnswerLimit - 1) {
            if (listedNone)
                return self->fail(Error{"The display listing showed no capturable displays \u2014 the screen may be "
                                          "locked",
                                          kNoDisplays});
            const std::string reading =
                self->reports_.describe ? self->reports_.describe(self->request_.displayID)
                                        : "display " + std::to_string(self->request_.displayID);
            self->logLine("virtual display never appeared in the display listing \u2014 display server state: " + reading);
            return self->fail(Error{"display never appeared in the display listing (" + reading + ")", kNeverListed});
        }
        ++self->answersWithout_;
        // The next listing must be a new one, since the one just read is known to lack the
        // display.
        self->policy_ = Fetch::Freshness::fresh();
        self->round();
    });
}

void DisplayListingWait::finish(Result<MonitorDescription> result) {
    Done done;
    {
        std::lock_guard guard(lock_);
        // Several paths can end the wait, such as a cancellation beside an answer; the first one
        // wins and the others return here.
        if (finished_) return;
        finished_ = true;
        done = std::move(done_);
        pending_.reset();
    }
    // done runs outside the lock, so it may call cancel on this wait.
    if (done) done(std::move(result));
}

void DisplayListingWait::logLine(std::string_view line) const {
    if (reports_.log) reports_.log(line);
    else log(line);
}

int64_t DisplayListingWait::elapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now() - started_).count();
}

// Without a configuration the result is an empty function, and the failure text falls back to the
// display's number. The returned function keeps the bare pointer, so the configuration must
// outlive it.
std::function<std::string(uint32_t)> DisplayListingWait::readingFrom(DisplayConfiguration* displays) {
    if (!displays) return nullptr;
    return [displays](uint32_t displayID) {
        return DisplayReading::read(*displays, displayID).logDescription();
    };
}

}  // namespace velkora
