#pragma once
// The receiver's input forwarding, as a plain record: the connection, the grant, the window focus, the
// local pause and everything held down, and the ordered input commands each local event turns into. It
// sends, logs and shows nothing; the receiver input controller sends the commands and publishes the
// status derived here. Main actor.
//
// Local keys are Linux input event codes (KEY_*); they become USB HID Keyboard/Keypad usages through the
// same table the sender presses keys with. Points are in the view's own coordinates with the origin at
// the bottom left and y up, as `normalizedPoint` takes them.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "wire/AppGestureCommands.h"
#include "wire/WireEnumerations.h"

namespace velkora {

enum class PointerButton { left, right };
template <>
struct WireEnumTraits<PointerButton> {
    static constexpr std::array<std::string_view, 2> raw{"left", "right"};
};

enum class ReceiverControlStatus { unavailable, viewOnly, requesting, declined, requestsDisabled, inactive, paused, controlling };
// The indicator's title, and the hint shown for a while after the status changes (none where there is none).
std::optional<std::string> title(ReceiverControlStatus status);
std::optional<std::string> hintText(ReceiverControlStatus status);
// The indicator button's label: "Request Control", "Release", or none.
std::optional<std::string> buttonTitle(ReceiverControlStatus status);

// The pause shortcut as the user reads it.
inline constexpr const char* kPauseShortcutKeys = "Ctrl+Alt+Esc";

// Pixels of a precise (touchpad) scroll that count as one wheel notch.
inline constexpr double kPixelsPerWheelNotch = 120.0;

namespace receiverinput {
struct PointerMove { double x, y; bool operator==(const PointerMove&) const = default; };
struct PointerDown { PointerButton button; int clickCount; bool operator==(const PointerDown&) const = default; };
struct PointerUp { PointerButton button; int clickCount; bool operator==(const PointerUp&) const = default; };
// `wheelX`/`wheelY`: the same scroll in wheel notches (a pixel scroll counts 120 pixels a notch), so the
// sender turns every notch into one wheel press.
struct Scroll { double dx, dy, wheelX, wheelY; bool operator==(const Scroll&) const = default; };
struct KeyDown { int usage; std::vector<std::string> modifiers; bool isRepeat; bool operator==(const KeyDown&) const = default; };
struct KeyUp { int usage; std::vector<std::string> modifiers; bool operator==(const KeyUp&) const = default; };
struct ModifierDown { ControlModifier modifier; bool operator==(const ModifierDown&) const = default; };
struct ModifierUp { ControlModifier modifier; bool operator==(const ModifierUp&) const = default; };
struct Gesture { NativeAppGestureKind kind; NativeAppGesturePhase phase; double delta; bool operator==(const Gesture&) const = default; };
struct RequestControl { bool allowed; bool operator==(const RequestControl&) const = default; };
struct CancelAll { bool operator==(const CancelAll&) const = default; };
}  // namespace receiverinput

using ReceiverInputCommand =
    std::variant<receiverinput::PointerMove, receiverinput::PointerDown, receiverinput::PointerUp, receiverinput::Scroll,
                 receiverinput::KeyDown, receiverinput::KeyUp, receiverinput::ModifierDown, receiverinput::ModifierUp,
                 receiverinput::Gesture, receiverinput::RequestControl, receiverinput::CancelAll>;
using ReceiverInputCommands = std::vector<ReceiverInputCommand>;

struct PicturePoint {
    double x = 0, y = 0;  // clamped to 0...1, origin at the picture's top left, y downwards
    bool inside = false;  // whether the point lay on the picture before clamping
};

struct ViewSize {
    double width = 0, height = 0;
};

class ReceiverInputForwarder {
public:
    static std::optional<PicturePoint> normalizedPoint(double x, double y, ViewSize view, ViewSize video);
    // Stream pixels per view point; none until both sizes are known.
    static std::optional<double> scrollScale(ViewSize view, ViewSize video);

    ReceiverInputCommands pointerMoved(bool inside, double x, double y);
    ReceiverInputCommands pointerDown(PointerButton button, int clickCount, const PicturePoint& point);
    ReceiverInputCommands pointerUp(PointerButton button, const std::optional<PicturePoint>& point);
    ReceiverInputCommands scrolled(double deltaX, double deltaY, bool precise, double scale, bool inside);
    ReceiverInputCommands gesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta);
    // None: not handled, the key goes on to this computer. A list, even an empty one: the key is consumed.
    std::optional<ReceiverInputCommands> keyDown(uint32_t keyCode, bool isRepeat, const std::set<ControlModifier>& modifiers,
                                                 bool capsLock);
    std::optional<ReceiverInputCommands> keyUp(uint32_t keyCode);
    ReceiverInputCommands modifiersChanged(const std::set<ControlModifier>& modifiers);
    ReceiverInputCommands setGrant(SessionInputWireState state);
    ReceiverInputCommands requestControl() const;
    ReceiverInputCommands releaseControl();
    ReceiverInputCommands releaseAll();
    // Held state forgotten without a word (an input reset, a connection that began or ended).
    void forgetHeld();
    std::vector<std::string> modifierNames(bool capsLock) const;
    ReceiverControlStatus status() const;
    bool forwarding() const;

    bool connected = false;
    bool inputSupported = false;
    SessionInputWireState grant = SessionInputWireState::off;
    bool windowIsKey = false;
    bool paused = false;
    std::map<int, std::vector<std::string>> heldKeys;
    std::set<ControlModifier> heldModifiers;
    std::optional<std::pair<PointerButton, int>> heldButton;
    std::set<NativeAppGestureKind> activeGestures;
    std::optional<std::pair<double, double>> lastMove;
};

}  // namespace velkora
