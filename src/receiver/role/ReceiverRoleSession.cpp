/*
 * Wires one receiver session together: start builds the decoder layer, the media pipeline, the
 * cursor handling, the power and activity tracking and the stream receiver, and connects them
 * through callbacks. Bytes reach the pipeline, whose effects call the receiver, while whatever
 * touches the window is posted to the main actor through onMain. Changes of the receiver's state
 * come back through publishedChanged, which passes on what differs from last time. The callbacks
 * hold the session weakly, so none of them keeps it alive. stop detaches window, input and
 * callbacks before the receiver is stopped.
 */
#include "receiver/role/ReceiverRoleSession.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "receiver/media/DecodingDisplayLayer.h"

namespace velkora {

namespace {

// The receiver session as the input forwarding sees it; read and called on the main actor.
class StreamReceiverInput final : public ReceiverInputSession {
public:
    // The receiver is held weakly and looked up in each call: once it is gone, the questions
    // answer false or protocol version 1, and the sends do nothing.
    explicit StreamReceiverInput(std::weak_ptr<StreamReceiver> receiver) : receiver_(std::move(receiver)) {}

    bool connected() const override {
        auto receiver = receiver_.lock();
        return receiver && receiver->published().connected;
    }
    int senderProtocolVersion() const override {
        auto receiver = receiver_.lock();
        return receiver ? receiver->input().gates().senderProtocolVersion : 1;
    }
    bool displayRunning() const override {
        auto receiver = receiver_.lock();
        return receiver && receiver->input().gates().displayRunning;
    }
    bool localInputSurfaceOpen() const override {
        auto receiver = receiver_.lock();
        return receiver && receiver->input().gates().localInputSurfaceOpen;
    }
    void sendInputMessage(nlohmann::ordered_json message) override {
        // Input goes out through the lock screen gate's tag as it stands at this moment, whereas
        // sendControlMessage sends its message unchanged.
        if (auto receiver = receiver_.lock()) receiver->control().send(receiver->input().gates().lockScreen.tag(std::move(message)));
    }
    void sendControlMessage(nlohmann::ordered_json message) override {
        if (auto receiver = receiver_.lock()) receiver->control().send(message);
    }
    void sendKeyRelease(int usage, const std::vector<std::string>& modifiers) override {
        // The final false marks the key as up; presses do not come through here.
        if (auto receiver = receiver_.lock()) receiver->input().sendKeyboard(usage, modifiers, false);
    }
    void sendModifierKey(ControlModifier modifier, bool down) override {
        if (auto receiver = receiver_.lock()) receiver->input().sendModifierKey(modifier, down);
    }
    void sendNativeAppGesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) override {
        if (auto receiver = receiver_.lock()) receiver->input().sendNativeAppGesture(kind, phase, delta);
    }

private:
    std::weak_ptr<StreamReceiver> receiver_;
};

}  // namespace

// Must be given a main executor and a video output, as both are used without a test. The order of
// the steps counts: what a callback uses without asking has to exist before the receiver starts,
// and services has to be complete before it is moved into the receiver.
std::shared_ptr<ReceiverRoleSession> ReceiverRoleSession::start(StreamReceiverSettings settings,
                                                               StreamReceiverServices services, Media media,
                                                               ReceiverControllerLink controller) {
    auto session = std::shared_ptr<ReceiverRoleSession>(new ReceiverRoleSession(std::move(media), *services.main));
    std::weak_ptr<ReceiverRoleSession> weak = session;
    ReceiverVideoOutput* video = session->media_.video;

    // Effects that need the receiver run on its queue, after it exists (it is started last).
    auto receiverOf = [weak]() -> std::shared_ptr<StreamReceiver> {
        // Gives none both before the receiver is made and after the session is gone, so each user
        // tests the result.
        auto self = weak.lock();
        return self ? self->receiver_ : nullptr;
    };

    // One recorder for the receiver's whole life: the pipeline, the decoder, the window and the session
    // report into it.
    auto diagnostics = std::make_shared<StreamDiagnosticsRecorder>(
        StreamDiagnosticsSide::receiver, StreamDiagnosticsSwitch::shared(), diagnosticsNowMs(),
        std::make_shared<StreamDiagnosticsResourceSampler>(StreamDiagnosticsResourceSampler::system(
            [conditions = services.deviceConditions] { return conditions && conditions->lowPowerMode(); })));
    services.diagnostics = diagnostics;
    video->measurePresentation(diagnostics);

    ReceiverMediaPipeline::Dependencies dependencies;
    dependencies.receiverQueue = services.queue;
    dependencies.diagnostics = diagnostics;
    dependencies.frameQueue = session->media_.frameQueue;
    dependencies.main = services.main;
    // A decoder holding frames back until it has their references asks the sender for a key frame.
    auto decoderNeedsSync = [receiverOf, queue = services.queue] {
        // The receiver is looked up inside the posted task, on its own queue, and not on the
        // thread the decoder calls from.
        queue->post([receiverOf] {
            if (auto receiver = receiverOf()) receiver->keyframes().requestForDecoder();
        });
    };
    DecodingDisplayLayer::Observer decoding;
    decoding.enqueued = [diagnostics] {
        // The switch is asked first, so that disabled diagnostics cost no clock reading.
        if (diagnostics->enabled()) diagnostics->recordPresentationEnqueue(diagnosticsNowMs());
    };
    decoding.decoded = [diagnostics](double milliseconds) {
        if (diagnostics->enabled()) diagnostics->recordStageValue(DiagnosticsStage::decode, milliseconds, diagnosticsNowMs());
    };
    // What the window is handed, as a person sees it: the statistics' freezes and shown ages.
    dependencies.shownPictures = std::make_shared<ShownPictures>(diagnostics);
    decoding.pictureDecoded = [shown = dependencies.shownPictures](const CompressedVideoSample& frame) {
        shown->noteDecoded(frame.capturedMs, frame.changedMs);
    };
    decoding.shown = [shown = dependencies.shownPictures](const CompressedVideoSample& frame) {
        using Ms = std::chrono::duration<double, std::milli>;
        // The present time is given on two clocks, both in fractional milliseconds: the steady
        // one, which a change of the computer's time cannot move, and the system one.
        shown->noteShown({Ms(std::chrono::steady_clock::now().time_since_epoch()).count(),
                          Ms(std::chrono::system_clock::now().time_since_epoch()).count(), frame.capturedMs, frame.changedMs});
    };
    dependencies.layer = DecodingDisplayLayer::create(*session->media_.decodeQueue, video->pictureSink(),
                                                      session->media_.decodeSessions, nullptr, decoderNeedsSync,
                                                      std::move(decoding));
    dependencies.audio = session->media_.audio;
    dependencies.audioQueue = session->media_.audioQueue;
    // The media reader and the session's watchdog share one record of when bytes last arrived.
    dependencies.syncState = std::make_shared<FramePipelineSyncState>(services.queue->now());
    services.framePipelineSync = dependencies.syncState;

    ReceiverMediaPipeline::SessionFacts facts;
    UserDefaults* defaults = services.defaults;
    facts.avSyncOffsetMs = [defaults] {
        if (!defaults) return 0;
        // The store may hold any number, so the range is enforced here too: 1500 is used as 1000.
        // Reading it at each call lets a changed setting act without a new session.
        return int(std::clamp<int64_t>(defaults->integer("avSyncOffsetMs", 0), -1000, 1000));
    };

    facts.transport = [receiverOf] {
        auto receiver = receiverOf();
        // Without a receiver, both the value and its label are shown as a dash.
        if (!receiver) return std::pair<std::string, std::string>{"—", "—"};
        auto snapshot = receiver->transportState()->snapshot();
        return std::pair{snapshot.value, snapshot.displayLabel};
    };
    facts.clockOffsetMs = [receiverOf]() -> std::optional<double> {
        auto receiver = receiverOf();
        return receiver ? receiver->dispatcher().clockOffset().offsetMs() : std::nullopt;
    };
    facts.senderFigures = [receiverOf] {
        SenderStreamFigures figures;
        auto receiver = receiverOf();
        if (!receiver) return figures;
        const auto& dispatcher = receiver->dispatcher();
        const auto& pinged = dispatcher.senderStatistics();
        // No measured round trip yet is reported as 0, the same figure as when there is no
        // receiver.
        figures.rttMs = dispatcher.clockOffset().lastRoundTripMs().value_or(0);
        figures.drops = pinged.drops;
        figures.encodeDrops = pinged.encDrops;
        figures.networkDrops = pinged.netDrops;
        figures.pending = pinged.pending;
        figures.inputP50 = pinged.inputP50;
        figures.inputP95 = pinged.inputP95;
        figures.captureFps = pinged.captureFps;
        return figures;
    };
    facts.adaptiveAnnouncedAt = [receiverOf]() -> std::optional<double> {
        auto receiver = receiverOf();
        return receiver ? receiver->dispatcher().adaptiveAnnouncedAt() : std::nullopt;
    };
    facts.adaptiveFrame = [receiverOf](double now) {
        if (auto receiver = receiverOf()) receiver->adaptive().noteFrame(now);
    };
    facts.adaptiveTelemetry = [receiverOf, conditions = services.deviceConditions](std::optional<double> decodeP95Ms,
                                                                                   double now) {
        // The system is asked before the state takes its lock.
        AdaptiveDeviceConditions device;
        if (conditions) {
            // The cast carries the bare number across, so both enumerations must give the same
            // level the same value.
            device.thermal = AdaptiveThermalLevel(int(conditions->thermalState()));
            device.lowPower = conditions->lowPowerMode();
        }
        auto receiver = receiverOf();
        return receiver ? receiver->adaptive().makeTelemetry(decodeP95Ms, now, device) : nlohmann::ordered_json::object();
    };
    facts.takeCursorUpdates = [weak] {
        auto self = weak.lock();
        return self ? self->cursor_->takeCursorUpdates() : 0;
    };

    ReceiverMediaPipeline::Effects effects;
    effects.connectionBegan = [weak, receiverOf](int64_t) {
        auto self = weak.lock();
        if (!self) return;
        // The adaptive and cursor state is reset right here, before the new connection's messages
        // are handled; the window's share follows on the main actor.
        if (auto receiver = receiverOf()) receiver->adaptive().reset();
        self->cursor_->resetForNewConnection();
        self->onMain([](ReceiverRoleSession& session) {
            session.cursorPaneSize_.reset();
            // Cleared together with the window's own target. If the old value stayed, a new
            // connection reporting the same target would be taken for a repeat and the window
            // would not show it.
            session.cursorOffDisplay_.reset();
            session.media_.video->setCursor(0.5, 0.5, false);
            session.media_.video->setCursorOffDisplay(std::nullopt);
        });
    };
    effects.controlMessage = [weak](std::vector<uint8_t> payload) {
        if (auto self = weak.lock()) self->handleControlMessage(payload);
    };
    effects.connectionFailed = [receiverOf](const Error& error, int64_t generation) {
        if (auto receiver = receiverOf()) receiver->connectionFailed(error.message, generation);
    };
    effects.connectionClosedByPeer = [receiverOf](int64_t generation) {
        if (auto receiver = receiverOf()) receiver->connectionClosedByPeer(generation);
    };
    effects.videoFormat = [receiverOf](int width, int height) {
        if (auto receiver = receiverOf()) receiver->showReceivingFormat(width, height);
    };
    effects.videoSize = [weak](int width, int height) {
        if (auto self = weak.lock()) self->onMain([width, height](ReceiverRoleSession& session) {
            session.media_.video->setVideoSize(width, height);
            session.activity_.setVideoSize(width, height);
            if (session.receiver_) session.receiver_->publishVideoSize(width, height);
        });
    };
    effects.statsMessage = [receiverOf](nlohmann::ordered_json message) {
        if (auto receiver = receiverOf()) {
            // The summary is added before the send, so it travels inside the statistics message.
            receiver->addDiagnosticsSummary(message);
            receiver->control().send(message);
        }
    };
    effects.perfStats = [weak](const PerfStats& stats) {
        if (auto self = weak.lock())
            self->onMain([stats](ReceiverRoleSession& session) {
                session.media_.video->setPerfStats(stats);
                // These figures arrive by a posted task and may come after the connection has
                // ended; without the test they would bring back the rate that publishedChanged had
                // cleared.
                if (session.receiver_ && session.receiver_->published().connected) session.shownFPS_ = stats.fps;
            });
    };
    effects.keyframeRequest = [receiverOf] {
        // Sent directly as a control message, while the requests after a stale frame or a layer
        // flush go through the receiver's keyframes().
        if (auto receiver = receiverOf()) receiver->control().send(nlohmann::ordered_json{{"type", "kf"}});
    };
    effects.freshFrame = [weak](bool fresh) {
        if (auto self = weak.lock()) self->onMain([fresh](ReceiverRoleSession& session) {
            session.freshFrameSinceVideoReset_ = fresh;
        });
    };
    effects.requestKeyframe = [receiverOf] {
        if (auto receiver = receiverOf()) receiver->keyframes().requestAfterStaleFrame();
    };
    effects.layerFlushed = [receiverOf] {
        if (auto receiver = receiverOf()) receiver->keyframes().requestAfterLayerFlush();
    };

    // The effects are given by position: cursor place, cursor image, target outside the display,
    // pane size. All four hop to the main actor, where the fields they set are also read.
    session->cursor_ = std::make_unique<ReceiverCursorMessages>(ReceiverCursorMessages::Effects{
        [weak](double x, double y, bool visible) {
            if (auto self = weak.lock())
                self->onMain([x, y, visible](ReceiverRoleSession& session) { session.media_.video->setCursor(x, y, visible); });
        },
        [weak](ReceiverCursorImage image) {
            if (auto self = weak.lock())
                self->onMain([image = std::move(image)](ReceiverRoleSession& session) {
                    session.media_.video->setCursorImage(image);
                });
        },
        [weak](std::optional<CursorLocatorTarget> target) {
            if (auto self = weak.lock())
                self->onMain([target](ReceiverRoleSession& session) {
                    // A repeated target is not passed to the window again.
                    if (target == session.cursorOffDisplay_) return;
                    session.cursorOffDisplay_ = target;
                    session.media_.video->setCursorOffDisplay(target);
                });
        },
        [weak](std::optional<CursorPaneSize> size) {
            if (auto self = weak.lock())
                self->onMain([size](ReceiverRoleSession& session) { session.cursorPaneSize_ = size; });
        }});
    session->power_ = ReceiverStreamPower(session->media_.displayPower, session->media_.sleepInhibitors);
    // The address stays valid because power_ is a member of the same session as activity_, which
    // holds the pointer. The video output is captured as a bare pointer too and has to outlive the
    // session.
    ReceiverStreamPower* power = &session->power_;
    session->activity_ = ReceiverStreamActivity([weak, video, power](bool streaming) {
        // Before the bindings exist, a change reaches just the power handling and the window.
        if (auto self = weak.lock(); self && self->workspace_) self->workspace_->streamingChanged(streaming);
        power->setStreaming(streaming);
        video->setStreamActivity(streaming);
    });

    // The gate belongs to the receiver, which needs the pipeline first: the pipeline asks through a
    // shared box filled in once the receiver exists.
    auto gateBox = std::make_shared<std::shared_ptr<ReceiverMediaAdmissionGate>>();
    // Until the box is filled, media of every generation is refused.
    facts.admitted = [gateBox](int64_t generation) { return *gateBox && (*gateBox)->isAdmitted(generation); };
    session->pipeline_ = ReceiverMediaPipeline::create(std::move(dependencies), std::move(facts), std::move(effects));
    // A borrowed pointer: the session owns the pipeline and must keep it for as long as the
    // receiver uses it.
    services.media = session->pipeline_.get();
    services.pointerMessages = [weak](const nlohmann::json& message) {
        auto self = weak.lock();
        if (!self) return;
        // Whatever is not "cursor", a message without a type included, is treated as a cursor
        // image, so the receiver may pass on these two kinds alone.
        if (message.value("type", std::string()) == "cursor") self->cursor_->handleCursor(message);
        else self->cursor_->handleCursorImage(message);
    };
    // Both arguments are moved from, so services must not be read or changed below this line; the
    // callbacks above took copies of what they need.
    session->receiver_ = StreamReceiver::make(std::move(settings), std::move(services));
    *gateBox = session->receiver_->mediaAdmission();
    session->receiver_->onPublishedChange = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->publishedChanged();
        // The settings pages show the session's state as published.
        if (self->workspace_)
            if (const auto& told = self->workspace_->link().sessionPublished) told();
    };
    // Input forwarding lives as long as this session; the window feeds it while the session runs.
    session->inputSession_ = std::make_shared<StreamReceiverInput>(session->receiver_);
    // The cast gives null when the main executor is no Scheduler; the input controller is handed
    // the result either way.
    session->input_ = std::make_unique<ReceiverInputController>(session->inputSession_,
                                                               dynamic_cast<Scheduler*>(&session->main_));
    // The bindings refer to the input controller made just above, so it has to exist first.
    session->workspace_ = std::make_unique<ReceiverWorkspaceBindings>(std::move(controller), session->receiver_,
                                                                      *session->input_);
    session->receiver_->senderObservers.onAllowInputStateChange = [weak](SessionInputWireState state) {
        auto self = weak.lock();
        if (!self) return;
        // The input controller applies the grant before the workspace side hears of it.
        self->input_->applyGrant(state);
        self->workspace_->inputStateChanged(state);
    };
    session->receiver_->senderObservers.onInputReset = [weak] {
        if (auto self = weak.lock()) self->input_->forgetHeldInput();
    };
    // Started after all callbacks are set, so that no early change of state goes unheard.
    session->receiver_->start();
    // The first status line and stream activity come from the state as it is now.
    session->onMain([](ReceiverRoleSession& self) {
        self.media_.video->setInputController(self.input_.get());
        // Notes that the window holds a bare pointer to input_, which has to be taken back before
        // input_ is destroyed.
        self.inputHandedOut_ = true;
        self.publishedChanged();
    });
    return session;
}

// Also covers a session dropped without stop: the window's pointer and the receiver's callbacks
// are taken back here. After a stop the flag is already false and clearing the callbacks again
// changes nothing.
ReceiverRoleSession::~ReceiverRoleSession() {
    if (inputHandedOut_) media_.video->setInputController(nullptr);
    if (receiver_) {
        receiver_->onPublishedChange = nullptr;
        receiver_->senderObservers.onAllowInputStateChange = nullptr;
        receiver_->senderObservers.onInputReset = nullptr;
    }
    // Gives up this session's hold on the receiver before the members are destroyed, among them
    // the pipeline the receiver was lent.
    receiver_.reset();
}

// Runs on the main actor and reads the whole state anew. Most parts are compared with the copy
// last passed on, so a call without a change is harmless and several changes may share one call;
// the connection state is passed on each time and left to its listeners to compare.
void ReceiverRoleSession::publishedChanged() {
    const auto& published = receiver_->published();
    // A measured rate belongs to one connection and must not be shown for the next.
    if (!published.connected) shownFPS_.reset();
    workspace_->connectedPublished(published.connected);
    activity_.setConnected(published.connected);
    // The sender's name for the tray: read from the pins only when another sender is connected.
    std::optional<std::string> senderPeer = published.connected ? published.authenticatedPeerID : std::nullopt;
    // With sender A connected the name is looked up once, however many changes follow. When A
    // leaves, none is reported, and A's return looks the name up again, so a changed name is then
    // seen.
    if (senderPeer != senderPeer_) {
        senderPeer_ = senderPeer;
        if (const auto& named = workspace_->link().senderNameChanged)
            named(senderPeer ? std::optional<std::string>(receiver_->pairedPeerName(*senderPeer)) : std::nullopt);
    }
    // Not guarded by a comparison here, because the protocol version can change while connected
    // stays true.
    input_->connectionChanged(published.connected, receiver_->input().gates().senderProtocolVersion);
    if (published.senderState.mirrorUnavailable != mirrorUnavailable_) {
        mirrorUnavailable_ = published.senderState.mirrorUnavailable;
        if (onMirrorUnavailableChange) onMirrorUnavailableChange(mirrorUnavailable_);
    }
    std::optional<ScreenPrivacy> lock;
    // No announced lock and an announced unlocked state are kept apart for the window, but neither
    // counts as a held-back picture.
    if (published.senderState.lock) lock = published.senderState.lock->state;
    if (lock != senderLock_) {
        senderLock_ = lock;
        media_.video->setSenderLock(lock);
        // A session that starts with the picture held back has no picture size: the window opens anyway,
        // covered with the reason.
        activity_.setPictureHeldBack(lock && *lock != ScreenPrivacy::unlocked);
    }
    // This comes from the receiver's request facts and not from the published state, so it is seen
    // at the next published change.
    if (const bool windowMode = receiver_->requests().facts().windowModeActive; windowMode != windowMode_) {
        windowMode_ = windowMode;
        media_.video->setWindowMode(windowMode);
    }
    // Either a session waiting for approval here or a changed name awaited on the sender's side
    // triggers the one callback, whose listener reads both from the receiver.
    if (published.pendingSessionApproval != shownApproval_ || published.awaitingSenderApprovalName != shownAwaitedName_) {
        shownApproval_ = published.pendingSessionApproval;
        shownAwaitedName_ = published.awaitingSenderApprovalName;
        if (onInvitationStateChange) onInvitationStateChange(receiver_);
    }
    // While the user waits for the sender's mirror display, the line says so instead of the session's status.
    const bool awaitingDisplay = published.session.phase == ReceiverSessionPhase::connected &&
                                 published.senderState.awaitingMirrorDisplay;
    const std::string status = awaitingDisplay ? receiver_->sessionStatusTitle() : published.status;
    auto line = ReceiverStatusLine::evaluate(published.session.phase, status, published.portFailures);
    // This return skips everything below it, so further comparisons belong above.
    if (line == statusLine_) return;
    statusLine_ = line;
    if (onStatusLine) onStatusLine(line);
}

// May be called from any thread. The body is always queued, even on the main actor, so it runs
// after the caller's current work, and it is dropped if the session has gone by then.
void ReceiverRoleSession::onMain(std::function<void(ReceiverRoleSession&)> body) {
    main_.post([weak = weak_from_this(), body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

void ReceiverRoleSession::handleControlMessage(const std::vector<uint8_t>& payload) {
    // Pointer messages come back through `pointerMessages` like every other type, whole or in chunks.
    if (receiver_) receiver_->handleControlMessage(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

void ReceiverRoleSession::screensSlept() {
    if (stopped_) return;
    // Closes the connection and leaves the receiver itself in place, so that screensWoke can arm
    // its listeners again.
    receiver_->closeSession("sleeping", "Asleep — resumes on wake");
}

void ReceiverRoleSession::screensWoke() {
    // After stop a wake must not open the listeners again.
    if (!stopped_) receiver_->rearmListenersAfterWake();
}

// Sets stopped_ first, so that sleep, wake and screen changes arriving during the shutdown are
// ignored. The receiver stays allocated until the session is destroyed, since its own stop
// finishes later and then runs `finished`.
void ReceiverRoleSession::stop(std::function<void()> finished) {
    stopped_ = true;
    // Released directly, because the receiver's later disconnect no longer reaches activity_ once
    // the callbacks are removed.
    power_.release();
    // The window goes at once; a full-screen window leaving full screen on the way is not the user's choice.
    media_.video->setInputController(nullptr);
    inputHandedOut_ = false;
    // The input controller stops while the receiver still runs, so releases of held keys can still
    // be sent.
    input_->stop();
    media_.video->closeVideoWindow();
    media_.video->setSenderLock(std::nullopt);
    // Removed before the receiver stops, so the states it passes through on the way down are not
    // reported as the session's.
    receiver_->onPublishedChange = nullptr;
    receiver_->senderObservers.onAllowInputStateChange = nullptr;
    receiver_->senderObservers.onInputReset = nullptr;
    receiver_->stop(std::move(finished));
}

void ReceiverRoleSession::screenParametersChanged() {
    // Without a screen source there is nothing to announce. The size goes to the receiver first,
    // and the refresh rate is published after it.
    if (stopped_ || !screen) return;
    screen->announceGeometry([this](const AnnouncedScreenGeometry& geometry) {
        receiver_->updateDisplayGeometry(geometry.pixelsWide, geometry.pixelsHigh, geometry.scale);
    });
    screen->publishEffectiveRefreshHz();
}

}  // namespace velkora
