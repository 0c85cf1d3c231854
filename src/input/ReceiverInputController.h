#pragma once
// The receiver role's input forwarding service: it owns the forwarder record, learns the connection,
// the sender's protocol version, the input grant and input resets from the receiver session, takes the
// window's pointer, wheel and key events, sends the commands they give as control messages, and
// publishes the control status and a short-lived hint for the window's indicator. The sender puts no
// request to its owner for 30 s after the owner said Not Now: a request in that time is not sent, and the
// hint says when to ask again. Main actor.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Executor.h"
#include "input/ReceiverInputForwarder.h"

namespace velkora {

// What the controller reads of the receiver session and how it sends there. Sends are dropped without
// a word when the session has no control connection.
class ReceiverInputSession {
public:
    virtual ~ReceiverInputSession() = default;
    virtual bool connected() const = 0;
    virtual int senderProtocolVersion() const = 0;
    virtual bool displayRunning() const = 0;
    virtual bool localInputSurfaceOpen() const = 0;
    // Marked for the sender's lock screen, then sent.
    virtual void sendInputMessage(nlohmann::ordered_json message) = 0;
    // Sent as it stands.
    virtual void sendControlMessage(nlohmann::ordered_json message) = 0;
    // The session's own senders, which apply their gates and the lock-screen mark themselves.
    virtual void sendKeyRelease(int usage, const std::vector<std::string>& modifiers) = 0;
    virtual void sendModifierKey(ControlModifier modifier, bool down) = 0;
    virtual void sendNativeAppGesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) = 0;
};

// A pointer or wheel event of the video view: where it happened (view coordinates, origin bottom left,
// y up) and the sizes the point is read against.
struct ViewPointerEvent {
    double x = 0, y = 0;
    ViewSize view;
    ViewSize video;
};

enum class LocalKeyEventKind { down, up, modifiersChanged };

class ReceiverInputController {
public:
    static constexpr Duration kHintDuration = std::chrono::milliseconds(3500);
    // How long after a Not Now the sender leaves this computer's requests unanswered.
    static constexpr Duration kDeclinedWait = std::chrono::seconds(30);

    // `timers` clears a hint after its time; none: a hint stays until the next status change.
    ReceiverInputController(std::weak_ptr<ReceiverInputSession> session, Scheduler* timers);
    ~ReceiverInputController();
    ReceiverInputController(const ReceiverInputController&) = delete;
    ReceiverInputController& operator=(const ReceiverInputController&) = delete;

    ReceiverControlStatus status() const { return status_; }
    const std::optional<std::string>& hint() const { return hint_; }
    // The status or the hint changed.
    std::function<void()> onChange;
    // While it answers true a local overlay of the window keeps the keys (none of them reaches the sender).
    std::function<bool()> localOverlayActive = [] { return false; };
    // Control+Alt+W in the window: opens the window picker, and the key goes nowhere else.
    std::function<void()> onOpenWindowOverview;
    // A zoom by `factor` at a point of the picture (0...1 from its top left): true when this computer took
    // it (a pane of Window view zoomed), and then it does not reach the sender.
    std::function<bool(double x, double y, double factor)> onZoom;
    // The pinch whose steps this computer took ended.
    std::function<void()> onZoomEnded;
    const ReceiverInputForwarder& forwarder() const { return forwarder_; }

    // From the receiver session: the connection began or ended, or the sender's version became known.
    void connectionChanged(bool connected, int version);
    // The sender reset its input: held state is forgotten without a word to the sender; the log notes it.
    void forgetHeldInput();
    // The sender's input grant ("allowInputState").
    void applyGrant(SessionInputWireState state);

    // The video window: attached when it is made, key or not, detached when it goes.
    void attach(bool windowIsKey);
    void detach();
    void windowKeyChanged(bool isKey);
    // Receiver mode stops: detached for good.
    void stop();

    void pointerMoved(const ViewPointerEvent& event);
    void mouseDown(PointerButton button, int clickCount, const ViewPointerEvent& event);
    void mouseUp(PointerButton button, const ViewPointerEvent& event);
    void scrollWheel(double deltaX, double deltaY, bool precise, const ViewPointerEvent& event);
    // Control and the wheel, or a pinch step, at the event's point: true when this computer took it.
    bool zoom(double factor, const ViewPointerEvent& event);
    // A pinch whose steps `zoom` took ended.
    void zoomEnded() {
        if (onZoomEnded) onZoomEnded();
    }
    // A trackpad's pinch (magnification) or rotation (radians) step; the pointer's place does not matter.
    void gesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) {
        sendInput(forwarder_.gesture(kind, phase, delta));
    }
    // A key of the window (Linux input event code); true when it is consumed and must not reach this
    // computer. Modifier changes always reach it as well.
    bool handleKey(LocalKeyEventKind kind, uint32_t keyCode, bool isRepeat, const std::set<ControlModifier>& modifiers,
                   bool capsLock);
    // The indicator's button.
    void toggleControl();

    void sendInput(const ReceiverInputCommands& commands);

private:
    void send(const ReceiverInputCommand& command, ReceiverInputSession& session);
    void refreshStatus();
    void showHint(std::optional<std::string> text);
    void changed();

    std::weak_ptr<ReceiverInputSession> session_;
    Scheduler* timers_;
    ReceiverInputForwarder forwarder_;
    ReceiverControlStatus status_ = ReceiverControlStatus::unavailable;
    std::optional<std::string> hint_;
    uint64_t hintToken_ = 0;
    std::optional<Instant> declinedAt_;  // the last Not Now of this connection
    // The person asked for control and has not had it since: the control that follows is news, and its
    // hint shows over the picture. Control that comes back by itself (on the session's next connection,
    // after a switch of mode or of route) says nothing there.
    bool controlAsked_ = false;
    bool attached_ = false;
    bool stopped_ = false;
    std::shared_ptr<ReceiverInputController*> self_ = std::make_shared<ReceiverInputController*>(this);
};

}  // namespace velkora
