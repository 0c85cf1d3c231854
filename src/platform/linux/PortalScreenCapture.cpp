/*
 * Captures a screen through the desktop portal and delivers it as timed samples. PortalGrants
 * opens a portal session, keeps its restore token in the user defaults and holds the live grant,
 * bounds and pointer under one lock. Core carries a single capture: open() turns the grant into a
 * PipeWire stream, awaitFormat() polls until the stream has a size, and tick() then hands over the
 * newest picture at a steady pace. The queued steps run on the capture's serial queue, while
 * answers to the caller go through post() to the output executor. Once close() has run, the
 * capture cannot be started again.
 */
#include "platform/linux/PortalScreenCapture.h"

#include <atomic>
#include <cerrno>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "platform/linux/CaptureTicks.h"
#include "platform/linux/PipeWireStream.h"

namespace velkora {

namespace {

using platform::linux_bus::PortalSession;
using platform::linux_bus::PortalStartError;

// The codes of a capture the owner did not allow and of one the owner stopped (the sender's stop codes).
constexpr int kNotPermitted = -3801;
constexpr int kStoppedByUser = -3817;

// How long a granted stream may take to agree on a format with its producer, and how often that is looked at.
constexpr Duration kFormatWait = std::chrono::seconds(5);
constexpr Duration kFormatPoll = std::chrono::milliseconds(20);

}  // namespace

// Mirroring and extending keep separate tokens, so a grant for one kind of source is not offered
// for the other: true gives "PortalRestoreToken.extend", false "PortalRestoreToken.mirror".
std::string PortalGrants::tokenKey(bool virtualSource) {
    return std::string("PortalRestoreToken.") + (virtualSource ? "extend" : "mirror");
}

// The lock is taken at the end, after the portal has answered, so that readers such as pointer()
// are not held up while the owner decides. A failure returns before current_ is touched and leaves
// an earlier grant recorded.
Result<PortalGrants::Live, PortalStartError> PortalGrants::start(bool virtualSource) {
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    if (!opened)
        return unexpected(PortalStartError{PortalStartError::Kind::failed,
                                           "the desktop portal is unavailable: " + opened.error().message});
    std::shared_ptr<PortalSession> session = std::move(opened).value();
    const std::string key = tokenKey(virtualSource);
    std::optional<std::string> token;
    if (options_.defaults) token = options_.defaults->optionalString(key);
    auto granted = session->start({.virtualSource = virtualSource, .input = options_.input, .restoreToken = token});
    if (!granted) return unexpected(granted.error());
    if (options_.defaults) {
        // The returned token replaces the kept one. When the grant brings none, the token just
        // offered is removed, so that the next start does not offer it again.
        if (granted->restoreToken) options_.defaults->setString(key, *granted->restoreToken);
        else if (token) options_.defaults->remove(key);
    }
    if (granted->askedAgain) log("desktop portal: the kept grant was no longer taken; the owner was asked again");
    // One stream is used per grant; front() relies on a successful start carrying at least one.
    Live live{session, granted->streams.front(), {}, virtualSource};
    if (live.stream.position) {
        live.bounds.x = live.stream.position->first;
        live.bounds.y = live.stream.position->second;
    }
    std::optional<std::pair<int32_t, int32_t>> size = live.stream.size;
    // The portal's own size wins, and the size set by setVirtualSize() fills in for a virtual
    // source without one. virtualSize() takes lock_ itself, so it is called before this method
    // locks.
    if (!size && virtualSource) size = virtualSize();
    if (size) {
        live.bounds.width = size->first;
        live.bounds.height = size->second;
    }
    std::lock_guard lock(lock_);
    current_ = live;
    // bounds() answers from this field, so extending leaves the bounds of the last mirrored screen
    // in place.
    if (!virtualSource) lastBounds_ = live.bounds;
    return live;
}

// Opens a session just to read the bit mask of source types; a portal that cannot be reached
// counts as not offering them.
bool PortalGrants::offersVirtualMonitors() const {
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    return opened && ((*opened)->availableSourceTypes() & platform::linux_bus::kPortalSourceVirtual);
}

std::optional<std::pair<int, int>> PortalGrants::virtualSize() const {
    std::lock_guard lock(lock_);
    return virtualSize_;
}

void PortalGrants::setVirtualSize(std::optional<std::pair<int, int>> size) {
    std::lock_guard lock(lock_);
    virtualSize_ = size;
}

std::optional<ScreenRect> PortalGrants::bounds() const {
    std::lock_guard lock(lock_);
    return lastBounds_;
}

std::optional<ScreenPoint> PortalGrants::pointer() const {
    std::lock_guard lock(lock_);
    return pointer_;
}

void PortalGrants::notePointer(ScreenPoint point) {
    std::lock_guard lock(lock_);
    pointer_ = point;
}

// The copy shares ownership of the session, so the object stays valid for the caller even if end()
// closes it meanwhile.
std::optional<PortalGrants::Live> PortalGrants::current() const {
    std::lock_guard lock(lock_);
    return current_;
}

// The grant is forgotten only while it still belongs to this session, so a late close of an old
// capture does not wipe the grant of a newer one. The session is closed outside the lock, so
// readers do not wait for it.
void PortalGrants::end(const std::shared_ptr<PortalSession>& session) {
    {
        std::lock_guard lock(lock_);
        if (current_ && current_->session == session) current_.reset();
    }
    if (session) session->close();
}

// Timer and stream callbacks hold weak pointers to the Core, so a pending one neither keeps the
// capture alive nor touches a destroyed one.
struct PortalScreenCapture::Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<PortalGrants> from, bool virtualMonitor, const ScreenCaptureConfiguration& configured,
         ScreenCaptureOutput out, std::shared_ptr<Executor> executor, std::weak_ptr<SerialQueue> own)
        : grants(std::move(from)), virtualSource(virtualMonitor), configuration(configured), output(std::move(out)),
          outputExecutor(std::move(executor)), queue(std::move(own)) {}

    std::shared_ptr<PortalGrants> grants;
    bool virtualSource = false;
    ScreenCaptureConfiguration configuration;
    ScreenCaptureOutput output;
    std::shared_ptr<Executor> outputExecutor;
    std::weak_ptr<SerialQueue> queue;
    // Shared apart from the Core, so that a job already waiting on the output executor can check
    // it after the Core is gone.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    std::shared_ptr<PortalSession> session;
    std::shared_ptr<PipeWireStream> stream;
    std::optional<PixelBuffer> newest;  // a picture not delivered yet
    uint32_t node = 0;
    Completion pendingStart;  // the start, until the stream agreed on a format
    Timer timer;
    Instant nextTick;
    bool ended = false;

    ~Core() { close(); }

    // The flag is read when the job's turn comes, not when it is posted, so stop() also silences
    // jobs already waiting. end() leaves the flag alone, which lets its error still reach the
    // caller.
    void post(std::function<void()> job) {
        outputExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    // Returns nothing on success. An error may leave the session open; start() then calls close(),
    // which ends it.
    std::optional<Error> open() {
        auto live = grants->start(virtualSource);
        if (!live) {
            const PortalStartError& error = live.error();
            const bool refused = error.kind == PortalStartError::Kind::refused;
            if (!stopped->load()) grants->log("desktop portal: capture unavailable: " + error.message);
            return Error{error.message, refused ? kNotPermitted : (error.timedOut ? ETIMEDOUT : ENODEV)};
        }
        session = live->session;
        auto remote = session->openPipeWireRemote();
        if (!remote) return remote.error();
        auto q = queue.lock();
        // Without a queue no stream will take the descriptor over, so it is closed here. The `::`
        // picks the system call over the member close().
        if (!q) {
            ::close(*remote);
            return Error{"the capture was stopped", ECANCELED};
        }
        PipeWireStreamOptions options;
        options.remoteFd = *remote;
        options.nodeID = node = live->stream.nodeID;
        // At least two buffers: a queueDepth of 1 gives 2, one of 5 stays 5.
        options.poolSize = std::max(2, configuration.queueDepth);
        options.name = "velkora-capture";
        // A virtual monitor takes the size its stream negotiates: the one the extending session asked for.
        if (virtualSource) options.preferredSize = grants->virtualSize();
        PipeWireStreamEvents events;
        // The pointer comes as metadata beside the pixels: where it is tells the input where it starts from.
        events.onFrame = [weak = weak_from_this(), origin = live->bounds](PipeWireFrame frame) {
            auto self = weak.lock();
            if (!self) return;
            if (frame.cursor && frame.cursor->visible)
                self->grants->notePointer({origin.x + frame.cursor->x, origin.y + frame.cursor->y});
            if (frame.pixels) self->newest = std::move(frame.pixels);
        };
        events.onStopped = [weak = weak_from_this()](Error error) {
            if (auto self = weak.lock()) self->end(error);
        };
        auto opened = PipeWireStream::open(options, std::move(events), q);
        if (!opened) return opened.error();
        stream = std::move(opened).value();
        return std::nullopt;
    }

    void scheduleTick() {
        auto q = queue.lock();
        if (!q || ended) return;
        // Stepping from the previous due time, not from now, keeps small delays from adding up.
        // Missed ticks are not made up: with a 16 ms step, a tick due at 100 and the clock at 150,
        // the next would be due at 116 and is moved to 150.
        nextTick = nextTick + captureTickOf(configuration);
        const Instant now = q->now();
        if (nextTick < now) nextTick = now;
        timer = q->schedule(nextTick - now, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    // A sample goes out on each tick, even without a new picture; it then keeps its default status
    // and gets no pixels.
    void tick() {
        if (ended) return;
        // The portal ending the session is noticed by this check, so it is reported at the next
        // tick.
        if (session && session->closedByPortal())
            return end(Error{"the sharing was ended through the desktop portal", kStoppedByUser});
        ScreenSample sample;
        sample.presentationSeconds = captureNowSeconds();
        if (newest) {
            sample.status = ScreenSampleStatus::complete;
            // Moving out of an optional leaves it set, so exchange() empties it; otherwise the
            // next tick would send the spent picture as complete.
            sample.pixels = std::exchange(newest, std::nullopt);
        }
        post([output = output, sample = std::move(sample)]() mutable {
            if (output.onScreen) output.onScreen(std::move(sample));
        });
        scheduleTick();
    }

    // The stream counts as started once it agreed on a format with its producer; a node that never
    // answers (gone, or never there) fails the start.
    void awaitFormat(Instant deadline) {
        if (ended || !pendingStart) return;
        if (stream && stream->size()) {
            // Taking the completion out marks the start as answered: from here on end() reports
            // through onStopped. It is posted before the first tick is scheduled, ahead of any
            // sample.
            post([done = std::exchange(pendingStart, nullptr)] { done(std::nullopt); });
            nextTick = ContinuousClock::now();
            return scheduleTick();
        }
        auto q = queue.lock();
        if (!q) return;
        // The deadline is fixed in start() and passed along, so polling does not extend it. The
        // size is checked first, so a format agreed by the last poll still counts.
        if (q->now() >= deadline)
            return end(Error{"the stream of node " + std::to_string(node) + " never started", ENODEV});
        timer = q->schedule(kFormatPoll, [weak = weak_from_this(), deadline] {
            if (auto self = weak.lock()) self->awaitFormat(deadline);
        });
    }

    // A start still waiting for its stream fails; a running capture stops.
    void end(const Error& error) {
        if (ended) return;
        // close() sets `ended`, which makes a second end() return at once, and it leaves
        // pendingStart alone, so the check below can still tell a waiting start from a running
        // capture.
        close();
        if (auto done = std::exchange(pendingStart, nullptr)) {
            grants->log("desktop portal: capture unavailable: " + error.message);
            return post([done, error] { done(error); });
        }
        post([output = output, error] {
            if (output.onStopped) output.onStopped(error);
        });
    }

    // Runs from end(), stop(), a failed start and the destructor, so it has to bear being
    // repeated: what is released is also reset. The stream stops before the session it came from
    // is closed.
    void close() {
        ended = true;
        if (timer) timer->cancel();
        timer.reset();
        if (stream) stream->stop();
        stream.reset();
        newest.reset();
        if (session && grants) grants->end(session);
        session.reset();
    }
};

// The Core is built from queue_, so queue_ has to be declared before core_ in the class: members
// are initialised in order of declaration.
PortalScreenCapture::PortalScreenCapture(std::shared_ptr<PortalGrants> grants, bool virtualSource,
                                         const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
                                         std::shared_ptr<Executor> outputExecutor)
    : queue_(std::make_shared<SerialQueue>("capture.portal")),
      core_(std::make_shared<Core>(std::move(grants), virtualSource, configuration, std::move(output),
                                   std::move(outputExecutor), queue_)) {}

PortalScreenCapture::~PortalScreenCapture() { stop(); }

// open() waits for the portal on the capture's queue, not on the caller's thread. Jobs hold the
// Core and not this object, which may be destroyed while they wait.
void PortalScreenCapture::start(Completion done) {
    queue_->post([core = core_, done = std::move(done)] {
        if (core->ended) return core->post([done] { done(Error{"the capture was stopped", ECANCELED}); });
        auto error = core->open();
        if (error) {
            core->close();
            return core->post([done, error] { done(error); });
        }
        core->pendingStart = done;
        core->awaitFormat(ContinuousClock::now() + kFormatWait);
    });
}

void PortalScreenCapture::updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) {
    queue_->post([core = core_, configuration, done = std::move(done)] {
        // The next scheduleTick() picks up the new pace. The buffer count was read when the stream
        // opened and stays as it was.
        core->configuration = configuration;
        core->post([done] { done(std::nullopt); });
    });
}

void PortalScreenCapture::stop() {
    // Nothing is delivered once the flag is set; the session is let go of on the capture's queue, after a
    // start that still waits for the owner's answer.
    core_->stopped->store(true);
    // On the capture's own queue the close runs at once instead of waiting behind other jobs.
    if (queue_->isCurrent()) return core_->close();
    queue_->post([core = core_] { core->close(); });
}

std::shared_ptr<ScreenCaptureStream> PortalScreenCaptureService::makeDisplayStream(
    uint32_t displayID, const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
    std::shared_ptr<Executor> outputExecutor) {
    // One display ID stands for the virtual source; any other means mirroring, and the number
    // itself is not passed on.
    return std::make_shared<PortalScreenCapture>(grants_, displayID == kPortalVirtualDisplayID, configuration,
                                                 std::move(output), std::move(outputExecutor));
}

}  // namespace velkora
