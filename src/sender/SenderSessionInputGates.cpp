// The gates every input message of the device passes before it reaches the injector: desktop input needs
// the grant on the live connection and a running capture; on the locked computer input acts only inside a
// live lock-screen view, tagged with that view's number and within the lock-screen input rule. Refusals
// are logged once per view (the reason only: typed text may be the account password) and counted back to
// the device.
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "sender/HostLockNotice.h"
#include "sender/InputGates.h"
#include "sender/SenderSession.h"

namespace velkora {
namespace {

// These reasons go into the log line and into the message to the device, so a changed text changes
// what the device receives.
constexpr std::string_view kRefusedWhileUnlocked = "unlocked";
constexpr std::string_view kRefusedNotShown = "notShown";
constexpr std::string_view kRefusedUntagged = "untagged";

}  // namespace

// Recovering counts like running, so a capture restart doesn't cut off the device's input.
bool SenderSession::passesDesktopInputTest() const {
    if (!isInputAllowed()) return false;
    const auto phase = readCaptureLifecycle().phase;
    return phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::recovering;
}

// Not a pure test: a refusal normally also releases what the injector holds down. The exception is
// a locked computer with an active lock-screen view. Releasing there would lift keys and buttons
// that the lock-screen gates had admitted.
bool SenderSession::isDesktopInputAllowed() {
    const bool passes = passesDesktopInputTest();
    const bool unlocked = privacyGate_.isUnlocked();
    if (passes && unlocked) return true;
    if (passes && lockScreenView_.active) return false;  // the lock-screen gates decide
    releaseInjectorInput();
    return false;
}

// On an unlocked computer this is just the desktop test. On a locked one the full lock-screen
// decision is taken again for every event, so a changed permit or grant takes effect with the next
// input rather than with the next idle check.
bool SenderSession::admitLockScreenInput(const LockScreenInputEvent& event) {
    if (privacyGate_.isUnlocked()) return isDesktopInputAllowed();
    if (isLockScreenSessionLive() && passesDesktopInputTest()) {
        if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
            log("lockScreen: ended (" + std::string(rawValue(*refusal)) + ", on input)");
            // The view is ended before the lock state is sent, so the notice no longer carries a
            // live view number.
            endLockScreenView();
            sendHostLockState();
            return false;
        }
        // A refused event leaves the last-input time alone, so it can't keep an idle view open.
        if (!lockScreenInputAllowed(event)) return false;
        lockScreenLastInput_ = queue_->now();
        return true;
    }
    releaseInjectorInput();
    return false;
}

// Decides by phase and view tag whether a pointer message may pass. It doesn't test the grant or
// the capture, which is the work of the other gates.
bool SenderSession::admitLockScreenPointer(std::string_view kind, const nlohmann::json& message) {
    std::optional<std::string_view> phaseText;
    if (message.is_object()) {
        // Touch messages carry their step in "phase", the other kinds in "action". A missing or
        // non-string value leaves the text empty, and lockScreenPointerPhase() classifies the
        // message without it.
        auto it = message.find(kind == "touch" ? "phase" : "action");
        if (it != message.end() && it->is_string()) phaseText = it->get_ref<const std::string&>();
    }
    const LockScreenPointerPhase phase = lockScreenPointerPhase(kind, phaseText);
    const LockScreenTag tag = readLockScreenTag(message);
    const bool live = isLockScreenSessionLive();
    // A tag must name the view that is live now. A press tagged 7 that arrives after view 8 has
    // opened doesn't match, so it can't land on a picture the user hasn't seen.
    const bool matches = tag.tagged && live && lockScreenView_.view && tag.view == int64_t(*lockScreenView_.view);

    switch (phase) {
        case LockScreenPointerPhase::press:
            // A refused press is reported as one click. With no tag and no live view, the press
            // passes this test.
            if (tag.tagged && !matches) {
                reportLockScreenRefusal(0, 1, privacyGate_.isUnlocked() ? kRefusedWhileUnlocked : kRefusedNotShown);
                return false;
            }
            if (!tag.tagged && live) {
                reportLockScreenRefusal(0, 1, kRefusedUntagged);
                return false;
            }
            return true;
        case LockScreenPointerPhase::release: return true;  // held buttons and touches must be able to end
        case LockScreenPointerPhase::move:
        // Moves are refused without a report, since no click was lost. Tagged ones need the
        // matching view, untagged ones need that no view is live.
        case LockScreenPointerPhase::other: return tag.tagged ? matches : !live;
    }
    return false;
}

// Counts the keystrokes that were lost: one for a press or down, the number of characters for
// text, so a five-character text reports 5. Other actions count as zero, which can still write the
// log line but sends nothing to the device.
void SenderSession::refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text,
                                     std::string_view reason) {
    int64_t keys = 0;
    if (action == "press" || action == "down") keys = 1;
    else if (action == "text") keys = text ? characterCount(*text) : 0;
    reportLockScreenRefusal(keys, 0, reason);
}

void SenderSession::reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason) {
    // The flag is cleared whenever a view starts or ends. Only the log is limited this way: the
    // device gets a message for each refusal with a count above zero.
    if (!lockScreenRefusalLogged_) {
        lockScreenRefusalLogged_ = true;
        ++lockScreenRefusalLogCount_;
        log("lockScreen: refused input (" + std::string(reason) + ")");
    }
    if ((keys > 0 || clicks > 0) && isSessionAdmitted() && facts_.hello)
        sendControlMessage(makeLockScreenInputRefusedMessage(keys, clicks, reason));
}

// Collects the facts that don't come from facts_; inputGateFacts() adds the hello, the mode and
// the video switch. isInputLive() manages with this smaller set.
InputGateFacts SenderSession::guardedInputGateFacts() const {
    InputGateFacts facts;
    facts.allowInput = storedAllowInput();
    const auto state = sessionAuthorization_.snapshot();
    facts.admitted = state.isAdmitted();
    facts.holdsInputGrant = state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration;
    facts.phase = readCaptureLifecycle().phase;
    facts.privacyUnlocked = privacyGate_.isUnlocked();
    return facts;
}

// Before the hello has arrived, the two hello fields keep their default values.
InputGateFacts SenderSession::inputGateFacts() const {
    InputGateFacts facts = guardedInputGateFacts();
    if (facts_.hello) {
        facts.helloPV = facts_.hello->pv;
        facts.helloWS = facts_.hello->ws;
    }
    facts.mode = facts_.mode;
    facts.videoEnabled = facts_.videoEnabled;
    return facts;
}

bool SenderSession::isInputLive() const { return velkora::isInputLive(guardedInputGateFacts()); }

bool SenderSession::acceptsKeyboardInput() {
    if (velkora::acceptsKeyboardInput(inputGateFacts())) return true;
    releaseInjectorInput();  // no key or button stays down on this computer
    return false;
}

// Input being live isn't enough here: the caller's connection must still be the admitted one,
// window streaming must not be switched off, this login session must be on the console and no
// owner check may be running.
bool SenderSession::isWindowControlAllowed(uint64_t connectionGeneration) const {
    const auto state = sessionAuthorization_.snapshot();
    WindowControlFacts facts;
    facts.admittedOnGeneration = state.isAdmitted() && state.transportGeneration == connectionGeneration;
    facts.inputLive = isInputLive();
    facts.allowWindowStreaming = defaults_.boolean("allowWindowStreaming", true);
    facts.onConsole = console_.isActive();
    // With no callback set, no owner check counts as running.
    facts.ownerCheckRunning = ownerCheckInProgress_ && ownerCheckInProgress_();
    return velkora::isWindowControlAllowed(facts);
}

bool SenderSession::usesDesktopTrackpad(const nlohmann::json& message) const {
    return velkora::usesDesktopTrackpad(inputGateFacts(), message, isWindowControlAllowed(facts_.connectionGeneration));
}

void SenderSession::rejectWindowFrameRequest(const nlohmann::json& request, WindowFrameResult result) {
    if (auto refusal = windowFrameRefusal(request, result)) sendControlMessage(*refusal);
}

void SenderSession::sendReceiverUIPreferences(ReceiverUIPreferenceUpdate update) {
    postThroughSelfBox([update = std::move(update)](SenderSession& sender) { sender.sendControlMessage(update.message()); });
}

// Lets go of held input on this computer before telling the device to reset, then takes the
// lock-screen decision again.
void SenderSession::sendInputReset() {
    postThroughSelfBox([](SenderSession& sender) {
        sender.releaseInjectorInput();
        sender.sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
        sender.checkLockScreenInput();
    });
}

}  // namespace velkora
