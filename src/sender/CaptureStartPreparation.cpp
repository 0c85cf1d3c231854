#include "sender/CaptureStartPreparation.h"

#include <cerrno>

#include "sender/SenderSession.h"
#include "sender/StreamConfiguration.h"

namespace velkora {

namespace captureStart {

namespace {

Error cancelled(std::string why) { return Error{"cancelled: " + why, ECANCELED}; }

std::string_view modeWord(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::mirror: return "mirror";
        case CaptureMode::extend: return "extend";
        case CaptureMode::window: return "window";
    }
    return "mirror";
}

// The state messages of a session whose capture runs (or runs without a stream), in the receiver's order.
void announceState(SenderSession& session) {
    session.sendDisplayState(session.readCaptureLifecycle().receiverDisplayState);
    session.sendDisplayModeState();
    session.sendAllowInputState();
    session.sendVideoState();
}

}  // namespace

Result<CaptureStartPreparation> prepare(SenderSession& session, const UserDefaults& defaults, uint32_t displayID,
                                        int pixelsWide, int pixelsHigh, std::optional<uint64_t> expectedGeneration) {
    const auto authorization = session.sessionAuthorization().snapshot();
    std::optional<uint64_t> admitted;
    if (authorization.isAdmitted() && (!expectedGeneration || *authorization.transportGeneration == *expectedGeneration))
        admitted = authorization.transportGeneration;
    if (!admitted || !session.authenticatedSession().isReady(*admitted)) {
        session.writeLogLine("sessionDebug: ignored stale capture start generation=" +
                    (expectedGeneration ? std::to_string(*expectedGeneration) : std::string("none")));
        return unexpected(cancelled("the session this start belongs to is no longer admitted"));
    }
    const auto phase = session.readCaptureLifecycle().phase;
    if (phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
        phase == CaptureLifecyclePhase::stopped || session.isStopped())
        return unexpected(cancelled("the capture is paused or stopped"));
    if (session.captureStream()) return unexpected(Error{"capture stream is already active", 6});

    if (!session.videoEnabled() && !session.desiredAudioEnabled()) {
        if (auto previous = session.takeCaptureStream()) previous->stopCapture();
        session.markCaptureRunning();
        announceState(session);
        session.sendAudioState();
        session.sendExtendShapeState();
        return CaptureStartPreparation{CaptureStartIdle{"Video off \u2014 controls remain connected"}};
    }

    CaptureStartPlan plan;
    plan.sessionGeneration = *admitted;
    plan.displayID = displayID;
    plan.capture.pixelsWide = pixelsWide;
    plan.capture.pixelsHigh = pixelsHigh;
    plan.capture.targetFPS = session.targetFrameRate(pixelsWide, pixelsHigh).fps;
    plan.capture.capturesAudio = session.desiredAudioEnabled();
    plan.capture.showsCursor = !session.localCursor();
    plan.capture.audioCarrierOnly = session.mode() == CaptureMode::window;
    plan.capture.pixelFormat = capturePixelFormat(defaults);
    return CaptureStartPreparation{plan};
}

std::string announceCommitted(SenderSession& session, const CaptureStartPlan& plan) {
    announceState(session);
    if (session.desiredAudioEnabled() == session.audioEnabled()) session.sendAudioState();
    else session.setAudioEnabled(session.desiredAudioEnabled());
    session.sendExtendShapeState();
    session.applyFrameRate(false);

    uint64_t captureGeneration;
    {
        std::lock_guard guard(session.pipelineState().lock);
        captureGeneration = session.pipelineState().captureGeneration;
    }
    const auto yes = [](bool value) { return value ? "true" : "false"; };
    const std::string size = std::to_string(plan.capture.pixelsWide) + "x" + std::to_string(plan.capture.pixelsHigh);
    session.writeLogLine("capture started: " + size + " display " + std::to_string(plan.displayID) + " generation " +
                std::to_string(captureGeneration) + " mode " + std::string(modeWord(session.mode())) +
                " localCursor=" + yes(session.localCursor()) + " video=" + yes(session.videoEnabled()) +
                " audio=" + yes(session.audioEnabled()));

    const std::string verb = session.mode() == CaptureMode::extend   ? "Extending to"
                             : session.mode() == CaptureMode::mirror ? "Mirroring to"
                                                                     : "Showing windows on";
    const auto& hello = session.lastHello();
    const std::string device = hello && hello->device ? *hello->device : "device";
    return verb + " " + device + " (" + std::to_string(plan.capture.pixelsWide) + "\u00d7" +
           std::to_string(plan.capture.pixelsHigh) + ")";
}

void postStatus(const std::shared_ptr<SenderSessionSelfBox>& box, std::string text) {
    SenderSession::runOnMainActor([box, text = std::move(text)] {
        auto sender = box->load().lock();
        if (sender && sender->statusSink().onStatus) sender->statusSink().onStatus(text);
    });
}

void startDisplay(SenderSession& session, const UserDefaults& defaults, uint32_t displayID, int pixelsWide,
                  int pixelsHigh, std::optional<uint64_t> expectedGeneration,
                  StageReport stage, std::function<void(Status)> done) {
    auto box = session.selfBox();
    auto prepared = prepare(session, defaults, displayID, pixelsWide, pixelsHigh, expectedGeneration);
    if (!prepared.ok()) return done(unexpected(prepared.error()));
    if (auto* idle = std::get_if<CaptureStartIdle>(&*prepared)) {
        postStatus(box, idle->status);
        return done({});
    }
    const CaptureStartPlan plan = std::get<CaptureStartPlan>(*prepared);
    const auto staleLine = "sessionDebug: ignored stale capture start generation=" + std::to_string(plan.sessionGeneration);
    auto started = [box, plan, stage, staleLine, done](std::optional<Error> error) {
        auto sender = box->load().lock();
        if (!sender) return done(unexpected(cancelled("the sender session is gone")));
        if (error) {
            if (error->code == ECANCELED) sender->writeLogLine(staleLine);
            return done(unexpected(*error));
        }
        if (stage) stage("streamStarted", "");
        std::string status = announceCommitted(*sender, plan);
        if (stage) stage("captureCommitted", "");
        postStatus(box, std::move(status));
        done({});
    };
    // The privacy shield's windows are left out from the first frame on.
    auto launch = [plan, stage, started](SenderSession& sender, std::vector<uint32_t> excluded) {
        if (stage) stage("filterReady", "excluded=" + std::to_string(excluded.size()));
        sender.startDisplayCapture(plan.displayID, plan.capture, started, std::move(excluded));
    };
    const auto& filter = session.shieldFilter();
    if (!filter) return launch(session, {});
    filter->forStart([box, queue = session.queueHandle(), plan, staleLine, launch, done](Result<std::vector<uint32_t>> excluded) {
        if (!excluded) return done(unexpected(excluded.error()));
        auto resume = [box, plan, staleLine, launch, done, excluded = std::move(*excluded)]() mutable {
            auto sender = box->load().lock();
            if (!sender) return done(unexpected(cancelled("the sender session is gone")));
            // The listing took its time: the session may have moved on meanwhile.
            if (sender->isStaleStart(plan.sessionGeneration)) {
                sender->writeLogLine(staleLine);
                return done(unexpected(cancelled("the session this start belongs to is no longer admitted")));
            }
            const auto phase = sender->readCaptureLifecycle().phase;
            if (phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
                phase == CaptureLifecyclePhase::stopped)
                return done(unexpected(cancelled("the capture is paused or stopped")));
            launch(*sender, std::move(excluded));
        };
        if (queue->isCurrent()) return resume();
        queue->post(std::move(resume));
    });
}

}  // namespace captureStart

}  // namespace velkora
