/*
 * Turns each report from the sender into a handler that works in two steps: the media resets and
 * order checks run at once on the receiver's queue, then a hop to the main actor changes the
 * state, the request facts and the input gates. State changes go through updateState, which edits
 * state_ and copies its fields into the published snapshot only when they differ. The trackpad
 * layout is published the same way from its own object. The main actor never reads the queue's
 * copies of the video switch, codec and caret sequence, so each side keeps its own.
 */
#include "receiver/control/ReceiverSenderReports.h"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "wire/TrackpadLayout.h"
#include "pairing/trust/PairedHostUserNames.h"

namespace velkora {

ReceiverSenderReports::ReceiverSenderReports(Collaborators collaborators, ReceiverSenderReportsHost& host)
    : with_(std::move(collaborators)), host_(host) {}

// The handlers hold a bare this, so this object must outlive them and the hops they queue. What a
// hop needs from a report is captured by value, since the handler's reference arguments may be
// gone when the hop runs.
void ReceiverSenderReports::addHandlers(ReceiverControlDispatcher::Handlers& handlers) {
    handlers.senderReports.displayPaused = [this](bool paused) { displayPaused(paused); };
    handlers.senderReports.mirrorUnavailable = [this] {
        onMain([this] {
            // Read inside the hop, because the requests belong to the main actor; the mode that
            // counts is the one confirmed when the hop runs.
            const bool extend = with_.requests->displayMode().confirmedMode == ReceiverDisplayMode::extend;
            updateState([extend](ReceiverSenderState& state) { state.applyMirrorUnavailable(extend); });
        });
    };
    handlers.senderReports.extendUnavailable = [this] {
        onMain([this] {
            log("display mode: the sender could not add a display for this computer \u2014 it mirrors its screen instead");
            updateState([](ReceiverSenderState& state) { state.applyExtendUnavailable(); });
        });
    };
    handlers.senderReports.streamingPriority = [this](const std::string& priority) {
        onMain([this, priority] {
            updateState([&](ReceiverSenderState& state) { state.applyStreamingPriority(priority); });
        });
    };
    handlers.senderReports.inputReset = [this] {
        onMain([this] {
            updateState([](ReceiverSenderState& state) { state.noteInputReset(); });
            if (with_.observers->onInputReset) with_.observers->onInputReset();
        });
    };
    handlers.senderReports.allowInputState = [this](SessionInputWireState wire) {
        onMain([this, wire] {
            // Only "allowed" grants control; every other wire value withdraws it. The facts and
            // the layout change before the observer is called, so an observer that reads them
            // finds the new grant.
            with_.requests->facts().trackpadLayoutControlGranted = wire == SessionInputWireState::allowed;
            with_.requests->facts().inputControlGranted = wire == SessionInputWireState::allowed;
            trackpadLayout_.setControlGranted(wire == SessionInputWireState::allowed);
            publishTrackpadLayout();
            updateState([wire](ReceiverSenderState& state) { state.applyAllowInputState(wire); });
            if (with_.observers->onAllowInputStateChange) with_.observers->onAllowInputStateChange(wire);
        });
    };
    handlers.senderReports.audioState = [this](bool enabled) {
        // Playback is reset on the receiver's queue without waiting for the main actor. Switching
        // audio on resets nothing.
        if (!enabled && with_.media) with_.media->resetAudioPlayback();
        onMain([this, enabled] {
            updateState([enabled](ReceiverSenderState& state) { state.applyAudioState(enabled); });
        });
    };
    handlers.senderReports.streamCodecState = [this](const StreamCodecState& codec) {
        // Only a real change reaches the media sink. A sender that reports h264 first on a new
        // object matches the initial value, so nothing is reset, though the name still goes to the
        // state.
        if (codec.codec != receivedStreamCodec_) {
            receivedStreamCodec_ = codec.codec;
            if (with_.media) with_.media->applyStreamCodecChange();
        }
        onMain([this, name = std::string(rawValue(codec.codec))] {
            updateState([&](ReceiverSenderState& state) { state.applyStreamCodec(name); });
        });
    };
    handlers.senderReports.welcomeFeatures = [this](const SenderWelcomeFeatures& features) {
        onMain([this, features] {
            with_.input->gates().senderSupportsExactKeyModifiers = features.exactKeyModifiers;
            host_.publish([&](StreamReceiverPublished& published) {
                // The gate above is set in any case; equal features are merely not announced
                // again.
                if (published.senderFeatures == features) return false;
                published.senderFeatures = features;
                return true;
            });
        });
    };
    handlers.senderReports.welcome = [this](int64_t version, bool preserves) {
        onMain([this, version, preserves] {
            // Clamped before the cast so that a version too large for an int stays large:
            // 3000000000 becomes 2147483647 and still passes the "at least" checks of the input
            // gates.
            with_.input->gates().senderProtocolVersion = int(std::clamp<int64_t>(version, INT32_MIN, INT32_MAX));
            with_.requests->facts().senderPreservesCaptureMode = preserves;
            // A sender this old has no video switch: its video is on.
            if (version <= 8) {
                with_.requests->facts().videoEnabled = true;
                updateState([](ReceiverSenderState& state) { state.applyVideoState(true, std::nullopt); });
            }
            // Input forwarding follows the version.
            host_.publish([](StreamReceiverPublished&) { return true; });
        });
    };
    handlers.senderReports.displayModeState = [this](const std::string& mode) {
        onMain([this, mode] {
            auto& facts = with_.requests->facts();
            // Any mode other than "window" clears the flag, an unknown one included, but only
            // "mirror" and "extend" confirm a display mode. Going from "mirror" to "window" thus
            // sets the flag and announces it, while the confirmed mode stays mirror.
            const bool windowMode = mode == "window";
            const bool changed = facts.windowModeActive != windowMode;
            facts.windowModeActive = windowMode;
            if (mode == "mirror") with_.requests->displayModeConfirmed(ReceiverDisplayMode::mirror);
            else if (mode == "extend") with_.requests->displayModeConfirmed(ReceiverDisplayMode::extend);
            if (mode == "mirror" || mode == "extend")
                updateState([extend = mode == "extend"](ReceiverSenderState& state) { state.applyDisplayModeConfirmed(extend); });
            // The window hides the echoed pointer while the sender is in Window mode.
            host_.publish([changed](StreamReceiverPublished&) { return changed; });
        });
    };
    handlers.senderReports.videoState = [this](const VideoState& state) {
        const bool wasEnabled = receivedVideoEnabled_;
        receivedVideoEnabled_ = state.enabled;
        // The picture is kept only when video was on and stays on. On to off, off to on and a
        // repeated off all reset it, so a repeated "on" does not disturb a running picture.
        if (!(wasEnabled && state.enabled) && with_.media) with_.media->resetVideoPresentation();
        onMain([this, state] {
            with_.requests->facts().videoEnabled = state.enabled;
            std::optional<VideoPixelSize> size;
            if (state.size) size = VideoPixelSize{state.size->width, state.size->height};
            updateState([&](ReceiverSenderState& sender) { sender.applyVideoState(state.enabled, size); });
            // With video on, a layout is wanted only for the workspace trackpad window, so one
            // that came for any other use is dropped here.
            if (state.enabled && !trackpadLayout_.inWindow()) resetTrackpadLayout();
        });
    };
    handlers.senderReports.senderWithoutAudio = [this] {
        onMain([this] {
            host_.publish([](StreamReceiverPublished& published) {
                if (!published.audioEnabled) return false;
                published.audioEnabled = false;
                return true;
            });
        });
    };
    handlers.senderReports.promoteInteractiveWakeResult = [this](const std::string& result) {
        onMain([this, result] {
            host_.publish([&](StreamReceiverPublished& published) {
                // Not compared with the previous result: the same answer twice is announced twice,
                // so a repeated request also gets its reply.
                published.promoteInteractiveWakeResult = result;
                return true;
            });
        });
    };
    handlers.senderReports.updateRequired = [this](const std::string& message, const std::string& link) {
        publishPeerSignal({PeerUpdateSignal::Kind::updateReceiver, message, link});
    };
    handlers.senderReports.senderTooOld = [this] {
        publishPeerSignal({PeerUpdateSignal::Kind::updateSender,
                           "The Velkora app on the sending computer is too old for this one. Update Velkora there to "
                           "reconnect.",
                           {}});
    };
    addStateHandlers(handlers);
}

// The reports only the receiver takes: its profile, lock, display sleep, caret, trackpad layout,
// preferences and probe answers.
void ReceiverSenderReports::addStateHandlers(ReceiverControlDispatcher::Handlers& handlers) {
    handlers.senderReports.streamingProfileState = [this](const StreamingProfileReport& report) {
        onMain([this, report] {
            updateState([&](ReceiverSenderState& state) { state.applyStreamingProfile(report); });
        });
    };
    handlers.senderReports.windowMode = [this](bool window) {
        onMain([this, window] {
            updateState([window](ReceiverSenderState& state) { state.applyWindowMode(window); });
        });
    };
    handlers.senderReports.displaySleep = [this](bool asleep) {
        // Only falling asleep clears the picture; waking leaves it alone.
        if (asleep && with_.media) with_.media->resetVideoPresentation();
        onMain([this, asleep] {
            updateState([asleep](ReceiverSenderState& state) { state.applyDisplaySleep(asleep); });
        });
    };
    handlers.senderReports.lockNotice = [this](const SenderLockNotice& notice) {
        // A locked sender shows its lock screen only through an active offer; otherwise the picture goes.
        if (notice.state != ScreenPrivacy::unlocked && notice.lockScreen.kind != LockScreenOffer::Kind::active &&
            with_.media)
            with_.media->resetVideoPresentation();
        onMain([this, notice] { applyLockNotice(notice); });
    };
    handlers.senderReports.lockScreenInputRefused = [this](const LockScreenInputRefusal& refusal) {
        onMain([this, refusal] {
            updateState([&](ReceiverSenderState& state) { state.applyLockScreenInputRefusal(refusal); });
        });
    };
    handlers.senderReports.receiverUIPreferences = [this](const ReceiverUIPreferenceUpdate& update) {
        // Preferences and probe answers are not kept in state_; they go to the observer alone, and
        // are dropped when none is set.
        onMain([this, update] {
            if (with_.observers->onReceiverUIPreferences) with_.observers->onReceiverUIPreferences(update);
        });
    };
    handlers.senderReports.smartTouchProbeResult = [this](const SmartTouchProbeResult& result) {
        onMain([this, result] {
            if (with_.observers->onSmartTouchProbeResult) with_.observers->onSmartTouchProbeResult(result);
        });
    };
    handlers.senderReports.textCaret = [this](const TextCaretReport& report) {
        // Sequences must rise strictly. After 5, another 5 or a 4 is dropped and 6 passes; as the
        // mark starts at 0, the first accepted number is 1 or higher. A report without a sequence
        // always passes and leaves the mark as it was.
        if (report.sequence) {
            if (lastTextCaretSeq_ >= *report.sequence) return;  // stale
            lastTextCaretSeq_ = *report.sequence;
        }
        onMain([this, caret = report.caret] {
            updateState([&](ReceiverSenderState& state) { state.applyTextCaret(caret); });
        });
    };
    handlers.senderReports.trackpadLayoutState = [this](const nlohmann::json& message) {
        auto flag = message.find("workspaceTrackpad");
        // Only a JSON true counts; a missing flag, a number or a string reads as false.
        const bool inWindow = flag != message.end() && flag->is_boolean() && flag->get<bool>();
        // This uses the queue's own copy of the video switch, since the facts belong to the main
        // actor. With video on, only a layout for the workspace window goes further.
        if (receivedVideoEnabled_ && !inWindow) return;
        if (!host_.sessionAdmitted()) return;
        // A layout that does not parse still reaches the main actor, as no displays and no cursor.
        auto layout = TrackpadLayoutWire::parse(message).value_or(TrackpadLayoutWire::Sample{});
        onMain([this, layout = std::move(layout), inWindow] {
            const auto& facts = with_.requests->facts();
            // Gathered when the hop runs, not when the message arrived, so a lock or disconnect
            // applied in between still counts against the layout.
            ReceiverTrackpadLayout::Facts gates;
            gates.connected = facts.connected;
            gates.videoEnabled = facts.videoEnabled;
            gates.windowModeActive = facts.windowModeActive;
            gates.senderLocked = state_.fields().lock.has_value();
            gates.sessionConnected = facts.phase == ReceiverSessionPhase::connected;
            gates.localInputSurfaceOpen = with_.input->gates().localInputSurfaceOpen;
            if (trackpadLayout_.apply(gates, layout.displays, layout.cursor, inWindow)) publishTrackpadLayout();
        });
    };
    handlers.senderReports.trackpadLayoutSupported = [this](bool offered) {
        onMain([this, offered] {
            trackpadLayout_.setSupported(offered);
            // Withdrawing the layout takes the grant with it, but offering it again does not bring
            // the grant back; that waits for the next allowed input state.
            if (!offered) with_.requests->facts().trackpadLayoutControlGranted = false;
            publishTrackpadLayout();
        });
    };
    handlers.senderReports.senderUserName = [this](const std::optional<std::string>& user) {
        // Runs without a hop, because the session facts it reads belong to the receiver's queue.
        rememberPairedHostUserName(user, with_.facts->sender, *with_.defaults);
    };
}

void ReceiverSenderReports::displayPaused(bool paused) {
    // Only a pause resets the audio, and it does so before the hop. On the main actor the input
    // gate changes before the observer runs, so input sent from the observer already meets the new
    // gate.
    if (paused && with_.media) with_.media->resetAudioPlayback();
    onMain([this, paused] {
        with_.input->gates().displayRunning = !paused;
        updateState([paused](ReceiverSenderState& state) { state.applyDisplayState(paused); });
        if (with_.observers->onDisplayStateChange) with_.observers->onDisplayStateChange(paused);
    });
}

void ReceiverSenderReports::connectionAdopted() {
    // Set on the queue at once, so the new connection's first reports are judged afresh: video
    // counts as on, and a caret sequence starting at 1 is not taken as stale against the old
    // connection's last number.
    receivedVideoEnabled_ = true;
    lastTextCaretSeq_ = 0;
    onMain([this] {
        // The caret and the trackpad layout belong to the old connection.
        updateState([](ReceiverSenderState& state) { state.applyTextCaret(std::nullopt); });
        with_.requests->facts().trackpadLayoutControlGranted = false;
        trackpadLayout_.setSupported(false);
        publishTrackpadLayout();
    });
}

void ReceiverSenderReports::sessionPhaseChanged(const ReceiverSessionState& state) {
    host_.publish([&](StreamReceiverPublished& published) {
        // The old phase must be read from the snapshot before published.session is overwritten two
        // lines below. The lambda captures the caller's state by reference, so the host has to run
        // it before publish returns.
        state_.applySessionPhase(published.session.phase, state.phase);
        published.senderState = state_.fields();
        published.session = state;
        with_.requests->facts().phase = state.phase;
        return true;
    });
}

void ReceiverSenderReports::sessionEnded() {
    state_.clearForDisconnect();
    // Back to version 1, the modifier, gesture, key and cancel gates are all closed. The cancel
    // that a lock tag change asks for at the end of this method therefore sends nothing.
    with_.input->gates().senderProtocolVersion = 1;
    with_.input->gates().senderSupportsExactKeyModifiers = false;
    // Announced with the trackpad layout or the lock tag below, or with the connection itself.
    host_.publish([this](StreamReceiverPublished& published) {
        published.senderState = state_.fields();
        published.senderFeatures = {};
        return false;
    });
    auto& facts = with_.requests->facts();
    facts.senderLocked = false;
    facts.windowModeActive = false;
    facts.trackpadLayoutControlGranted = false;
    facts.inputControlGranted = false;
    trackpadLayout_.setSupported(false);
    publishTrackpadLayout();
    // Comes last, so the tag change works on state and facts that are already cleared. With no tag
    // set it returns early.
    setLockScreenInputTag(false, std::nullopt);
}

void ReceiverSenderReports::useExtendInstead() {
    // The offer is answered before the new mode is requested, so the request starts from a state
    // in which the offer is settled.
    updateState([](ReceiverSenderState& state) { state.answerMirrorOffer(false); });
    with_.requests->requestDisplayMode(ReceiverDisplayMode::extend);
}

void ReceiverSenderReports::dismissModeRefusal() {
    updateState([](ReceiverSenderState& state) { state.dismissModeRefusal(); });
}

void ReceiverSenderReports::waitForMirrorDisplay() {
    updateState([](ReceiverSenderState& state) { state.answerMirrorOffer(true); });
}

void ReceiverSenderReports::userDisconnected() {
    updateState([](ReceiverSenderState& state) { state.answerMirrorOffer(false); });
}

// The change is applied to state_ in any case; only the announcement depends on a difference. All
// fields are compared, so a report that repeats what is known stays quiet.
void ReceiverSenderReports::updateState(const std::function<void(ReceiverSenderState&)>& change) {
    change(state_);
    host_.publish([this](StreamReceiverPublished& published) {
        if (published.senderState == state_.fields()) return false;
        published.senderState = state_.fields();
        return true;
    });
}

void ReceiverSenderReports::applyLockNotice(const SenderLockNotice& notice) {
    // Every state other than unlocked counts as locked, which also drops the trackpad layout
    // below.
    const bool locked = notice.state != ScreenPrivacy::unlocked;
    updateState([&](ReceiverSenderState& state) { state.applyLockNotice(notice); });
    with_.requests->facts().senderLocked = locked;
    if (locked) resetTrackpadLayout();
    // The tag keeps its view only while the sender names the same one.
    const auto current = with_.input->gates().lockScreen.view;
    // Widened to 64 bits so that the sender's number is compared without narrowing. With view 3 in
    // the tag, a notice naming 3 keeps it, while one naming 4 or none clears it; a new number is
    // not taken over here.
    const std::optional<int64_t> kept = current ? std::optional<int64_t>(*current) : std::nullopt;
    setLockScreenInputTag(locked, kept == notice.lockScreenView ? current : std::nullopt);
}

void ReceiverSenderReports::setLockScreenInputTag(bool locked, std::optional<int> view) {
    const LockScreenInputTag next{locked, view};
    // An equal tag is no boundary: no observer call, no cancel and no state change.
    if (with_.input->gates().lockScreen == next) return;
    if (with_.observers->onLockScreenInputBoundary) with_.observers->onLockScreenInputBoundary();
    // Keys held under the old tag are released under it.
    if (with_.requests->facts().connected) with_.input->sendKeyboardCancel();
    with_.input->gates().lockScreen = next;
    updateState([](ReceiverSenderState& state) { state.noteLockTagChanged(); });
}

void ReceiverSenderReports::resetTrackpadLayout() {
    trackpadLayout_.reset();
    publishTrackpadLayout();
}

void ReceiverSenderReports::publishTrackpadLayout() {
    host_.publish([this](StreamReceiverPublished& published) {
        // Displays and cursor are compared together and copied together, so callers may publish
        // after any step, even one that changed nothing.
        if (published.trackpadDisplayGeometry == trackpadLayout_.displays() &&
            published.trackpadCursor == trackpadLayout_.cursor())
            return false;
        published.trackpadDisplayGeometry = trackpadLayout_.displays();
        published.trackpadCursor = trackpadLayout_.cursor();
        return true;
    });
}

void ReceiverSenderReports::publishPeerSignal(PeerUpdateSignal signal) {
    onMain([this, signal = std::move(signal)] {
        host_.publish([&](StreamReceiverPublished& published) {
            // Set without a comparison, so a signal that repeats is announced again.
            published.peerSignal = signal;
            return true;
        });
    });
}

}  // namespace velkora
