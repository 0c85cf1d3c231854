// The gates every input message of the device passes before it reaches the injector: desktop input needs
// the grant on the live connection and a running capture; on the locked computer input acts only inside a
// live lock-screen view, tagged with that view's number and within the lock-screen input rule. Refusals
// are logged once per view (the reason only: typed text may be the account password) and counted back to
// the device.
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/lockscreen/HostLockNotice.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/input/SessionInput.h"

namespace velkora {
namespace {

constexpr std::string_view kRefusedWhileUnlocked = "unlocked";
constexpr std::string_view kRefusedNotShown = "notShown";
constexpr std::string_view kRefusedUntagged = "untagged";

}  // namespace

bool SessionInput::passesDesktopInputTest() const {
    if (!isInputAllowed()) return false;
    const auto phase = host_.capturePhase();
    return phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::recovering;
}

bool SessionInput::isDesktopInputAllowed() {
    const bool passes = passesDesktopInputTest();
    const bool unlocked = with_.privacyGate.isUnlocked();
    if (passes && unlocked) return true;
    if (passes && view_.active) return false;  // the lock-screen gates decide
    releaseInjectorInput();
    return false;
}

bool SessionInput::admitLockScreenInput(const LockScreenInputEvent& event) {
    if (with_.privacyGate.isUnlocked()) return isDesktopInputAllowed();
    if (lockScreenSessionLive() && passesDesktopInputTest()) {
        if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
            log("lockScreen: ended (" + std::string(rawValue(*refusal)) + ", on input)");
            endLockScreenView();
            sendHostLockState();
            return false;
        }
        if (!lockScreenInputAllowed(event)) return false;
        lastInput_ = with_.queue->now();
        return true;
    }
    releaseInjectorInput();
    return false;
}

bool SessionInput::admitLockScreenPointer(std::string_view kind, const nlohmann::json& message) {
    std::optional<std::string_view> phaseText;
    if (message.is_object()) {
        auto it = message.find(kind == "touch" ? "phase" : "action");
        if (it != message.end() && it->is_string()) phaseText = it->get_ref<const std::string&>();
    }
    const LockScreenPointerPhase phase = lockScreenPointerPhase(kind, phaseText);
    const LockScreenTag tag = readLockScreenTag(message);
    const bool live = lockScreenSessionLive();
    const bool matches = tag.tagged && live && view_.view && tag.view == int64_t(*view_.view);

    switch (phase) {
        case LockScreenPointerPhase::press:
            if (tag.tagged && !matches) {
                reportLockScreenRefusal(0, 1, with_.privacyGate.isUnlocked() ? kRefusedWhileUnlocked : kRefusedNotShown);
                return false;
            }
            if (!tag.tagged && live) {
                reportLockScreenRefusal(0, 1, kRefusedUntagged);
                return false;
            }
            return true;
        case LockScreenPointerPhase::release: return true;  // held buttons and touches must be able to end
        case LockScreenPointerPhase::move:
        case LockScreenPointerPhase::other: return tag.tagged ? matches : !live;
    }
    return false;
}

void SessionInput::refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text,
                                     std::string_view reason) {
    int64_t keys = 0;
    if (action == "press" || action == "down") keys = 1;
    else if (action == "text") keys = text ? characterCount(*text) : 0;
    reportLockScreenRefusal(keys, 0, reason);
}

void SessionInput::reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason) {
    if (!refusalLogged_) {
        refusalLogged_ = true;
        ++refusalLogCount_;
        log("lockScreen: refused input (" + std::string(reason) + ")");
    }
    if ((keys > 0 || clicks > 0) && host_.authorization().isAdmitted() && facts_.hello)
        host_.send(makeLockScreenInputRefusedMessage(keys, clicks, reason));
}

InputGateFacts SessionInput::guardedInputGateFacts() const {
    InputGateFacts facts;
    facts.allowInput = storedAllowInput();
    const auto state = host_.authorization().snapshot();
    facts.admitted = state.isAdmitted();
    facts.holdsInputGrant = state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration;
    facts.phase = host_.capturePhase();
    facts.privacyUnlocked = with_.privacyGate.isUnlocked();
    return facts;
}

InputGateFacts SessionInput::inputGateFacts() const {
    InputGateFacts facts = guardedInputGateFacts();
    if (facts_.hello) {
        facts.helloPV = facts_.hello->pv;
        facts.helloWS = facts_.hello->ws;
    }
    facts.mode = facts_.mode;
    facts.videoEnabled = facts_.videoEnabled;
    return facts;
}

bool SessionInput::isInputLive() const { return velkora::isInputLive(guardedInputGateFacts()); }

bool SessionInput::acceptsKeyboardInput() {
    if (velkora::acceptsKeyboardInput(inputGateFacts())) return true;
    releaseInjectorInput();  // no key or button stays down on this computer
    return false;
}

bool SessionInput::isWindowControlAllowed(uint64_t connectionGeneration) const {
    const auto state = host_.authorization().snapshot();
    WindowControlFacts facts;
    facts.admittedOnGeneration = state.isAdmitted() && state.transportGeneration == connectionGeneration;
    facts.inputLive = isInputLive();
    facts.allowWindowStreaming = with_.defaults.boolean("allowWindowStreaming", true);
    facts.onConsole = with_.console.isActive();
    facts.ownerCheckRunning = with_.ownerCheckInProgress && with_.ownerCheckInProgress();
    return velkora::isWindowControlAllowed(facts);
}

bool SessionInput::usesDesktopTrackpad(const nlohmann::json& message) const {
    return velkora::usesDesktopTrackpad(inputGateFacts(), message, isWindowControlAllowed(facts_.connectionGeneration));
}



}  // namespace velkora
