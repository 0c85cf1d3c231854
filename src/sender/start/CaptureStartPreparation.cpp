/*
 * Takes the capture of one display from the decision to start it through to the status text its
 * owner sees. startDisplay drives the path: prepare turns the session's present state into a plan
 * or an idle result, the shield filter supplies the windows to leave out, the audio encoder is
 * reset, and the host's ticketed start is asked for the stream. Once that succeeds,
 * announceCommitted tells the receiver and builds the status. The later steps are callbacks that
 * carry the plan by value and reach the host anew, because the session may end or move on during
 * the waits. A path that ends early reports through `done` and goes no further.
 */
#include "sender/start/CaptureStartPreparation.h"

#include <cerrno>

#include "foundation/Executor.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/capture/ShieldCaptureFilter.h"
#include "sender/start/StartTrace.h"
#include "sender/capture/StreamConfiguration.h"

namespace velkora {

namespace captureStart {

namespace {

// The ECANCELED code matters more than the text: startDisplay tests for it to tell a superseded
// start from a real failure.
Error cancelled(std::string why) { return Error{"cancelled: " + why, ECANCELED}; }

constexpr const char* kReplaced = "a newer capture start replaced this one";

std::string_view modeWord(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::mirror: return "mirror";
        case CaptureMode::extend: return "extend";
        case CaptureMode::window: return "window";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "mirror";
}

// The state messages of a session whose capture runs (or runs without a stream), in the receiver's order.
void announceState(CaptureStartHost& host) {
    // Reads the lifecycle at the time of the call, so a caller that changes the phase must do so
    // before announcing.
    host.sendDisplayState(host.captureLifecycle().receiverDisplayState);
    host.sendDisplayModeState();
    host.sendAllowInputState();
    host.sendVideoState();
}

}  // namespace

Result<CaptureStartPreparation> prepare(CaptureStartHost& host, const UserDefaults& defaults, uint32_t displayID,
                                        int pixelsWide, int pixelsHigh, std::optional<uint64_t> expectedGeneration,
                                        std::optional<uint64_t> claim) {
    // A generation mismatch is folded into "not admitted". With generation 4 admitted and 3
    // expected, `admitted` is emptied and the start is refused; with none expected, 4 is used.
    std::optional<uint64_t> admitted = host.admittedGeneration();
    if (admitted && expectedGeneration && *admitted != *expectedGeneration) admitted.reset();
    if (!admitted || !host.isApplicationReady(*admitted)) {
        host.log("sessionDebug: ignored stale capture start generation=" +
                    (expectedGeneration ? std::to_string(*expectedGeneration) : std::string("none")));
        return unexpected(cancelled("the session this start belongs to is no longer admitted"));
    }
    // Pausing counts like paused, so no new stream is begun while the old one is being let go.
    const auto phase = host.captureLifecycle().phase;
    if (phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
        phase == CaptureLifecyclePhase::stopped || host.stopped())
        return unexpected(cancelled("the capture is paused or stopped"));
    // Asked before the stream check, so that a superseded mode start ends as a cancellation even
    // when the newer one already has its stream running, instead of failing with code 6.
    if (claim && host.captureClaimSuperseded(*claim)) return unexpected(cancelled(kReplaced));
    if (host.hasCaptureStream()) return unexpected(Error{"capture stream is already active", 6});

    const SenderSessionFacts& facts = host.facts();
    // Without video or sound there is nothing to capture, yet the session stays usable for
    // control. The new capture generation drops frames of earlier streams, and the capture is
    // marked running before the state is announced so that the receiver hears the new state.
    if (!facts.videoEnabled && !host.desiredAudioEnabled()) {
        host.stopCaptureStream();
        host.advanceCaptureGeneration();
        host.markCaptureRunning();
        host.restartCursorReports(displayID);
        announceState(host);
        host.sendAudioState();
        host.sendExtendShapeState();
        return CaptureStartPreparation{CaptureStartIdle{"Video off \u2014 controls remain connected"}};
    }

    CaptureStartPlan plan;
    // The admitted generation is stored rather than the expected one, which may be empty; the
    // later staleness checks thus have a definite number to compare.
    plan.sessionGeneration = *admitted;
    plan.displayID = displayID;
    plan.capture.pixelsWide = pixelsWide;
    plan.capture.pixelsHigh = pixelsHigh;
    plan.capture.targetFPS = host.frameRateFor(pixelsWide, pixelsHigh);
    plan.capture.capturesAudio = host.desiredAudioEnabled();
    // The pointer is drawn into the picture only when the local cursor is off; otherwise it would
    // appear twice.
    plan.capture.showsCursor = !host.localCursor();
    plan.capture.audioCarrierOnly = facts.mode == CaptureMode::window;
    plan.capture.pixelFormat = capturePixelFormat(defaults);
    return CaptureStartPreparation{plan};
}

std::string announceCommitted(CaptureStartHost& host, const CaptureStartPlan& plan) {
    announceState(host);
    // Sound that already matches the wish only has its state sent. When they differ, say wanted on
    // but currently off, setAudioEnabled(true) is called in place of sendAudioState.
    if (host.desiredAudioEnabled() == host.audioEnabled()) host.sendAudioState();
    else host.setAudioEnabled(host.desiredAudioEnabled());
    host.sendExtendShapeState();
    host.applyFrameRate();
    host.recheckAdaptiveRaster();

    const uint64_t captureGeneration = host.captureGeneration();
    const SenderSessionFacts& facts = host.facts();
    const auto yes = [](bool value) { return value ? "true" : "false"; };
    const std::string size = std::to_string(plan.capture.pixelsWide) + "x" + std::to_string(plan.capture.pixelsHigh);
    host.log("capture started: " + size + " display " + std::to_string(plan.displayID) + " generation " +
             std::to_string(captureGeneration) + " mode " + std::string(modeWord(facts.mode)) +
             " localCursor=" + yes(host.localCursor()) + " video=" + yes(facts.videoEnabled) +
             " audio=" + yes(host.audioEnabled()));

    const auto& hello = facts.hello;
    return streamingStatus(facts.mode, hello ? hello->device : std::nullopt, plan.capture.pixelsWide, plan.capture.pixelsHigh);
}

std::string streamingStatus(CaptureMode mode, const std::optional<std::string>& deviceKind, int64_t pixelsWide, int64_t pixelsHigh) {
    // Window mode is the last branch. Window mode with the kind "Mac" at 1920 by 1080 gives
    // "Showing windows on Computer (1920×1080)"; without a kind the word is "device".
    const std::string verb = mode == CaptureMode::extend   ? "Extending to"
                             : mode == CaptureMode::mirror ? "Mirroring to"
                                                           : "Showing windows on";
    // A computer's receiver role names its kind with the wire's word for a computer.
    const std::string device = !deviceKind ? "device" : *deviceKind == "Mac" ? "Computer" : *deviceKind;
    return verb + " " + device + " (" + std::to_string(pixelsWide) + "\u00d7" + std::to_string(pixelsHigh) + ")";
}

// The cast cuts off fractions: 1999 microseconds reads as ms=1.
std::string startupStepLine(std::string_view step, Duration took) {
    return "startupStep: " + std::string(step) +
           " ms=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

// The task holds `reach` and not the host, so a waiting text doesn't keep the session alive; if
// the session is gone by then, the text is dropped.
void postStatus(const CaptureStartHost::Reach& reach, std::string text) {
    MainActor::post([reach, text = std::move(text)] {
        if (auto host = reach()) host->showStatus(text);
    });
}

void startDisplay(CaptureStartHost& host, const UserDefaults& defaults, uint32_t displayID, int pixelsWide,
                  int pixelsHigh, std::optional<uint64_t> expectedGeneration,
                  StageReport stage, std::function<void(Status)> done, std::optional<uint64_t> claim) {
    // The callbacks below can outlive this call and the session, so they capture `reach` and never
    // the `host` reference.
    auto reach = host.reach();
    // The trace is held by the lambda, so late stages go to the trace of this start even if a
    // newer start has begun another. `stage` can still be empty afterwards, hence the tests before
    // its calls.
    if (!stage)
        if (auto trace = host.startTrace())
            stage = [trace](std::string_view name, std::string_view detail) { trace->stage(name, detail); };
    auto prepared = prepare(host, defaults, displayID, pixelsWide, pixelsHigh, expectedGeneration, claim);
    if (!prepared.ok()) return done(unexpected(prepared.error()));
    if (auto* idle = std::get_if<CaptureStartIdle>(&*prepared)) {
        postStatus(reach, idle->status);
        return done({});
    }
    const CaptureStartPlan plan = std::get<CaptureStartPlan>(*prepared);
    const auto staleLine = "sessionDebug: ignored stale capture start generation=" + std::to_string(plan.sessionGeneration);
    // Shared because `started` is built before the stream start begins: the launch step writes the
    // time just before asking for the stream, and `started` reads it when the answer comes.
    auto streamBegan = std::make_shared<Instant>();
    auto started = [reach, plan, stage, staleLine, streamBegan, done](std::optional<Error> error) {
        auto host = reach();
        if (!host) return done(unexpected(cancelled("the sender session is gone")));
        // Only a cancellation is logged as a stale start; other errors go to `done` unchanged.
        if (error) {
            if (error->code == ECANCELED) host->log(staleLine);
            return done(unexpected(*error));
        }
        host->log(startupStepLine("streamStart", host->queue()->now() - *streamBegan));
        if (stage) stage("streamStarted", "");
        std::string status = announceCommitted(*host, plan);
        if (stage) stage("captureCommitted", "");
        // A committed start with video on made its encoder (or it would have failed).
        if (stage && host->facts().videoEnabled) stage("encoderReady", "");
        postStatus(reach, std::move(status));
        done({});
    };
    // After a wait off the queue the session may have moved on: false (with `done` told) when it did.
    auto stillCurrent = [plan, staleLine, done, claim](CaptureStartHost& host) {
        // Repeats the checks of prepare that a wait can invalidate: admission, claim and phase.
        // Since `done` has been told when this returns false, the caller must simply return, or it
        // would run twice.
        if (host.isStaleStart(plan.sessionGeneration)) {
            host.log(staleLine);
            done(unexpected(cancelled("the session this start belongs to is no longer admitted")));
            return false;
        }
        if (claim && host.captureClaimSuperseded(*claim)) {
            done(unexpected(cancelled(kReplaced)));
            return false;
        }
        const auto phase = host.captureLifecycle().phase;
        if (phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
            phase == CaptureLifecyclePhase::stopped) {
            done(unexpected(cancelled("the capture is paused or stopped")));
            return false;
        }
        return true;
    };
    // The privacy shield's windows are left out from the first frame on. The audio encoder starts afresh
    // first, on its own queue, behind whatever sound the previous stream handed it.
    auto launch = [reach, plan, stage, started, streamBegan, stillCurrent, done, claim](CaptureStartHost& host,
                                                                                        std::vector<uint32_t> excluded) {
        if (stage) stage("filterReady", "excluded=" + std::to_string(excluded.size()));
        // Measured until the task is back on the session's queue, so the logged "audioReset" time
        // includes sound still waiting to be encoded and the way back.
        const Instant resetBegan = host.queue()->now();
        host.resetAudioEncoder([reach, queue = host.queue(), plan, started, streamBegan, stillCurrent, done, resetBegan,
                                claim, excluded = std::move(excluded)]() mutable {
            // The reset answers on the encoder's queue, while the host's calls below belong on the
            // session's queue. The queue was captured beforehand, so posting needs no host.
            queue->post([reach, plan, started, streamBegan, stillCurrent, done, resetBegan, claim,
                         excluded = std::move(excluded)]() mutable {
                auto host = reach();
                if (!host) return done(unexpected(cancelled("the sender session is gone")));
                host->log(startupStepLine("audioReset", host->queue()->now() - resetBegan));
                if (!stillCurrent(*host)) return;
                *streamBegan = host->queue()->now();
                // The claim goes along so that the ticketed start can judge it once more.
                host->startDisplayCapture(plan.displayID, plan.capture, started, std::move(excluded), claim);
            });
        });
    };
    const auto filter = host.shieldFilter();
    if (!filter) return launch(host, {});
    const Instant listingBegan = host.queue()->now();
    filter->forStart([reach, queue = host.queue(), launch, stillCurrent, listingBegan,
                      done](Result<std::vector<uint32_t>> excluded, bool listed) {
        // Without the list of shield windows the start fails rather than capturing with them
        // possibly in view.
        if (!excluded) return done(unexpected(excluded.error()));
        auto resume = [reach, launch, stillCurrent, listingBegan, listed, done,
                       excluded = std::move(*excluded)]() mutable {
            auto host = reach();
            if (!host) return done(unexpected(cancelled("the sender session is gone")));
            if (listed) host->log(startupStepLine("shieldContent", host->queue()->now() - listingBegan));
            // The listing took its time.
            if (!stillCurrent(*host)) return;
            launch(*host, std::move(excluded));
        };
        // An answer already on the session's queue continues at once; one from another thread is
        // posted, as the checks and the launch touch session state.
        if (queue->isCurrent()) return resume();
        queue->post(std::move(resume));
    });
}

}  // namespace captureStart

}  // namespace velkora
