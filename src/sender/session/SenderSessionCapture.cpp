// The sender session's display capture: the ticketed start, the screen samples of the installed stream
// and a stream that ends by itself.
#include <cerrno>

#include "platform/capture/CapturePermissions.h"
#include "sender/capture/PlatformCaptureStream.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/capture/CaptureStreamStopCodes.h"
#include "sender/session/SenderSession.h"
#include "sender/capture/StreamConfiguration.h"

namespace velkora {

namespace {

using Ownership = CaptureOwnership<std::shared_ptr<CaptureStream>>;

Error cancelled(std::string why) { return Error{"cancelled: " + why, ECANCELED}; }

}  // namespace

void SenderSession::startDisplayCapture(uint32_t displayID, DisplayCaptureSettings settings,
                                        std::function<void(std::optional<Error>)> done,
                                        std::vector<uint32_t> excludedWindows, std::optional<uint64_t> claim) {
    assertOnQueue("a capture start");
    auto decision = media_->ownership().beginStart(claim);
    if (std::holds_alternative<Ownership::Refused>(decision)) return done(cancelled("the sender session has stopped"));
    if (std::holds_alternative<Ownership::Superseded>(decision))
        return done(cancelled("a newer capture start replaced this one"));
    if (std::holds_alternative<Ownership::AlreadyActive>(decision))
        return done(Error{"capture stream is already active", 6});
    auto granted = std::get<Ownership::Granted>(std::move(decision));
    if (granted.previous) granted.previous->stopCapture();
    const uint64_t ticket = granted.ticket;
    if (!screenCapture_) {
        media_->ownership().abandonStart(ticket);
        return done(Error{"this computer has no screen capture", ENODEV});
    }
    media_->setCapturedDisplay(displayID);

    auto stream = std::make_shared<PlatformCaptureStream>();
    std::weak_ptr<CaptureStream> weak = stream;
    ScreenCaptureOutput output;
    output.onScreen = [box = selfBox_, weak](ScreenSample sample) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->handleScreenSample(owner, sample);
    };
    output.onAudio = [box = selfBox_, weak](CapturedAudio audio) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->media_->handleAudioSample(owner, std::move(audio));
    };
    output.onStopped = [box = selfBox_, weak](Error error) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->handleCaptureStopped(owner, error);
    };
    stream->attach(screenCapture_->makeDisplayStream(displayID, makeStreamConfiguration(settings), std::move(output), queue_));
    // Posted ahead of the start: the first frame already leaves these windows out.
    if (!excludedWindows.empty()) stream->updateExcludedWindows(std::move(excludedWindows), [](std::optional<Error>) {});
    // Until it answers, the start's stream is held by the ownership as well: a newer start, a stream taken
    // or let go and the session's stop all stop it while it still waits.
    media_->ownership().holdPending(ticket, stream);
    stream->platformStream()->start([box = selfBox_, stream, ticket, settings, done](std::optional<Error> error) {
        auto sender = box->load().lock();
        if (!sender) {
            stream->stopCapture();
            return done(cancelled("the sender session is gone"));
        }
        auto& ownership = sender->media_->ownership();
        // Ended before this answer, its stream already stopped: a success or failure now means nothing.
        if (!ownership.isCurrent(ticket)) {
            return done(cancelled(ownership.stopped ? "the sender session has stopped"
                                                    : "a newer capture start replaced this one"));
        }
        if (error) {
            stream->stopCapture();
            if (ownership.abandonStart(ticket)) sender->media_->setCapturedDisplay(0);
            return done(error);
        }
        if (!ownership.commit(stream, ticket)) {
            stream->stopCapture();
            return done(cancelled("a newer capture start replaced this one"));
        }
        ownership.finishStart(ticket);
        auto status = sender->captureDidStart(stream, settings);
        if (!status.ok()) {
            ownership.releaseStream(stream);
            stream->stopCapture();
            sender->media_->forgetLiveCapture();
            return done(status.error());
        }
        done(std::nullopt);
    });
}

Status SenderSession::captureDidStart(const std::shared_ptr<CaptureStream>& stream, const DisplayCaptureSettings& settings) {
    const std::optional<uint64_t> wakeMarkers = media_->commitCaptureSettings(stream, settings);
    if (wakeMarkers) logLine("wakeCapture: streamCreated generation=" + std::to_string(*wakeMarkers));
    captureRecovery_->noteCommitted();
    if (facts_.videoEnabled) {  // Window mode encodes its composed canvas at the carrier's size
        auto status = createEncoder(settings.pixelsWide, settings.pixelsHigh, settings.targetFPS);
        if (!status.ok()) return status;
        setNeedsKeyframe(true);
    }
    media_->markCaptureRunning();
    // In Window mode the reports place the pointer on the workspace picture through the tile showing it.
    if (localCursor_ && pointerScreen_) startCursorReports(media_->capturedDisplayID());
    return {};
}

void SenderSession::handleScreenSample(const std::shared_ptr<CaptureStream>& stream, const ScreenSample& sample) {
    assertOnQueue("a screen sample");
    if (!media_->ownership().owns(stream)) return;
    wakeCapture_->noteCapturedFrame(sample);
    media_->video().handleScreenSample(sample);
}

void SenderSession::handleCaptureStopped(const std::shared_ptr<CaptureStream>& stream, const Error& error) {
    assertOnQueue("a capture stop");
    // Only the owned stream of a capture that is wanted now; a stream let go by a pause, a video-off or a
    // restart stops quietly.
    const bool wanted = !readCaptureLifecycle().expectsStreamStop() && (facts_.videoEnabled || media_->desiredAudioEnabled());
    if (!wanted || !stream || media_->captureStream() != stream) return;
    if (error.code == kCaptureStoppedByUser && console_.isActive() && privacyGate_.isUnlocked()) {
        runOnMainActor([sink = statusSink_] {
            if (sink->onCaptureStoppedByUser) sink->onCaptureStoppedByUser();
        });
        return;  // the owner decides what follows
    }
    if (stoppedMirror_.get() || !enterRecoveryFromRunningOrResuming()) return;
    logLine("unexpected capture stream stop mode=" + std::string(captureModeWireName(facts_.mode, true)) +
            " domain=capture code=" + std::to_string(error.code) + ": " + error.message);
    postStatus("Capture stopped: " + error.message);
    releaseInjectorInput();
    media_->advanceCaptureGeneration();  // frames and encoder results of the stopped stream are stale
    media_->ownership().releaseStream(stream);
    media_->forgetLiveCapture();
    if (error.code == kCaptureNotPermitted || !permissions_ || !permissions_->screenRecordingGranted()) {
        logLine("wakeDebug: Screen Sharing not allowed after the stop; display may sleep");
        streamingDisplayAwake_.setWatching(false);
    }
    scheduleCaptureRecovery();
}

}  // namespace velkora
