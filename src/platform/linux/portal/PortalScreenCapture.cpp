#include "platform/linux/portal/PortalScreenCapture.h"

#include <cerrno>
#include <unistd.h>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

using platform::linux_bus::PortalCancellation;
using platform::linux_bus::PortalSession;
using platform::linux_bus::PortalStartError;

// The codes of a capture the owner did not allow and of one the owner stopped (the sender's stop codes).
constexpr int kNotPermitted = -3801;
constexpr int kStoppedByUser = -3817;

// How long a granted stream may take to agree on a format with its producer.
constexpr Duration kFormatWait = std::chrono::seconds(5);

}  // namespace

Result<std::shared_ptr<PipeWireStream>> openPortalSessionStream(PortalSession& session, uint32_t nodeID,
                                                                PipeWireCaptureOpening& opening,
                                                                std::optional<std::pair<int, int>> preferredSize) {
    auto remote = session.openPipeWireRemote();
    if (!remote) return unexpected(remote.error());
    auto q = opening.queue.lock();
    if (!q) {
        ::close(*remote);
        return failure("the capture was stopped", ECANCELED);
    }
    PipeWireStreamOptions options = pipeWireCaptureStreamOptions(nodeID, opening.configuration);
    options.remoteFd = *remote;
    options.preferredSize = preferredSize;
    return PipeWireStream::open(options, std::move(opening.events), q);
}

std::string PortalGrants::tokenKey(bool virtualSource) {
    return std::string("PortalRestoreToken.") + (virtualSource ? "extend" : "mirror");
}

Result<PortalGrants::Live, PortalStartError> PortalGrants::start(bool virtualSource,
                                                                  std::shared_ptr<PortalCancellation> cancellation) {
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    if (!opened)
        return unexpected(PortalStartError{PortalStartError::Kind::failed,
                                           "the desktop portal is unavailable: " + opened.error().message});
    std::shared_ptr<PortalSession> session = std::move(opened).value();
    const std::string key = tokenKey(virtualSource);
    std::optional<std::string> token;
    if (options_.defaults) token = options_.defaults->optionalString(key);
    auto granted = session->start({.virtualSource = virtualSource,
                                   .input = options_.input,
                                   .restoreToken = token,
                                   .cancellation = std::move(cancellation)});
    if (!granted) return unexpected(granted.error());
    if (options_.defaults) {
        if (granted->restoreToken) options_.defaults->setString(key, *granted->restoreToken);
        else if (token) options_.defaults->remove(key);
    }
    if (granted->askedAgain) log("desktop portal: the kept grant was no longer taken; the owner was asked again");
    Live live{session, granted->streams.front(), {}, virtualSource};
    if (live.stream.position) {
        live.bounds.x = live.stream.position->first;
        live.bounds.y = live.stream.position->second;
    }
    std::optional<std::pair<int32_t, int32_t>> size = live.stream.size;
    if (!size && virtualSource) size = virtualSize();
    if (size) {
        live.bounds.width = size->first;
        live.bounds.height = size->second;
    }
    std::lock_guard lock(lock_);
    current_ = live;
    if (!virtualSource) lastBounds_ = live.bounds;
    return live;
}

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

std::optional<PortalGrants::Live> PortalGrants::current() const {
    std::lock_guard lock(lock_);
    return current_;
}

void PortalGrants::end(const std::shared_ptr<PortalSession>& session) {
    {
        std::lock_guard lock(lock_);
        if (current_ && current_->session == session) current_.reset();
    }
    if (session) session->close();
}

namespace {

// The portal session's stream, obtained at each start; the session stays live while the capture runs.
class PortalCaptureSource final : public PipeWireCaptureSource {
public:
    PortalCaptureSource(std::shared_ptr<PortalGrants> grants, bool virtualSource)
        : grants_(std::move(grants)), virtualSource_(virtualSource) {}

    std::optional<Error> open(PipeWireCaptureOpening opening) override {
        auto live = grants_->start(virtualSource_, cancellation_);
        if (!live) {
            const PortalStartError& error = live.error();
            const bool refused = error.kind == PortalStartError::Kind::refused;
            if (!opening.stopped()) logUnavailable(error.message);
            return Error{error.message, refused ? kNotPermitted : (error.timedOut ? ETIMEDOUT : ENODEV)};
        }
        session_ = live->session;
        node_ = live->stream.nodeID;
        origin_ = live->bounds;
        // A virtual monitor takes the size its stream negotiates: the one the extending session asked for.
        auto opened = openPortalSessionStream(*session_, node_, opening,
                                              virtualSource_ ? grants_->virtualSize() : std::nullopt);
        if (!opened) return opened.error();
        stream_ = std::move(opened).value();
        return std::nullopt;
    }

    void close() override {
        if (stream_) stream_->stop();
        stream_.reset();
        if (session_ && grants_) grants_->end(session_);
        session_.reset();
    }

    // A stop while the owner is still asked takes the question back: the start fails at once.
    void cancel() override { cancellation_->cancel(); }

    std::optional<Error> sessionEnd() override {
        if (session_ && session_->closedByPortal())
            return Error{"the sharing was ended through the desktop portal", kStoppedByUser};
        return std::nullopt;
    }

    // The stream counts as started once it agreed on a format with its producer; a node that never
    // answers (gone, or never there) fails the start.
    std::optional<Error> awaitingStream() const override {
        if (stream_ && stream_->size()) return std::nullopt;
        return Error{"the stream of node " + std::to_string(node_) + " never started", ENODEV};
    }

    // The pointer comes as metadata beside the pixels: where it is tells the input where it starts from.
    void sawFrame(const PipeWireFrame& frame) override {
        if (frame.cursor && frame.cursor->visible)
            grants_->notePointer({origin_.x + frame.cursor->x, origin_.y + frame.cursor->y});
    }

    void startFailed(const Error& error) override { logUnavailable(error.message); }

private:
    void logUnavailable(const std::string& reason) { grants_->log("desktop portal: capture unavailable: " + reason); }

    const std::shared_ptr<PortalGrants> grants_;
    const bool virtualSource_;
    const std::shared_ptr<PortalCancellation> cancellation_ = std::make_shared<PortalCancellation>();
    std::shared_ptr<PortalSession> session_;
    std::shared_ptr<PipeWireStream> stream_;
    uint32_t node_ = 0;
    ScreenRect origin_;  // where the stream lies on the desktop
};

PipeWireCapturePace portalPace() {
    PipeWireCapturePace pace;
    pace.queueName = "capture.portal";
    pace.streamStartWait = kFormatWait;
    // Nothing but a start's answer is delivered once a stop is asked for; the session is let go of on the
    // capture's queue, once the start's wait for the owner's answer was cut short.
    pace.stopWaitsForClose = false;
    return pace;
}

}  // namespace

PortalScreenCaptureService::PortalScreenCaptureService(std::shared_ptr<PortalGrants> grants)
    : PipeWireScreenCaptureService(
          [grants = std::move(grants)](uint32_t displayID) -> std::unique_ptr<PipeWireCaptureSource> {
              return std::make_unique<PortalCaptureSource>(grants, displayID == kPortalVirtualDisplayID);
          },
          portalPace()) {}

}  // namespace velkora
