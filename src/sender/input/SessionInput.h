#pragma once
// The device's input in one sender session: the grant and what the device is told about it, the
// injector chain, the gates every input message passes, the lock-screen view (its permit, number, idle
// timer and refusals), native gestures in progress, smart-touch probes and the text caret. Owns all of
// that state; reaches the rest of the session only through `Host`. Queue only, except where a member
// says otherwise (the grant and the request revision sit behind their own locks).
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "wire/WireEnumerations.h"
#include "input/DeviceInputInjector.h"
#include "input/TextCaretFollower.h"
#include "platform/lock/LockScreenAdmission.h"
#include "platform/input/PointerScreen.h"
#include "platform/input/SmartTouchClassifier.h"
#include "platform/desktop/SystemGestures.h"
#include "sender/input/InputGates.h"
#include "sender/lockscreen/LockScreenView.h"
#include "sender/control/SenderControlBridge.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/session/SessionCollaborators.h"
#include "sender/input/SessionInputConsent.h"

namespace velkora {

class SenderSessionAuthorization;

class SessionInput final : public SenderControlBridge::Input {
public:
    // What the input side asks of its session.
    class Host {
    public:
        virtual ~Host() = default;
        virtual SenderSessionAuthorization& authorization() = 0;
        virtual CaptureLifecyclePhase capturePhase() const = 0;  // any thread
        virtual bool stopped() const = 0;                         // any thread
        virtual uint32_t captureDisplayID() const = 0;
        virtual void send(const nlohmann::ordered_json& message) = 0;
        virtual void sendVideoState() = 0;
        virtual void requestKeyframe() = 0;
        // The lock-screen view ended: an adaptive plan it deferred is applied now.
        virtual void applyDeferredAdaptivePath() = 0;
        // The device's standing changed: an arrangement of displays in progress checks it again.
        virtual void recheckArrangementControl() = 0;
        // A lock-screen view is being shown: the screen lights as if its user had touched it.
        virtual void lightDisplays() = 0;
        // The view `view` was shown: its picture is made fresh.
        virtual void startLockScreenCapture(int64_t view) = 0;
        // Runs `step` with this input side while the session still exists (holding it meanwhile); false
        // when it is gone. The returned callable may be kept and called on any thread.
        using Guard = std::function<bool(const std::function<void(SessionInput&)>& step)>;
        virtual Guard guard() = 0;
    };

    using Collaborators = SessionCollaborators;

    struct Services {
        DeviceInputInjectorFactory injectors;           // empty: the session posts no input
        TextCaretFollowerFactory textCaretFollowers;    // empty: the text caret is not followed
        std::shared_ptr<SmartTouchClassifier> smartTouch;  // empty: every touch probe reads as neither
        std::shared_ptr<PointerScreen> pointerScreen;   // empty: no display map for the caret
        std::string endpointName;                       // the device's name, for the log
        std::shared_ptr<SystemGestures> systemGestures;   // empty: gestures only let go of held input
    };

    SessionInput(const SenderSessionFacts& facts, Host& host, Collaborators collaborators, Services services);
    SessionInput(const SessionInput&) = delete;
    SessionInput& operator=(const SessionInput&) = delete;

    // ---- Consent and the grant ----
    // The "allowInput" master switch, the admission test, and a grant made on the verified connection.
    bool isInputAllowed() const;
    void sendAllowInputState(std::optional<SessionInputWireState> state);
    void sendAllowInputState() override { sendAllowInputState(std::nullopt); }
    bool isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const;
    void grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force);
    void revokeInputGrant(std::optional<SessionInputWireState> state);
    void revokeInputGrant() override { revokeInputGrant(std::nullopt); }
    // The computer locked or unlocked: held input goes up (locked) or the picture refreshes (unlocked).
    void resetInputState(bool locked);
    LockBox<bool>& grant() { return grant_; }  // any thread
    LockBox<uint64_t>& inputRequestRevision() override { return requestRevision_; }  // any thread

    // ---- The injector ----
    std::shared_ptr<DeviceInputInjector> makeInputInjector(uint32_t display);
    void setInjector(std::shared_ptr<DeviceInputInjector> injector) { injector_ = std::move(injector); }
    const std::shared_ptr<DeviceInputInjector>& injectorHandle() const { return injector_; }
    DeviceInputInjector* injector() override { return injector_.get(); }
    void releaseInjectorInput();
    void releaseAllHeldInput() override;  // the injector's held input and the gestures in progress
    bool trackNativeGesture(std::string_view kind, std::string_view phase) override;
    // Held input goes up, then the desktop performs the gesture on the main actor if input is still on,
    // granted and the screen unlocked by then. Unknown names only let go.
    void performSystemGesture(std::string_view name) override;

    // ---- Gates ----
    bool passesDesktopInputTest() const override;
    InputGateFacts guardedInputGateFacts() const;  // any thread
    InputGateFacts inputGateFacts() const override;
    bool isInputLive() const;
    bool acceptsKeyboardInput() override;
    bool isWindowControlAllowed(uint64_t connectionGeneration) const;
    bool usesDesktopTrackpad(const nlohmann::json& message) const override;
    bool isDesktopInputAllowed();
    bool inputControlAllowedNow() override { return isDesktopInputAllowed(); }
    bool admitLockScreenInput(const LockScreenInputEvent& event) override;
    bool admitLockScreenPointer(std::string_view kind, const nlohmann::json& message) override;
    void refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text,
                              std::string_view reason) override;
    void reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason);

    // ---- The lock-screen view ----
    void showLockScreen() override;
    void checkLockScreenInput();
    void setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff);
    void sendHostLockState() override;
    void endLockScreenView() override;
    bool endLockScreenSession();  // whether a view was running
    // A new connection may be shown the lock screen at once.
    void forgetLockScreenShowLimit() { showLimit_ = {}; }
    bool lockScreenSessionLive() const override;
    LockScreenFacts lockScreenDecisionInputs() const;
    const LockScreenViewState& lockScreenView() const override { return view_; }
    void setLockScreenView(LockScreenViewState view) { view_ = view; }
    LockScreenFrameGate& lockScreenFrames() { return frames_; }
    int lockScreenWakeCount() const { return wakeCount_; }

    // ---- Smart touch and the text caret ----
    void answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) override;
    // Made on first use (none when the program makes no followers).
    TextCaretFollower* textCaretFollower() override;
    // Whether this platform follows the text caret at all (the welcome offers "textCaret" only then).
    bool followsTextCaret() const { return static_cast<bool>(caretFollowers_); }
    void stopTextCaretFollower();
    bool caretFollowingPermitted() const;
    std::optional<ScreenRect> normalizeCaretRect(ScreenRect caret) const;
    void sendTextCaret(std::optional<ScreenRect> caret);

private:
    bool storedAllowInput() const;
    void startLockScreenIdleTimer();
    void checkLockScreenIdle(uint64_t timerGeneration);
    void reportGrantChanged(bool granted);

    const SenderSessionFacts& facts_;
    Host& host_;
    Collaborators with_;
    DeviceInputInjectorFactory injectors_;
    TextCaretFollowerFactory caretFollowers_;
    std::shared_ptr<SmartTouchClassifier> smartTouch_;
    std::shared_ptr<PointerScreen> pointerScreen_;
    std::string endpointName_;
    std::shared_ptr<SystemGestures> systemGestures_;

    std::shared_ptr<DeviceInputInjector> injector_;
    LockBox<bool> grant_{false};
    LockBox<uint64_t> requestRevision_{0};
    std::set<std::string> nativeGestures_;  // gestures in progress on the computer

    std::optional<LockScreenPermit> permit_;
    LockScreenViewState view_;
    LockScreenFrameGate frames_;
    LockScreenShowRateLimit showLimit_;
    int wakeCount_ = 0;
    Instant lastInput_;
    bool refusalLogged_ = false;
    int refusalLogCount_ = 0;
    Timer idleTimer_;
    uint64_t idleTimerGeneration_ = 0;
    std::shared_ptr<LockScreenInputGate> lockScreenGate_ = std::make_shared<LockScreenInputGate>();

    std::shared_ptr<TextCaretFollower> caretFollower_;
    uint64_t caretSeq_ = 0;
};

}  // namespace velkora
