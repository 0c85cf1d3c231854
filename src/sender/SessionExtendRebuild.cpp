#include "sender/SessionExtendRebuild.h"

#include <cerrno>

#include "sender/CaptureModeStarts.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"
#include "sender/SessionAdaptivePlans.h"
#include "sender/SessionExtendResize.h"
#include "sender/VideoEncoder.h"

namespace velkora {

SessionExtendRebuild::SessionExtendRebuild(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue,
                                           UserDefaults& defaults)
    : box_(std::move(box)), queue_(std::move(queue)),
      reconfiguration_(std::make_shared<ExtendReconfiguration>(*this, defaults)) {}

std::shared_ptr<SenderSession> SessionExtendRebuild::session() const { return box_->load().lock(); }

void SessionExtendRebuild::reconfigure(DeviceHello hello, std::function<void()> then) {
    // While a step waits, its answer holds this host (and with it the reconfiguration) alive.
    reconfiguration_->reconfigure(std::move(hello), std::move(then));
}

bool SessionExtendRebuild::isStopped() const {
    auto s = session();
    return !s || s->isStopped();
}

bool SessionExtendRebuild::beginGeometryRebuild() {
    auto s = session();
    return s && SessionAdaptivePlans::claimGeometryRebuild(*s);
}

void SessionExtendRebuild::finishCaptureRebuild() {
    SenderSession::postThroughSelfBox(box_, *queue_, [](SenderSession& s) { SessionAdaptivePlans::finishCaptureRebuild(s); });
}

void SessionExtendRebuild::bumpCaptureGeneration(bool clearHeldFrame) {
    auto s = session();
    if (!s) return;
    if (clearHeldFrame) s->framePath_->forgetLastFrame();
    std::lock_guard guard(s->media_->pipelineState().lock);
    ++s->media_->pipelineState().captureGeneration;
}

void SessionExtendRebuild::stopCaptureStream(std::function<void()> done) {
    if (auto s = session())
        if (auto stream = s->takeCaptureStream()) stream->stopCapture();
    done();
}

void SessionExtendRebuild::invalidateEncoder() {
    if (auto s = session()) s->videoEncoder_->invalidate();
}

void SessionExtendRebuild::requestKeyframe() {
    if (auto s = session()) s->setNeedsKeyframe(true);
}

void SessionExtendRebuild::resizeVirtualDisplay(const DeviceHello& hello, std::function<void(Result<bool>)> done) {
    auto s = session();
    if (!s) return done(unexpected(startCancelled("the sender session is gone")));
    const ExtendDisplayPlan plan = reconfiguration_->extendPlan(hello);
    SessionExtendResize::run(*s, hello, plan, [keep = shared_from_this(), done = std::move(done)](Result<bool> resized) {
        done(std::move(resized));
    });
}

void SessionExtendRebuild::releaseVirtualDisplay() {
    if (auto s = session()) s->setVirtualDisplay(nullptr);
}

void SessionExtendRebuild::setUpVirtualDisplay(const DeviceHello& hello, std::function<void(Status)> done) {
    auto s = session();
    if (!s) return done(unexpected(startCancelled("the sender session is gone")));
    const auto generation = s->authenticatedSession().readyGeneration();
    if (!generation) return done(unexpected(startCancelled("the session is not ready")));
    if (!s->modeStarts_) return done(unexpected(Error{"this computer cannot make a display for the device", ENOTSUP}));
    s->modeStarts_->startExtend(ApplicationReadySession{hello, *generation}, *generation,
                                completeOnQueue(s->queue_, [keep = shared_from_this(), done = std::move(done)](
                                                                       Status status) { done(std::move(status)); }));
}

std::optional<DeviceHello> SessionExtendRebuild::lastHello() const {
    auto s = session();
    return s ? s->lastHello() : std::nullopt;
}

std::optional<ExtendDisplayPlan> SessionExtendRebuild::lastAttemptedPlan() const {
    auto s = session();
    return s ? s->lastAttemptedExtendPlan_ : std::nullopt;
}

CaptureMode SessionExtendRebuild::mode() const {
    auto s = session();
    return s ? s->mode() : CaptureMode::extend;
}

bool SessionExtendRebuild::hasVirtualDisplay() const {
    auto s = session();
    return s && s->currentVirtualDisplay();
}

ExtendDisplayShapePreference SessionExtendRebuild::shapePreference() const {
    auto s = session();
    return s ? s->extendShapePreference_ : ExtendDisplayShapePreference{};
}

void SessionExtendRebuild::setShapePreference(const ExtendDisplayShapePreference& preference) {
    if (auto s = session()) s->extendShapePreference_ = preference;
}

ExtendDisplayShapePreference SessionExtendRebuild::effectiveShapePreference() const {
    auto s = session();
    return s ? s->effectiveExtendShapePreference() : ExtendDisplayShapePreference{};
}

void SessionExtendRebuild::publishShape(const ExtendDisplayShapePreference& preference) {
    if (auto s = session())
        SenderSession::runOnMainActor([sink = s->statusSink_, preference] {
            if (sink->onExtendShapeChanged) sink->onExtendShapeChanged(preference);
        });
}

void SessionExtendRebuild::sendExtendShapeState() {
    if (auto s = session()) s->sendExtendShapeState();
}

void SessionExtendRebuild::publishStatus(std::string text) {
    if (auto s = session()) s->postStatus(std::move(text));
}

void SessionExtendRebuild::log(const std::string& line) {
    if (auto s = session()) s->logLine(line);
}

}  // namespace velkora
