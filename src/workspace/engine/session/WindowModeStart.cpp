/*
 * Takes a Window-mode start from a display listing to a running carrier capture, as a chain of
 * callbacks on the sender queue. run() lists the displays; a hit goes straight to
 * startEngineAndCarrier(), a miss goes through waitForDisplay() and afterWait(), which may loop
 * through followSession() with a newer connection. The callbacks hold the start by a shared
 * pointer but reach the session anew, so the start lives until its last step while the session may
 * go in between. The paths of a start end in finish(). reattachCarrier() is a separate path
 * without a WindowModeStart object: it lists once and does not wait.
 */
#include "workspace/engine/session/WindowModeStart.h"

#include "sender/video/DecodeCeiling.h"
#include "sender/capture/SenderStartErrors.h"
#include "workspace/engine/session/SessionWindowAudio.h"
#include "workspace/engine/session/SessionWorkspace.h"
#include "workspace/engine/session/WindowDisplayReadiness.h"
#include "workspace/engine/session/WindowModeErrors.h"

namespace velkora {

namespace {

using Fetch = ShareableContent::Fetch;

Error gone() { return startCancelled("the sender session is gone"); }

// One listing for a start, answered on `queue`: the main or first display, or the listing's error.
void listCarrier(ShareableContent& content, Scheduler& queue,
                 std::function<void(Result<std::optional<MonitorDescription>>)> done) {
    // The age and time limits are those of the display wait. `queue` is held by reference, so
    // `done` has to keep its owner alive until the listing answers: run() does so by capturing the
    // start, reattachCarrier() by capturing the shared pointer.
    content.fetch().value(Fetch::Freshness::maxAge(WindowDisplayReadiness::kListingAge),
                          WindowDisplayReadiness::kListingLimit,
                          [&queue, done = std::move(done)](Fetch::Outcome listing) {
        // An empty list and a failed listing stay apart here: the first is a value without a
        // display, which sends a start into the wait, the second an error that ends it. Inside the
        // wait both count as no display.
        Result<std::optional<MonitorDescription>> carrier =
            listing.ok() ? Result<std::optional<MonitorDescription>>(mainOrFirstDisplay(listing.value().value.displays))
                         : unexpected(ShareableContent::listingError(listing.error()));
        queue.post([done, carrier = std::move(carrier)] { done(carrier); });
    });
}

}  // namespace

// The wait's view of the session, through its reach.
class WindowModeStart::Readiness final : public WindowDisplayReadinessHost {
public:
    Readiness(Reach session, std::shared_ptr<DisplayPower> power)
        : session_(std::move(session)), power_(std::move(power)) {}
    // False for a lost session, a stop and a newer connection alike; the wait then ends with a
    // cancellation whose cause afterWait() has to find out.
    bool isCurrent(uint64_t generation) const override {
        auto sender = session_();
        return sender && !sender->follow().stopped() && sender->follow().isApplicationReady(generation);
    }
    bool isWakeRequestedByUser(uint64_t generation) const override {
        auto sender = session_();
        return sender && sender->isWakeRequestedByUser(generation);
    }
    // Without a power service the screen counts as lit, so the wait ends after one round: 16 polls
    // 0.5 s apart, about 8 s. The -1 below reads as a failed wake, since 0 is success.
    bool displaysAsleep() override { return power_ && power_->displaysAsleep(); }
    int32_t promoteInteractiveWake() override { return power_ ? power_->promoteInteractiveWake() : -1; }

private:
    Reach session_;
    std::shared_ptr<DisplayPower> power_;
};

WindowModeStart::WindowModeStart(Reach session, std::shared_ptr<Scheduler> queue, Services services,
                                 DeviceHello hello, uint64_t generation, Done done, std::optional<uint64_t> claim)
    : session_(std::move(session)), queue_(std::move(queue)), services_(std::move(services)), hello_(std::move(hello)),
      generation_(generation), claim_(claim), done_(std::move(done)) {}

void WindowModeStart::start(Reach session, std::shared_ptr<Scheduler> queue, Services services, DeviceHello hello,
                            uint64_t generation, Done done, std::optional<uint64_t> claim) {
    // `queue` is copied, not moved, because the post below still needs it.
    auto start = std::make_shared<WindowModeStart>(std::move(session), queue, std::move(services), std::move(hello),
                                                   generation, std::move(done), claim);
    queue->post([start] { start->run(); });
}

std::shared_ptr<WindowModeStart::Host> WindowModeStart::session() const { return session_(); }

void WindowModeStart::log(const std::string& line) const {
    if (auto sender = session()) sender->log(line);
}

void WindowModeStart::finish(Status status) {
    // Emptying done_ first makes a second call do nothing, so the result is reported once. The
    // start wait is closed before `done` runs, so whoever reacts to the result no longer finds it
    // open.
    auto done = std::exchange(done_, nullptr);
    if (!done) return;
    if (auto sender = session()) sender->workspace().endStartWait();
    done(std::move(status));
}

void WindowModeStart::run() {
    auto sender = session();
    if (!sender) return finish(unexpected(gone()));
    // Paired with endStartWait() in finish(): a return after this point that skips finish() would
    // leave the start wait open.
    sender->workspace().beginStartWait();
    started_ = queue_->now();
    listCarrier(*services_.content, *queue_, [self = shared_from_this()](Result<std::optional<MonitorDescription>> carrier) {
        if (!carrier) return self->finish(unexpected(carrier.error()));
        self->listed(*carrier);
    });
}

void WindowModeStart::listed(std::optional<MonitorDescription> carrier) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue_->now() - started_).count();
    log("startupStep: windowModeContent ms=" + std::to_string(ms));
    if (carrier) return startEngineAndCarrier(*carrier);
    waitForDisplay();
}

void WindowModeStart::waitForDisplay() {
    WindowDisplayReadiness::start(std::make_shared<Readiness>(session_, services_.displayPower), queue_,
                                  services_.content->fetch(), [self = shared_from_this()](std::string_view line) {
        self->log(std::string(line));
    }, generation_, [self = shared_from_this()](Result<std::optional<MonitorDescription>> waited) {
        self->afterWait(std::move(waited));
    });
}

void WindowModeStart::afterWait(Result<std::optional<MonitorDescription>> waited) {
    if (waited) {
        if (*waited) return startEngineAndCarrier(**waited);
        if (auto sender = session())
            sender->postStatus("Window mode needs a desktop on this computer. Connect in Extend instead.");
        return finish(unexpected(noWindowModeDisplay()));
    }
    if (!isCancellation(waited.error())) return finish(unexpected(waited.error()));
    // The guard cancels for a stop and for a changed connection alike. Asking the session again
    // separates them: a stop ends the start, a change leads to a follow.
    auto sender = session();
    if (!sender || sender->follow().stopped()) return finish(unexpected(startCancelled("the sender stopped")));
    // With a limit of 2, the first and second cancelled waits are followed and the third ends the
    // start with kConnectionKeptChanging, so one start runs at most three waits.
    if (follows_ == kFollowLimit) return finish(unexpected(windowModeConnectionChanged()));
    log("displayDebug: windowReadiness generation=" + std::to_string(generation_) + " superseded — following the session");
    followSession();
}

void WindowModeStart::followSession() {
    SessionFollow::Options options;
    options.log = [self = shared_from_this()](std::string_view line) { self->log(std::string(line)); };
    SessionFollow::Host::Reach followed = [session = session_]() -> std::shared_ptr<SessionFollow::Host> {
        auto sender = session();
        if (!sender) return nullptr;
        // Shares ownership with the session but points at its follow(), so the session stays alive
        // while the result is held.
        return std::shared_ptr<SessionFollow::Host>(sender, &sender->follow());
    };
    auto follow = std::make_shared<SessionFollow>(std::move(followed), queue_, std::move(options),
                                                  [self = shared_from_this()](Result<ApplicationReadySession> current) {
        if (!current) {
            if (!isCancellation(current.error())) return self->finish(unexpected(current.error()));
            // A follow that was cancelled although the session still runs is reported as a
            // connection that kept changing.
            auto sender = self->session();
            if (!sender || sender->follow().stopped()) return self->finish(unexpected(startCancelled("the sender stopped")));
            return self->finish(unexpected(windowModeConnectionChanged()));
        }
        // The hello and the generation have to change together: the hello sizes the canvas, while
        // the generation is what the guard checks and what the carrier is started for.
        ++self->follows_;
        self->hello_ = std::move(current->info);
        self->generation_ = current->generation;
        self->waitForDisplay();
    });
    follow->run();
}

void WindowModeStart::startEngineAndCarrier(const MonitorDescription& carrier) {
    auto sender = session();
    if (!sender) return finish(unexpected(gone()));
    // Reads hello_ only now, so after a follow the canvas fits the followed connection's device,
    // not the one the start began with.
    const CaptureSize canvas = windowCaptureSize(hello_, sender->quality(), sender->canvasPixelsPerPoint(hello_.scale));
    std::optional<std::string> installID = services_.installID ? services_.installID() : std::nullopt;
    const std::string hostID = installID ? *installID : "mac";
    const int frameRate = sender->frameRateFor(canvas.width, canvas.height);
    // The engine starts before the carrier's outcome is known, so a failed carrier has to undo it
    // in the callback below.
    sender->workspace().startEngine(hostID, frameRate, canvas.width, canvas.height, carrier.displayID);
    // Held weakly so that the pending callback does not keep a replaced engine alive; it only
    // serves to recognise the engine this start made.
    std::weak_ptr<WindowWorkspaceEngine> engine = sender->workspace().engine();
    sender->startCarrier(*services_.defaults, carrier.displayID, canvas.width, canvas.height, generation_, claim_,
                         [self = shared_from_this(), engine, carrier, canvas](Status started) {
        // The carrier may answer on any thread, while the session, its engine and finish() are
        // used on the sender queue.
        self->queue_->post([self, engine, carrier, canvas, started = std::move(started)] {
            auto sender = self->session();
            if (!started) {
                // The engine made for this start goes with its carrier, unless a newer start replaced it.
                if (auto made = engine.lock(); sender && made && sender->workspace().engine() == made)
                    sender->workspace().stopEngine();
                return self->finish(started);
            }
            self->log("workspace: Window mode started canvas=" + std::to_string(canvas.width) + "x" +
                      std::to_string(canvas.height) + " carrier=" + std::to_string(carrier.displayID));
            if (sender) {
                sender->noteCanvasCaptureStarted(canvas.width, canvas.height);
                sender->windowAudio().refresh(std::nullopt);  // the new carrier's sound
            }
            self->finish({});
        });
    });
}

void WindowModeStart::reattachCarrier(Reach session, std::shared_ptr<Scheduler> queue, Services services, Done done) {
    // Opens no start wait and does not wait for a display: an empty listing fails with kNoDisplay
    // at once.
    queue->post([session, queue, services = std::move(services), done = std::move(done)] {
        auto sender = session();
        if (!sender) return done(unexpected(gone()));
        const std::optional<DeviceHello> hello = sender->lastHello();
        if (!hello) return done(unexpected(startCancelled("no hello is stored")));
        const CaptureSize size = windowCaptureSize(*hello, sender->quality(), sender->canvasPixelsPerPoint(hello->scale));
        listCarrier(*services.content, *queue,
                    [session, queue, services, done, size](Result<std::optional<MonitorDescription>> carrier) {
            if (!carrier) return done(unexpected(carrier.error()));
            if (!*carrier) return done(unexpected(noWindowModeDisplay()));
            auto sender = session();
            if (!sender) return done(unexpected(gone()));
            sender->startCarrier(*services.defaults, (*carrier)->displayID, size.width, size.height, std::nullopt,
                                 std::nullopt, [session, queue, done](Status started) {
                // The new carrier records everything until the workspace's sound is narrowed again.
                if (started) queue->post([session] {
                    if (auto s = session()) s->windowAudio().refresh(std::nullopt);
                });
                // Runs on the thread the carrier answered on, possibly before the posted sound
                // refresh.
                done(started);
            });
        });
    });
}

}  // namespace velkora
