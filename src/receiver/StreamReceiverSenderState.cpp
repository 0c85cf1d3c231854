// The sender's state messages that only the receiver takes: what each does on the receiver's queue (the
// media resets, the caret's sequence, the trackpad layout's gates) and then on the main actor.
#include <nlohmann/json.hpp>

#include "wire/TrackpadLayout.h"
#include "pairing/PairedHostUserNames.h"
#include "receiver/StreamReceiver.h"

namespace velkora {

// Each part posted with onMain captures copies of what it needs, because the handler's arguments
// are references that the posted work could outlive. State that belongs to the receiver's queue,
// such as connectionReset_, is read before the post, never inside it.
void StreamReceiver::addSenderStateHandlers(ReceiverControlDispatcher::Handlers& handlers) {
    handlers.streamingProfileState = [this](const StreamingProfileReport& report) {
        onMain([report](StreamReceiver& self) {
            self.updateSenderState([&](ReceiverSenderState& state) { state.applyStreamingProfile(report); });
        });
    };
    handlers.windowMode = [this](bool window) {
        onMain([window](StreamReceiver& self) {
            self.updateSenderState([window](ReceiverSenderState& state) { state.applyWindowMode(window); });
        });
    };
    handlers.displaySleep = [this](bool asleep) {
        // Only falling asleep resets the picture; waking leaves the media alone and just updates
        // the state. The media service can be null, hence the check.
        if (asleep && services_.media) services_.media->resetVideoPresentation();
        onMain([asleep](StreamReceiver& self) {
            self.updateSenderState([asleep](ReceiverSenderState& state) { state.applyDisplaySleep(asleep); });
        });
    };
    handlers.lockNotice = [this](const SenderLockNotice& notice) {
        // A locked sender shows its lock screen only through an active offer; otherwise the picture goes.
        if (notice.state != ScreenPrivacy::unlocked && notice.lockScreen.kind != LockScreenOffer::Kind::active &&
            services_.media)
            services_.media->resetVideoPresentation();
        // Posted for the unlocked state too, since the same method then clears the lock fact and
        // the lock tag.
        onMain([notice](StreamReceiver& self) { self.applySenderLockNotice(notice); });
    };
    handlers.lockScreenInputRefused = [this](const LockScreenInputRefusal& refusal) {
        onMain([refusal](StreamReceiver& self) {
            self.updateSenderState([&](ReceiverSenderState& state) { state.applyLockScreenInputRefusal(refusal); });
        });
    };
    handlers.receiverUIPreferences = [this](const ReceiverUIPreferenceUpdate& update) {
        onMain([update](StreamReceiver& self) {
            if (self.onReceiverUIPreferences) self.onReceiverUIPreferences(update);
        });
    };
    handlers.smartTouchProbeResult = [this](const SmartTouchProbeResult& result) {
        onMain([result](StreamReceiver& self) {
            if (self.onSmartTouchProbeResult) self.onSmartTouchProbeResult(result);
        });
    };
    handlers.textCaret = [this](const TextCaretReport& report) {
        if (report.sequence) {
            // With 7 stored, a report numbered 7 or 6 is dropped and 8 is taken. A report without
            // a sequence skips the check and leaves the stored number as it was.
            if (connectionReset_.lastTextCaretSeq >= *report.sequence) return;  // stale
            connectionReset_.lastTextCaretSeq = *report.sequence;
        }
        onMain([caret = report.caret](StreamReceiver& self) {
            self.updateSenderState([&](ReceiverSenderState& state) { state.applyTextCaret(caret); });
        });
    };
    handlers.trackpadLayoutState = [this](const nlohmann::json& message) {
        auto flag = message.find("workspaceTrackpad");
        // A missing flag or one that is not a boolean counts as false; the type is tested first
        // because get<bool>() throws on another type.
        const bool inWindow = flag != message.end() && flag->is_boolean() && flag->get<bool>();
        // While video is received, only a layout marked for the workspace trackpad goes on;
        // without video, both kinds do.
        if (connectionReset_.receivedVideoEnabled && !inWindow) return;
        if (!connectionReset_.admission.admitted) return;
        // A layout that does not parse still reaches the main actor, as no displays and no cursor.
        auto layout = TrackpadLayoutWire::parse(message).value_or(TrackpadLayoutWire::Sample{});
        // The gates are filled in here, on the main actor, so that they hold the values of the
        // moment the layout is applied and not those of its arrival.
        onMain([layout = std::move(layout), inWindow](StreamReceiver& self) {
            const auto& facts = self.requests_->facts();
            ReceiverTrackpadLayout::Facts gates;
            gates.connected = facts.connected;
            gates.videoEnabled = facts.videoEnabled;
            gates.windowModeActive = facts.windowModeActive;
            gates.senderLocked = self.senderState_.fields().lock.has_value();
            gates.sessionConnected = self.published_.session.phase == ReceiverSessionPhase::connected;
            gates.localInputSurfaceOpen = self.input_.gates().localInputSurfaceOpen;
            if (self.trackpadLayout_.apply(gates, layout.displays, layout.cursor, inWindow)) self.publishTrackpadLayout();
        });
    };
    handlers.trackpadLayoutSupported = [this](bool offered) {
        onMain([offered](StreamReceiver& self) {
            self.trackpadLayout_.setSupported(offered);
            // Withdrawing the support also takes back the granted control. Offering it grants
            // nothing by itself.
            if (!offered) self.requests_->facts().trackpadLayoutControlGranted = false;
            self.publishTrackpadLayout();
        });
    };
    handlers.senderUserName = [this](const std::optional<std::string>& user) {
        // Runs directly on the receiver's queue with no post to the main actor. An absent name is
        // passed on as well.
        rememberPairedHostUserName(user, reconnectContext_->get().authenticatedPeerIDHint, *services_.defaults);
    };
}

// The state and the request facts take the new lock value before the trackpad layout is reset and
// the input tag is changed, so callbacks fired by those two steps already see it.
void StreamReceiver::applySenderLockNotice(const SenderLockNotice& notice) {
    const bool locked = notice.state != ScreenPrivacy::unlocked;
    updateSenderState([&](ReceiverSenderState& state) { state.applyLockNotice(notice); });
    requests_->facts().senderLocked = locked;
    if (locked) resetTrackpadLayout();
    // The tag keeps its view only while the sender names the same one.
    const auto current = input_.gates().lockScreen.view;
    // Widened to 64 bits to match the notice. With view 3 in the tag, a notice naming 3 keeps it,
    // while one naming 5 or none clears it; a view is never taken from the notice itself.
    const std::optional<int64_t> kept = current ? std::optional<int64_t>(*current) : std::nullopt;
    setLockScreenInputTag(locked, kept == notice.lockScreenView ? current : std::nullopt);
}

void StreamReceiver::setLockScreenInputTag(bool locked, std::optional<int> view) {
    const LockScreenInputTag next{locked, view};
    // A repeated notice that leaves the tag equal stops here, so it releases no held keys and
    // notes no change.
    if (input_.gates().lockScreen == next) return;
    // The boundary callback and the keyboard cancel both come before the assignment below; after
    // it, the release would go out under the new tag.
    if (onLockScreenInputBoundary) onLockScreenInputBoundary();
    // Keys held under the old tag are released under it.
    if (requests_->facts().connected) input_.sendKeyboardCancel();
    input_.gates().lockScreen = next;
    updateSenderState([](ReceiverSenderState& state) { state.noteLockTagChanged(); });
}

void StreamReceiver::resetTrackpadLayout() {
    trackpadLayout_.reset();
    publishTrackpadLayout();
}

void StreamReceiver::publishTrackpadLayout() {
    // Comparing first means that a reset of an already empty layout, or a layout equal to the last
    // one, does not notify the observers.
    if (published_.trackpadDisplayGeometry == trackpadLayout_.displays() &&
        published_.trackpadCursor == trackpadLayout_.cursor())
        return;
    published_.trackpadDisplayGeometry = trackpadLayout_.displays();
    published_.trackpadCursor = trackpadLayout_.cursor();
    if (onPublishedChange) onPublishedChange();
}

void StreamReceiver::useExtendInstead() {
    // The mirror offer is answered with false before the extend mode is requested, so the offer is
    // already settled when the request goes out.
    updateSenderState([](ReceiverSenderState& state) { state.answerMirrorOffer(false); });
    requests_->requestDisplayMode(ReceiverDisplayMode::extend);
}

void StreamReceiver::waitForMirrorDisplay() {
    // Only records the answer; unlike useExtendInstead, no display mode is requested here.
    updateSenderState([](ReceiverSenderState& state) { state.answerMirrorOffer(true); });
}

}  // namespace velkora
