/*
 * Makes virtual monitors and keeps their streams consumed. Applying settings to a monitor for the
 * first time starts a screen-cast session, opens its PipeWire stream and polls the compositor's
 * display state until one new connector of the wanted size appears; the stream then goes into the
 * shared registry, where a capture finds it by display ID and attaches. Events pass through the
 * stream object, which keeps the newest picture and the first end for whoever attaches later.
 * Locks nest from the monitor's own, through `creation`, to those of the registry and the stream.
 */
#include "platform/linux/mutter/MutterVirtualMonitors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include "foundation/Log.h"
#include "platform/linux/mutter/MutterCastSession.h"
#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

namespace {

// How long the compositor may take from the stream's start to showing the monitor.
constexpr Duration kShowWait = std::chrono::seconds(5);
// Pictures lent out at once: the consumer's, the one kept for the next consumer, and the encoder's.
constexpr int kPoolSize = 6;

// "Meta-0 1920x1080, Meta-1 1280x800": the monitors on the desktop, for the log.
std::string shownText(const MutterDisplayState& state) {
    std::string text;
    for (const auto& shown : state.descriptions()) {
        const MutterMonitor* monitor = state.monitor(shown.displayID);
        if (!text.empty()) text += ", ";
        text += (monitor ? monitor->connector : "?") + " " + std::to_string(shown.pixels.width) + "x" +
                std::to_string(shown.pixels.height);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

MutterVirtualStream::MutterVirtualStream(std::unique_ptr<MutterCastSession> session) : session_(std::move(session)) {}

MutterVirtualStream::~MutterVirtualStream() { close(); }

uint32_t MutterVirtualStream::nodeID() const { return session_ ? session_->nodeID() : 0; }

// The callbacks hold the object weakly because it owns the PipeWire stream that holds them: a
// strong reference would keep both alive for good. The object must already be owned by a
// shared_ptr here, or the weak reference is empty and each event is dropped.
PipeWireStreamEvents MutterVirtualStream::events() {
    PipeWireStreamEvents events;
    events.onFrame = [weak = weak_from_this()](PipeWireFrame frame) {
        if (auto self = weak.lock()) self->frameCame(std::move(frame));
    };
    events.onStopped = [weak = weak_from_this()](Error error) {
        if (auto self = weak.lock()) self->stopped(std::move(error));
    };
    return events;
}

void MutterVirtualStream::adoptStream(std::shared_ptr<PipeWireStream> stream) {
    std::lock_guard guard(mutex_);
    stream_ = std::move(stream);
}

void MutterVirtualStream::frameCame(PipeWireFrame frame) {
    std::lock_guard guard(mutex_);
    // A frame with no pixels carries only pointer news: it is passed on, but must not replace the
    // picture the next consumer starts from.
    if (frame.pixels) newest_ = frame;
    if (consumer_.onFrame && consumerExecutor_)
        consumerExecutor_->post([onFrame = consumer_.onFrame, frame = std::move(frame)]() mutable { onFrame(std::move(frame)); });
}

// The first end wins: one already recorded by `alive` or `close` keeps its reason, and the
// consumer is not told a second time.
void MutterVirtualStream::stopped(Error error) {
    std::lock_guard guard(mutex_);
    if (ended_) return;
    ended_ = error;
    newest_.reset();
    if (consumer_.onStopped && consumerExecutor_)
        consumerExecutor_->post([onStopped = consumer_.onStopped, error = std::move(error)] { onStopped(error); });
}

// A new consumer replaces the earlier one without telling it. What is kept is posted under the
// lock, so it is queued ahead of whatever `frameCame` posts next. Tokens count up from 1: after a
// second attach the current one is 2, and a late `detach(1)` changes nothing.
uint64_t MutterVirtualStream::attach(PipeWireStreamEvents events, std::shared_ptr<Executor> executor) {
    std::lock_guard guard(mutex_);
    consumer_ = std::move(events);
    consumerExecutor_ = std::move(executor);
    if (newest_ && consumer_.onFrame)
        consumerExecutor_->post([onFrame = consumer_.onFrame, frame = *newest_]() mutable { onFrame(std::move(frame)); });
    if (ended_ && consumer_.onStopped)
        consumerExecutor_->post([onStopped = consumer_.onStopped, error = *ended_] { onStopped(error); });
    return ++token_;
}

// Stops further posts only: a callback already posted has its own copy of the handler and still
// runs.
void MutterVirtualStream::detach(uint64_t token) {
    std::lock_guard guard(mutex_);
    if (token != token_) return;
    consumer_ = {};
    consumerExecutor_.reset();
}

// An end found here is recorded but not posted to the consumer: whoever polls gets false and takes
// the reason from `endReason`.
bool MutterVirtualStream::alive() {
    std::lock_guard guard(mutex_);
    if (ended_) return false;
    if (!session_ || !session_->poll()) {
        ended_ = Error{session_ ? session_->endReason() : "the virtual monitor was taken away", EPIPE};
        newest_.reset();
        return false;
    }
    return true;
}

std::string MutterVirtualStream::endReason() {
    std::lock_guard guard(mutex_);
    return ended_ ? ended_->message : std::string();
}

// May be called again: the second call finds both pointers empty and the first reason kept. The
// consumer is dropped first, so it gets no `onStopped` for a close; it learns of it through
// `alive`.
void MutterVirtualStream::close() {
    std::shared_ptr<PipeWireStream> stream;
    std::unique_ptr<MutterCastSession> session;
    {
        std::lock_guard guard(mutex_);
        stream = std::move(stream_);
        session = std::move(session_);
        consumer_ = {};
        consumerExecutor_.reset();
        newest_.reset();
        if (!ended_) ended_ = Error{"the virtual monitor was taken away", ECANCELED};
    }
    // Stopped outside the lock, since the stream's callbacks take `mutex_` themselves, and before
    // the session whose node it reads.
    if (stream) stream->stop();
    session.reset();  // ends the screen-cast session: the compositor removes the monitor
}

// The display ID is worked out from the connector, so the connector must be set before this call.
void MutterVirtualStreams::add(const std::shared_ptr<MutterVirtualStream>& stream) {
    std::lock_guard guard(mutex_);
    streams_[stream->displayID()] = stream;
}

void MutterVirtualStreams::remove(uint32_t displayID) {
    std::lock_guard guard(mutex_);
    streams_.erase(displayID);
}

// The registry holds streams weakly and keeps no monitor shown: an entry whose stream is gone
// gives null, as an unknown ID does.
std::shared_ptr<MutterVirtualStream> MutterVirtualStreams::find(uint32_t displayID) {
    std::lock_guard guard(mutex_);
    auto found = streams_.find(displayID);
    return found == streams_.end() ? nullptr : found->second.lock();
}

std::set<std::string> MutterVirtualStreams::connectors() {
    std::lock_guard guard(mutex_);
    std::set<std::string> connectors;
    for (const auto& [id, weak] : streams_)
        if (auto stream = weak.lock()) connectors.insert(stream->connector());
    return connectors;
}

// With DP-1 and Meta-0 known and 1280x800 asked for, a new Meta-1 at 1280x800 is the answer; if a
// new Meta-2 has that size as well, there is none. A new monitor of another size is passed over.
std::optional<std::string> newVirtualConnector(const MutterDisplayState& state, const std::set<std::string>& known,
                                               int width, int height) {
    std::optional<std::string> found;
    for (const auto& shown : state.descriptions()) {
        const MutterMonitor* monitor = state.monitor(shown.displayID);
        if (!monitor || known.count(monitor->connector)) continue;
        const MutterMode* mode = monitor->currentMode();
        if (!mode || mode->width != width || mode->height != height) continue;
        if (found && *found != monitor->connector) return std::nullopt;  // two candidates: neither is sure
        found = monitor->connector;
    }
    return found;
}

class MutterVirtualMonitors::Monitor final : public VirtualMonitor {
public:
    Monitor(std::shared_ptr<MutterVirtualStreams> streams, VirtualMonitorDescriptor descriptor)
        : streams_(std::move(streams)), descriptor_(std::move(descriptor)) {}

    // Taken out of the registry before it is closed, so that a capture starting now does not find
    // a stream about to end.
    ~Monitor() override {
        std::lock_guard guard(mutex_);
        if (!stream_) return;
        streams_->remove(stream_->displayID());
        stream_->close();
        log("virtual monitor " + stream_->connector() + " removed");
    }

    uint32_t displayID() const override {
        std::lock_guard guard(mutex_);
        return displayID_;
    }

    // The first call that succeeds shows the monitor; a failed one leaves the fields as they were,
    // so another may follow. The lock is held throughout, so other calls on this monitor wait
    // while it is being shown.
    bool applySettings(const VirtualMonitorSettings& settings) override {
        const auto pixels = virtualMonitorPixels(settings, descriptor_);
        if (!pixels) return false;
        const auto [width, height] = *pixels;
        std::lock_guard guard(mutex_);
        if (stream_) {
            // The compositor sizes a virtual monitor once, by the format its stream negotiated.
            if (width != pixelsWide_ || height != pixelsHigh_ || !stream_->alive()) return false;
            settings_ = settings;
            return true;
        }
        auto shown = show(width, height);
        if (!shown) {
            log("virtual monitor " + std::to_string(width) + "x" + std::to_string(height) +
                " not shown: " + shown.error().message);
            return false;
        }
        stream_ = std::move(*shown);
        displayID_ = stream_->displayID();
        pixelsWide_ = width;
        pixelsHigh_ = height;
        settings_ = settings;
        streams_->add(stream_);
        log("virtual monitor " + stream_->connector() + " shown at " + std::to_string(width) + "x" +
            std::to_string(height) + " (PipeWire node " + std::to_string(stream_->nodeID()) + ")");
        return true;
    }

    std::vector<ScaledDisplayMode> modes() override {
        if (auto mode = currentMode()) return {*mode};
        return {};
    }

    // Points come from the settings last accepted, pixels from what the compositor says now. The
    // stated refresh rate stands in only when the compositor gives none above zero.
    std::optional<ScaledDisplayMode> currentMode() override {
        std::lock_guard guard(mutex_);
        if (!stream_ || !settings_ || !stream_->alive()) return std::nullopt;
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return std::nullopt;
        auto state = MutterDisplayState::read(bus->get());
        if (!state) return std::nullopt;
        const MutterMonitor* monitor = state->monitor(displayID_);
        const MutterMode* mode = monitor ? monitor->currentMode() : nullptr;
        if (!mode) return std::nullopt;
        return ScaledDisplayMode{settings_->pointsWide, settings_->pointsHigh, mode->width, mode->height,
                                 mode->refreshRate > 0 ? mode->refreshRate : settings_->refreshRate};
    }

    // Goes through `applySettings`, so once the monitor is shown a mode of another pixel size
    // gives EINVAL.
    int selectMode(const ScaledDisplayMode& mode) override {
        VirtualMonitorSettings settings{mode.width, mode.height, mode.refreshRate, modePixelsPerPoint(mode)};
        return applySettings(settings) ? 0 : EINVAL;
    }

private:
    // Starts the session and consumes its stream at `width` x `height`, then waits until the compositor
    // shows the new monitor.
    Result<std::shared_ptr<MutterVirtualStream>> show(int width, int height) {
        // Held until the new monitor is identified: a second one made meanwhile at the same size
        // would leave two candidates, and neither could be chosen.
        std::lock_guard creating(streams_->creation);
        auto bus = platform::linux_bus::openSessionBus();
        if (!bus) return unexpected(bus.error());
        // Read before the session starts, since whatever is listed here counts as old.
        auto before = MutterDisplayState::read(bus->get());
        if (!before) return unexpected(before.error());
        // Both sources are joined. A monitor made a moment ago may not be registered yet, as
        // `applySettings` adds it after `creation` is released, but by then the compositor lists
        // it.
        std::set<std::string> known = streams_->connectors();
        for (const auto& monitor : before->monitors) known.insert(monitor.connector);

        MutterCastRequest request;
        request.source = MutterCastRequest::Source::virtualMonitor;
        request.hidesCursor = true;
        auto session = MutterCastSession::start(request);
        if (!session) return unexpected(session.error());
        // From here each early return drops the last reference to this object, and its destructor
        // ends the session.
        auto stream = std::make_shared<MutterVirtualStream>(std::move(*session));
        PipeWireStreamOptions options;
        options.nodeID = stream->nodeID();
        options.poolSize = kPoolSize;
        options.preferredSize = std::make_pair(width, height);
        options.name = "velkora-virtual-monitor";
        // Made once and kept, so a later try after a failure uses the same queue.
        if (!events_) events_ = std::make_shared<SerialQueue>("displays.mutter-virtual");
        auto consumed = PipeWireStream::open(options, stream->events(), events_);
        if (!consumed) return unexpected(consumed.error());
        stream->adoptStream(*consumed);

        const Instant until = ContinuousClock::now() + kShowWait;
        std::string seen;
        // Looks about every 50 ms for up to five seconds, and at least once. A state that cannot
        // be read is tried again, while a session or stream that ended stops the wait at once with
        // its own reason.
        for (;;) {
            if (!stream->alive()) return failure(stream->endReason(), EPIPE);
            if (auto state = MutterDisplayState::read(bus->get())) {
                if (auto connector = newVirtualConnector(*state, known, width, height)) {
                    stream->setConnector(*connector);
                    return stream;
                }
                seen = shownText(*state);
            }
            if (ContinuousClock::now() >= until)
                return failure("the compositor did not show the virtual monitor (it shows " + seen + ")", ETIMEDOUT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::shared_ptr<MutterVirtualStreams> streams_;
    VirtualMonitorDescriptor descriptor_;
    std::shared_ptr<SerialQueue> events_;

    mutable std::mutex mutex_;
    std::shared_ptr<MutterVirtualStream> stream_;
    uint32_t displayID_ = 0;
    int pixelsWide_ = 0;
    int pixelsHigh_ = 0;
    std::optional<VirtualMonitorSettings> settings_;
};

// A scale of 1.25 is kept; 0.5, NaN and infinity all become 1.
double MutterVirtualMonitors::pixelsPerPoint(double statedScale) {
    return std::isfinite(statedScale) && statedScale >= 1 ? statedScale : 1.0;
}

// Nothing appears on the desktop yet: the monitor is shown by its first successful
// `applySettings`.
std::unique_ptr<VirtualMonitor> MutterVirtualMonitors::make(const VirtualMonitorDescriptor& descriptor) {
    return std::make_unique<Monitor>(streams_, descriptor);
}

}  // namespace velkora
