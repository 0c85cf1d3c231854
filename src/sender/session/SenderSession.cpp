#include "sender/session/SenderSession.h"
#include "sender/session/SenderSessionDialLink.h"

#include <nlohmann/json.hpp>

#include "wire/ControlChunking.h"
#include "foundation/Log.h"
#include "foundation/text/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "input/InputIntake.h"
#include "sender/pointer/CursorImageReporter.h"
#include "sender/pointer/CursorReporter.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/session/SenderSessionAdaptiveLink.h"
#include "sender/session/SenderSessionArrangementLink.h"
#include "sender/session/SenderSessionBrowsersLink.h"
#include "sender/session/SenderSessionControlLink.h"
#include "sender/session/SenderSessionDisplayChangesLink.h"
#include "sender/session/SenderSessionExtendLink.h"
#include "sender/session/SenderSessionInputLink.h"
#include "sender/session/SenderSessionLockScreenCaptureLink.h"
#include "sender/session/SenderSessionMirrorReadinessLink.h"
#include "sender/session/SenderSessionReach.h"
#include "sender/session/SenderSessionStartLink.h"
#include "sender/session/SenderSessionWindowStartLink.h"
#include "sender/session/SenderSessionWorkspaceLink.h"
#include "sender/control/SenderControlDispatcher.h"
#include "sender/pointer/TrackpadLayoutWatch.h"
#include "sender/session/SenderMediaPaths.h"
#include "sender/recovery/SenderRecoveryCoordinator.h"
#include "sender/video/VideoEncoder.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

// The media pipeline's steps from other threads: they run while the session lives.
class SenderSession::MediaMailbox final : public MediaPipelineMailbox {
public:
    MediaMailbox(std::shared_ptr<SenderSessionSelfBox> box, std::shared_ptr<Scheduler> queue)
        : box_(std::move(box)), queue_(std::move(queue)) {}
    void post(std::function<void(SenderMediaPipeline&)> step) const override {
        queue_->post([box = box_, step = std::move(step)] {
            if (auto sender = box->load().lock()) step(*sender->media_);
        });
    }
    bool visit(const std::function<void(SenderMediaPipeline&)>& step) const override {
        auto sender = box_->load().lock();
        if (!sender) return false;
        step(*sender->media_);
        return true;
    }

private:
    std::shared_ptr<SenderSessionSelfBox> box_;
    std::shared_ptr<Scheduler> queue_;
};

std::shared_ptr<SenderSession> SenderSession::create(SenderSettings settings, SenderSessionEnvironment environment) {
    std::shared_ptr<SenderSession> sender(new SenderSession(std::move(settings), std::move(environment)));
    std::lock_guard lock(sender->selfBox_->lock);
    sender->selfBox_->value = sender;
    sender->videoBox_->set(std::shared_ptr<SenderVideoPipeline>(sender, &sender->media_->video()));
    return sender;
}

SenderSession::SenderSession(SenderSettings settings, SenderSessionEnvironment environment)
    : settings_(std::move(settings)),
      platform_(environment.platform ? std::move(environment.platform) : SenderPlatform::none()),
      queue_(environment.queue ? std::move(environment.queue) : std::make_shared<SerialQueue>("sender.video")),
      transport_(std::move(environment.transport)),
      connection_(std::move(environment.connection)),
      recovery_(std::move(environment.recovery)),
      log_(std::move(environment.log)),
      privacyGate_(environment.privacyGate ? *environment.privacyGate : PrivacyGate::shared()),
      facts_{.mode = settings_.mode},
      diagnostics_(std::make_shared<StreamDiagnosticsRecorder>(
          StreamDiagnosticsSide::sender,
          environment.diagnosticsSwitch ? *environment.diagnosticsSwitch : StreamDiagnosticsSwitch::shared(),
          diagnosticsNowMs(),
          std::make_shared<StreamDiagnosticsResourceSampler>(StreamDiagnosticsResourceSampler::system(
              [conditions = environment.deviceConditions] { return conditions && conditions->lowPowerMode(); })))),
      frameHost_(std::make_unique<FrameHost>(*this)),
      media_(std::make_unique<SenderMediaPipeline>(
          SenderMediaPipeline::Collaborators{
              queue_, transport_, std::make_shared<MediaMailbox>(selfBox_, queue_), environment.restarts,
              &privacyGate_, std::move(environment.wallClock), std::move(environment.audioQueue),
              settings_.streamingPriority,
              SenderVideoPipeline::Collaborators{
                  queue_, transport_, videoBox_, &facts_, &sessionAuthorization_, &privacyGate_,
                  environment.defaults ? environment.defaults
                                       : static_cast<UserDefaults*>(&JsonDefaultsStore::standard()),
                  SenderVideoPipeline::Settings{
                      settings_.endpointName, settings_.quality, settings_.codecPreference,
                      settings_.streamingProfile, settings_.customFPS, settings_.receiverMaxFPSPreference,
                      settings_.adaptiveStreamingEnabled &&
                          settings_.reportedStreamingMode == StreamingMode::automatic},
                  diagnostics_}},
          static_cast<MediaPipelineHost&>(*this), *frameHost_)),
      screenCapture_(platform_->screenCapture()),
      shieldFilter_(std::move(environment.shieldFilter)),
      adaptiveWindowStart_(queue_->uptimeSeconds()),
      sessionInvitationID_(randomUUIDText()),
      defaults_(environment.defaults ? *environment.defaults : JsonDefaultsStore::standard()),

      console_(environment.console ? *environment.console : LoginSessionConsole::shared()),
      permissions_(platform_->permissions()),
      modeStarts_(std::move(environment.modeStarts)),
      restartPaths_(environment.restarts),  // shared with the media pipeline, which takes its own copy
      displayConfiguration_(platform_->displayConfiguration()),
      pinnedKeyOf_(std::move(environment.pinnedKeyOf)),
      hostUserName_(std::move(environment.hostUserName)),
      fetchMirrorCandidates_(platform_->mirrorCandidates()),
      quicCooldowns_(*environment.quicCooldowns),
      quicHints_(*environment.quicHints),
      pointerScreen_(platform_->pointerScreen()),
      screenLocker_(platform_->screenLocker()),
      ownerCheckInProgress_(std::move(environment.ownerCheckInProgress)),
      tailnetAddresses_(std::move(environment.tailnetAddresses)),
      wakeInterfaces_(std::move(environment.wakeInterfaces)),
      installID_(std::move(environment.installID)),
      displayPower_(platform_->displayPower()),
      sleepInhibitors_(platform_->makeSleepInhibitors()),
      inputLink_(std::make_unique<InputLink>(*this)),
      input_(std::make_unique<SessionInput>(
          facts_, *inputLink_,
          SessionCollaborators{privacyGate_, console_, defaults_, statusSink_, queue_, ownerCheckInProgress_},
          SessionInput::Services{platform_->inputInjectors(), platform_->textCaretFollowers(),
                                 platform_->smartTouch(), pointerScreen_, settings_.endpointName,
                                 platform_->systemGestures()})),
      controlLink_(std::make_unique<ControlLink>(*this)),
      controlBridge_(std::make_unique<SenderControlBridge>(
          facts_, *controlLink_, *input_,
          SessionCollaborators{privacyGate_, console_, defaults_, statusSink_, queue_, ownerCheckInProgress_})),
      inputIntake_(std::make_unique<InputIntake>(*controlBridge_)),
      controlDispatcher_(std::make_unique<SenderControlDispatcher>(*controlBridge_, *controlBridge_, *inputIntake_)),
      layoutWatch_(std::make_shared<TrackpadLayoutWatch>(queue_, pointerScreen_, *controlBridge_)),
      cursorReporter_(std::make_shared<CursorReporter>(queue_, pointerScreen_, *controlBridge_)),
      cursorImageReporter_(std::make_shared<CursorImageReporter>(queue_, platform_->cursorImages(),
                                                                 pointerScreen_, *controlBridge_)) {
    localCursor_ = defaults_.boolean("localCursor", true);
    SessionInvitation invitation = settings_.invitation;
    if (invitation.id.empty()) invitation.id = sessionInvitationID_;
    else sessionInvitationID_ = invitation.id;
    SessionAdmissionHost& host = *this;
    admission_ = std::make_unique<SessionAdmission>(host, std::move(invitation), settings_.needsSenderApproval);
    const Instant now = queue_->now();
    lastReceived_ = now;
    makeDial(environment);
    makeRecoveryCoordinator(*environment.quicHints);
    makeCaptureRecovery();
    displayChangesLink_ = std::make_unique<DisplayChangesLink>(*this);
    wakeCapture_ = std::make_unique<SessionWakeCapture>(
        facts_, *displayChangesLink_, reachThroughSelfBox(selfBox_, &SenderSession::wakeCapture_), queue_, restartPaths_);
    lockScreenCaptureLink_ = std::make_unique<LockScreenCaptureLink>(*this);
    lockScreenCapture_ = std::make_unique<LockScreenCapture>(
        *lockScreenCaptureLink_, reachThroughSelfBox(selfBox_, &SenderSession::lockScreenCapture_), queue_,
        displayConfiguration_);
    displayTopology_ = std::make_unique<SessionDisplayTopology>(
        facts_, *displayChangesLink_, reachThroughSelfBox(selfBox_, &SenderSession::displayTopology_), queue_,
        displayConfiguration_, *wakeCapture_);
    mirrorReadinessLink_ = std::make_unique<MirrorReadinessLink>(*this);
    mirrorReadiness_ = std::make_unique<SessionMirrorReadiness>(
        *mirrorReadinessLink_, reachThroughSelfBox(selfBox_, &SenderSession::mirrorReadiness_), queue_);
    workspaceLink_ = std::make_unique<WorkspaceLink>(*this);
    windowStartLink_ = std::make_unique<WindowStartLink>(*this);
    windowAudio_ = std::make_unique<SessionWindowAudio>(
        *workspaceLink_, SessionWindowAudio::Collaborators{facts_, queue_,
                                                           reachThroughSelfBox(selfBox_, &SenderSession::windowAudio_),
                                                           restartPaths_, platform_->audioApplications()});
    workspace_ = std::make_unique<SessionWorkspace>(
        *workspaceLink_,
        SessionWorkspace::Collaborators{facts_, queue_, reachThroughSelfBox(selfBox_, &SenderSession::workspace_), defaults_,
                                        media_->video().framePath(), *windowAudio_, diagnostics_},
        std::move(environment.workspace));
    arrangementLink_ = std::make_unique<ArrangementLink>(*this);
    displayArrangement_ = std::make_unique<SessionDisplayArrangement>(
        facts_, *arrangementLink_, reachThroughSelfBox(selfBox_, &SenderSession::displayArrangement_),
        SessionDisplayArrangement::Collaborators{queue_, displayConfiguration_, defaults_, settings_.endpointName,
                                                 settings_.displaySerial, static_cast<const void*>(this)},
        std::move(environment.arrangement));
    browsersLink_ = std::make_unique<BrowsersLink>(*this);
    windowBrowsers_ = std::make_unique<SessionWindowBrowsers>(
        *browsersLink_, queue_, reachThroughSelfBox(selfBox_, &SenderSession::windowBrowsers_),
        SessionWindowBrowsers::Services{std::move(environment.windowBrowsers), platform_->virtualDisplays().registry,
                                        static_cast<const void*>(this), installID_});
    fileBrowser_ = std::make_unique<SessionFileBrowser>(*browsersLink_, queue_,
                                                        reachThroughSelfBox(selfBox_, &SenderSession::fileBrowser_),
                                                        std::move(environment.files));
    streamingDisplayAwake_ = {std::move(environment.displayAwake), randomUUIDText()};
    workspaceDisplay_ = std::make_unique<SessionWorkspaceDisplay>(
        *workspaceLink_,
        SessionWorkspaceDisplay::Collaborators{facts_, queue_,
                                               reachThroughSelfBox(selfBox_, &SenderSession::workspaceDisplay_),
                                               *workspace_, media_->video().framePath(), restartPaths_, displayConfiguration_,
                                               permissions_},
        SessionWorkspaceDisplay::Services{platform_->virtualDisplays(), settings_.displaySerial,
                                          static_cast<const void*>(this)});
    adaptiveLink_ = std::make_unique<AdaptiveLink>(*this);
    adaptivePlans_ = std::make_unique<SessionAdaptivePlans>(
        facts_, *adaptiveLink_,
        SessionAdaptivePlans::Collaborators{queue_, *media_, std::move(environment.adaptive),
                                            qualityScale(settings_.quality)},
        reachThroughSelfBox(selfBox_, &SenderSession::adaptivePlans_));
    adaptiveCoordinator_ = std::move(environment.adaptiveCoordinator);
    if (adaptiveCoordinator_) {
        adaptiveCoordinatorLink_ = std::make_unique<AdaptiveCoordinatorLink>(*this, environment.deviceConditions);
        adaptiveCoordinator_->attach(adaptiveCoordinatorLink_.get());
        media_->video().useAdaptivePlan(adaptiveCoordinator_);
    }
    extendLink_ = std::make_unique<ExtendLink>(*this);
    extend_ = std::make_unique<SessionExtend>(
        facts_, *extendLink_,
        SessionExtend::Collaborators{queue_, statusSink_, defaults_, restartPaths_, modeStarts_, displayConfiguration_,
                                     std::move(environment.reshowTestPatternWindow)},
        SessionExtend::Identity{settings_.endpointName, settings_.displaySerial, settings_.baseIdentityOffset,
                                static_cast<const void*>(this), qualityScale(settings_.quality)},
        settings_.extendShapePreference, reachThroughSelfBox(selfBox_, &SenderSession::extend_));
    captureStartLink_ =
        std::make_unique<CaptureStartLink>(*this, reachThroughSelfBox(selfBox_, &SenderSession::captureStartLink_));
    unparseableControlLog_ =
        std::make_shared<UnparseableControlLog>(*queue_, [logTo = log_](std::string_view line) {
            if (logTo) logTo(line);
            else log(line);
        });
}

SenderSession::~SenderSession() {
    if (adaptiveCoordinator_) adaptiveCoordinator_->detach();
    // The services go before the bridge they call.
    cursorReporter_.reset();
    cursorImageReporter_.reset();
    layoutWatch_.reset();
    controlDispatcher_.reset();
    inputIntake_.reset();
}

void SenderSession::postThroughSelfBox(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue,
                                   std::function<void(SenderSession&)> step) {
    queue.post([box, step = std::move(step)] {
        if (auto sender = box->load().lock()) step(*sender);
    });
}

WindowModeStart::Reach SenderSession::windowStartReach(std::shared_ptr<SenderSessionSelfBox> box) {
    return reachThroughSelfBox(std::move(box), &SenderSession::windowStartLink_);
}

void SenderSession::postThroughSelfBox(std::function<void(SenderSession&)> step) {
    postThroughSelfBox(selfBox_, *queue_, std::move(step));
}

void SenderSession::logLine(std::string_view line) const {
    if (log_) log_(line);
    else log(line);
}

void SenderSession::assertOnQueue(const char* step) const {
    if (queue_->isCurrent()) return;
    logLine(std::string("ERROR: ") + step + " ran off the sender queue");
    std::abort();
}

void SenderSession::postStatus(std::string text) {
    runOnMainActor([sink = statusSink_, text = std::move(text)] {
        if (sink->onStatus) sink->onStatus(text);
    });
}

void SenderSession::fallBackToMirror() {
    setMode(CaptureMode::mirror);
    runOnMainActor([sink = statusSink_] {
        if (sink->onFellBackToMirror) sink->onFellBackToMirror();
    });
}

void SenderSession::runOnMainActor(std::function<void()> report) { MainActor::post(std::move(report)); }

void SenderSession::mediaStatistics(int64_t framesSent, double megabitsPerSecond, bool video, bool audio, int width,
                                    int height, int fps) {
    runOnMainActor([sink = statusSink_, framesSent, megabitsPerSecond, video, audio, width, height, fps] {
        if (sink->onStats) sink->onStats(framesSent, megabitsPerSecond);
        if (sink->onMediaState) sink->onMediaState(video, audio, width, height, fps);
    });
}

void SenderSession::mediaState(bool video, bool audio, int width, int height, int fps) {
    runOnMainActor([sink = statusSink_, video, audio, width, height, fps] {
        if (sink->onMediaState) sink->onMediaState(video, audio, width, height, fps);
    });
}

void SenderSession::notifyCaptureLifecycle(CaptureLifecyclePhase phase) {
    runOnMainActor([sink = statusSink_, phase] {
        if (sink->onCaptureLifecycleChanged) sink->onCaptureLifecycleChanged(phase);
    });
}

SenderSession::CaptureStartDecision SenderSession::beginCaptureStart() { return media_->ownership().beginStart(); }

std::shared_ptr<CaptureStream> SenderSession::stopCaptureOwnership() {
    if (!queue_->isCurrent()) {
        log("ERROR: sender capture ownership stopped off the sender queue");
        std::abort();
    }
    auto stream = media_->ownership().stop();
    stoppedMirror_.set(true);
    return stream;
}

void SenderSession::sendControlMessage(const nlohmann::ordered_json& message, TransportChannel channel) {
    std::optional<std::string> type;
    if (message.is_object()) {
        auto it = message.find("type");
        if (it != message.end() && it->is_string()) type = it->get<std::string>();
    }
    if (!controlTypeAllowed(type, privacyGate_.value())) return;

    std::string json;
    try {
        json = message.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // text that is not UTF-8 cannot be serialised: the message is lost, the session goes on
    }
    bool takesChunks = facts_.hello && facts_.hello->takesChunks();
    auto send = prepareControlMessageSend(json, type, takesChunks, controlChunkID_);
    if (send.notSentLogLine) {
        log(*send.notSentLogLine);
        return;
    }
    for (const auto& text : send.texts) sendControlText(text, channel);
}

void SenderSession::sendControlText(std::string_view text, TransportChannel channel) {
    if (!transport_) return;
    auto frame = makeLengthPrefixedFrameString(text);
    if (!frame) return;
    transport_->send(channel, std::move(*frame), [](std::optional<Error>) {});
}

void SenderSession::sendDisplayState(DisplayState state) {
    std::string text = R"({"type":"displayState","state":")";
    text += rawValue(state);
    text += R"("})";
    sendControlText(text, TransportChannel::control);
}

void SenderSession::sendDisplayModeState() {
    bool windowSupport = facts_.hello && facts_.hello->supportsWorkspace();
    nlohmann::ordered_json message;
    message["type"] = "displayModeState";
    message["mode"] = captureModeWireName(facts_.mode, windowSupport);
    sendControlMessage(message, TransportChannel::control);
}

void SenderSession::resendDisplayModeState() {
    postThroughSelfBox([](SenderSession& sender) { sender.sendDisplayModeState(); });
}

// A display the device asked for that cannot be had here, and why: {"type":<type>,"reason":<reason>}.
void SenderSession::sendUnavailable(std::string type, std::string reason) {
    postThroughSelfBox([type = std::move(type), reason = std::move(reason)](SenderSession& sender) {
        nlohmann::ordered_json message;
        message["type"] = type;
        message["reason"] = reason;
        sender.sendControlMessage(message, TransportChannel::control);
    });
}

void SenderSession::sendExtendUnavailable() { sendUnavailable("extendUnavailable", "noDisplayAdded"); }

void SenderSession::sendMirrorUnavailable() { sendUnavailable("mirrorUnavailable", "noUsablePhysicalDisplay"); }

void SenderSession::sendExtendShapeState() { extend_->sendShapeState(); }

}  // namespace velkora
