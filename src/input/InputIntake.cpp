/*
 * Turns device input messages into calls on the pointer, pen and keyboard of the session's
 * injector. handle picks a handler by type; the handler reads its keys, asks the host whether
 * input is admitted, and then acts inside the injector's withEpisode, where the injector itself is
 * usually asked once more just before the action. Those lambdas capture locals by reference, so
 * they must run before the handler returns. For the admission questions a message is reduced to a
 * LockScreenInputEvent. Nothing is remembered here between messages.
 */
#include "input/InputIntake.h"

#include <nlohmann/json.hpp>
#include <numbers>

#include "foundation/text/Utf8Text.h"
#include "input/HIDKeyUsage.h"
#include "input/InputIntakeHost.h"

namespace velkora {
namespace {

// Counted in UTF-16 units, not characters: a character outside the basic plane takes two, so 2048
// emoji of one code point each already fill the limit.
constexpr size_t kMaxTextUnits = 4096;

// The result points into `message` and is valid only while that lives unchanged. A message that is
// not a JSON object has no members, so it gives nullptr as well.
const nlohmann::json* member(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

// Integers are widened to double; a number written as a string, such as "12", counts as absent.
std::optional<double> number(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// The view refers to the string inside `message`, so anything that must outlast the message needs
// its own copy, as the Text and Modifier events below make.
std::optional<std::string_view> string(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

// Only a JSON true counts. A missing key, 1 or "true" all read as false, so a malformed flag never
// turns an option on.
bool flag(const nlohmann::json& message, const char* key) {
    const auto* value = member(message, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<MouseButton> pointerButton(const nlohmann::json& message) {
    auto name = string(message, "button");
    // An empty optional compares unequal to any text, so a missing or non-string "button" falls
    // through to none.
    if (name == "left") return MouseButton::left;
    if (name == "right") return MouseButton::right;
    return std::nullopt;
}

// UTF-8 text as UTF-16 code units; none when empty, longer than 4096 units or not well-formed UTF-8.
std::optional<std::u16string> textUTF16Units(std::string_view text) {
    // The size is checked after conversion because the limit applies to UTF-16 units, not to the
    // bytes received.
    auto units = utf16FromUtf8(text);
    if (!units || units->empty() || units->size() > kMaxTextUnits) return std::nullopt;
    return units;
}

// The handlers here pass 0 for touch, 1 for pointer moves, 2 for releases and "cancel", and 3 for
// scroll, pen and whatever fits no other class.
LockScreenInputEvent motion(int motionClass) { return LockScreenInputEvent{LockScreenInputEvent::Motion{motionClass}}; }

// Used twice for a press, by pointer() for the host and by pointerAction() for the injector, so
// both judge the same event. A "down" without a known button drops to motion(3), and pointerAction
// then presses nothing.
LockScreenInputEvent pointerClass(std::string_view action, const nlohmann::json& message) {
    if (action == "move" || action == "moveRelative") return motion(1);
    if (action == "up") return motion(2);
    if (action == "down") {
        if (auto button = pointerButton(message))
            return LockScreenInputEvent{LockScreenInputEvent::Button{*button == MouseButton::left ? 0 : 1}};
    }
    return motion(3);
}

std::vector<std::string> modifierNames(const nlohmann::json& message) {
    std::vector<std::string> names;
    const auto* value = member(message, "modifiers");
    if (!value || !value->is_array()) return names;
    for (const auto& name : *value) {
        // One entry that is not a string discards the whole list, including names already
        // collected, rather than giving a partial set.
        if (!name.is_string()) return {};
        names.push_back(name.get<std::string>());
    }
    return names;
}

// Classifies without validating fully: text is passed on as received, and its length and encoding
// are checked only in keyboardAction. A message missing the key its action needs, or naming an
// unknown usage, ends as motion(3).
LockScreenInputEvent keyboardClass(std::string_view action, const nlohmann::json& message) {
    if (action == "text") {
        if (auto text = string(message, "text")) return LockScreenInputEvent{LockScreenInputEvent::Text{std::string(*text)}};
    } else if (action == "press" || action == "down") {
        if (const auto* usage = member(message, "usage"))
            if (auto code = keyCodeValue(*usage))
                return LockScreenInputEvent{LockScreenInputEvent::Key{*code, modifierNames(message)}};
    } else if (action == "up" || action == "modifierUp" || action == "cancel") {
        return motion(2);
    } else if (action == "modifierDown") {
        if (auto name = string(message, "modifier"))
            return LockScreenInputEvent{LockScreenInputEvent::Modifier{std::string(*name)}};
    }
    return motion(3);
}

}  // namespace

bool InputIntake::handles(std::string_view type) {
    return type == "touch" || type == "scroll" || type == "pointer" || type == "pencil" || type == "smartTouchProbe" ||
           type == "proximity" || type == "keyboard";
}

// This chain and the list in handles() must name the same types; one listed there but not here
// would be dropped silently.
void InputIntake::handle(std::string_view type, const nlohmann::json& message) {
    if (type == "touch") touch(message);
    else if (type == "scroll") scroll(message);
    else if (type == "pointer") pointer(message);
    else if (type == "pencil") pencil(message);
    else if (type == "smartTouchProbe") smartTouchProbe(message);
    else if (type == "proximity") proximity(message);
    else if (type == "keyboard") keyboard(message);
}

void InputIntake::sampleLatency(const nlohmann::json& message) {
    // "t" has to be on the same scale as nowMilliseconds(), milliseconds since 1970, so any offset
    // between the two clocks ends up in the sample. Without "t" nothing is recorded.
    if (auto sent = number(message, "t")) host_.recordInputLatency(host_.nowMilliseconds() - *sent);
}

void InputIntake::touch(const nlohmann::json& message) {
    auto phase = string(message, "phase");
    auto x = number(message, "x");
    auto y = number(message, "y");
    if (!phase || !x || !y) return;
    if (!host_.admitsLockScreenTag("touch", message) || !host_.admitInput(motion(0))) return;
    if (auto* injector = host_.injector()) {
        injector->withEpisode(host_.episodeOf(message), [&] {
            if (injector->checkInputAllowed(motion(0))) injector->pointer().touch(*phase, *x, *y);
        });
    }
    // Reached once the host has admitted the touch, even if there is no injector or its own check
    // refused.
    sampleLatency(message);
}

void InputIntake::scroll(const nlohmann::json& message) {
    if (!host_.canInjectInput()) return;
    auto dx = number(message, "dx");
    auto dy = number(message, "dy");
    if (!dx || !dy) return;
    // The host call also applies the message's trackpad settings, and short-circuiting means that
    // happens here only when the flag is set.
    if (flag(message, "workspaceTrackpad") && !host_.workspaceTrackpadInUse(message)) return;
    const bool onDesktop = host_.drivesDesktopPointer(message);
    auto* injector = host_.injector();
    if (!injector) return;
    // Our receivers count wheel notches too; a device that sends pixels alone scrolls by pixels.
    std::optional<WheelNotchCarry::Notches> notches;
    auto wheelX = number(message, "wheelX"), wheelY = number(message, "wheelY");
    // Both axes are needed: "wheelX" without "wheelY" leaves `notches` empty. A value of 0 still
    // counts as present.
    if (wheelX && wheelY) notches = WheelNotchCarry::Notches{*wheelX, *wheelY};
    injector->withEpisode({}, [&] {
        if (injector->checkInputAllowed(motion(3)))
            injector->pointer().scroll(onDesktop, flag(message, "scrollAtCursor"), *dx, *dy, notches);
    });
}

void InputIntake::pointer(const nlohmann::json& message) {
    auto action = string(message, "action");
    if (!action) return;
    if (!host_.admitsLockScreenTag("pointer", message) || !host_.admitInput(pointerClass(*action, message))) return;
    // Called whether or not the flag below is set, because the call also applies the message's
    // trackpad settings.
    const bool workspaceTrackpad = host_.workspaceTrackpadInUse(message);
    if (flag(message, "workspaceTrackpad")) {
        const bool served = workspaceTrackpad && host_.usesTrackpadPoints(message) &&
                            (*action == "moveRelative" || *action == "down");
        if (!served) return;
    }
    auto* injector = host_.injector();
    if (!injector) return;
    const bool onDesktop = host_.drivesDesktopPointer(message);
    injector->withEpisode(host_.episodeOf(message), [&] { pointerAction(*action, message, onDesktop); });
}

void InputIntake::pointerAction(std::string_view action, const nlohmann::json& message, bool onDesktop) {
    // Dereferenced without a test: pointer() has already returned if there is no injector.
    DeviceInputInjector& injector = *host_.injector();
    if (action == "move") {
        auto x = number(message, "x");
        auto y = number(message, "y");
        if (x && y && injector.checkInputAllowed(motion(1))) injector.pointer().moveTo(*x, *y);
    } else if (action == "moveRelative") {
        auto dx = number(message, "dx");
        auto dy = number(message, "dy");
        // Relative moves with trackpad points always pan the workspace along.
        const bool autoPan = host_.usesTrackpadPoints(message) || flag(message, "autoPan");
        if (dx && dy && injector.checkInputAllowed(motion(1))) injector.pointer().moveBy(onDesktop, *dx, *dy, autoPan);
    } else if (action == "down") {
        auto button = pointerButton(message);
        // Where on the workspace picture the press is meant (a target mapper's business only): absolute
        // presses that name a point inside the picture.
        std::optional<NormalizedPoint> at;
        auto x = number(message, "x");
        auto y = number(message, "y");
        // The bounds are inclusive. A press at x = 1.2 still goes out, only without `at`, and so
        // does one from a device using trackpad points.
        if (x && y && *x >= 0 && *x <= 1 && *y >= 0 && *y <= 1 && !host_.usesTrackpadPoints(message))
            at = NormalizedPoint{*x, *y};
        if (button && injector.checkInputAllowed(pointerClass(action, message)))
            injector.pointer().pressButton(*button, onDesktop, at);
    } else if (action == "up") {
        auto button = pointerButton(message);
        // A release is tested against what is already held, not as new input the way a press is.
        if (button && injector.heldInputStillValid()) injector.pointer().releaseButton(*button);
    }
}

void InputIntake::pencil(const nlohmann::json& message) {
    if (!host_.canInjectInput()) return;
    auto phase = string(message, "phase");
    auto x = number(message, "x");
    auto y = number(message, "y");
    if (!phase || !x || !y) return;
    const double pressure = number(message, "pressure").value_or(0);
    const double azimuth = number(message, "azimuth").value_or(0);
    // Without an altitude the pen is taken as upright: the angle is in radians and π/2 is
    // perpendicular to the surface. Missing pressure and azimuth become 0.
    const double altitude = number(message, "altitude").value_or(std::numbers::pi / 2);
    if (auto* injector = host_.injector()) {
        injector->withEpisode({}, [&] {
            if (injector->checkInputAllowed(motion(3))) injector->pen().inject(*phase, *x, *y, pressure, azimuth, altitude);
        });
    }
    sampleLatency(message);
}

void InputIntake::proximity(const nlohmann::json& message) {
    if (!host_.canInjectInput()) return;
    const auto* entering = member(message, "entering");
    auto x = number(message, "x");
    auto y = number(message, "y");
    if (!entering || !entering->is_boolean() || !x || !y) return;
    if (auto* injector = host_.injector()) {
        injector->withEpisode({}, [&] {
            if (injector->checkInputAllowed(motion(3))) injector->pen().proximity(entering->get<bool>(), *x, *y);
        });
    }
}

void InputIntake::smartTouchProbe(const nlohmann::json& message) {
    const auto* id = member(message, "id");
    // Only integers are accepted as an id, so 7.0 is dropped without an answer. Past this point
    // every path reaches the answer below.
    if (!id || !id->is_number_integer()) return;
    const int64_t probe = id->get<int64_t>();
    std::optional<ScreenPoint> point;
    auto x = number(message, "x");
    auto y = number(message, "y");
    if (host_.canInjectInput() && x && y)
        if (auto* injector = host_.injector()) {
            // The probe injects nothing and skips withEpisode, so it takes the input lock itself.
            // The guard's scope ends before the host is called with the answer.
            std::lock_guard guard(injector->inputLock());
            point = injector->pointer().probePoint(*x, *y);
        }
    host_.answerSmartTouchProbe(probe, point);
}

void InputIntake::keyboard(const nlohmann::json& message) {
    auto action = string(message, "action");
    if (!action) return;
    // The lock-screen flow is asked first, so a message it takes never reaches the checks below,
    // which can let go of held keys.
    if (host_.takesLockScreenKeyboard(*action, message)) return;
    if (!host_.acceptsKeyboardInput()) return;
    // Read once, so that the same answer decides on admission before the injection and on the
    // keystroke note after it.
    const bool unlocked = host_.isHostUnlocked();
    if (!unlocked && !host_.admitInput(keyboardClass(*action, message))) return;
    if (auto* injector = host_.injector())
        injector->withEpisode(host_.episodeOf(message), [&] { keyboardAction(*action, message); });
    if (unlocked) host_.noteKeystroke();
}

void InputIntake::keyboardAction(std::string_view action, const nlohmann::json& message) {
    DeviceInputInjector& injector = *host_.injector();
    KeyboardInput& keys = injector.keyboard();
    if (action == "text") {
        auto text = string(message, "text");
        if (!text || !injector.checkInputAllowed(keyboardClass(action, message))) return;
        if (auto units = textUTF16Units(*text)) keys.typeText(*units);
        return;
    }
    if (action == "press" || action == "down" || action == "up") {
        const auto* value = member(message, "usage");
        auto usage = value ? keyCodeValue(*value) : std::nullopt;
        if (!usage) return;
        // Cannot be empty, since keyCodeValue returns only usages that linuxKeyCode knows.
        const uint32_t code = *linuxKeyCode(*usage);
        const ModifierSet modifiers = value ? modifierSetFromNames(message.value("modifiers", nlohmann::json())) : ModifierSet{};
        const bool exact = flag(message, "exactModifiers");
        if (action == "up") {
            if (injector.heldInputStillValid()) keys.keyUp(code, modifiers, exact);
        } else if (injector.checkInputAllowed(keyboardClass(action, message))) {
            if (action == "press") keys.pressKey(code, modifiers, exact);
            else keys.keyDown(code, modifiers, flag(message, "repeat"), exact);
        }
        return;
    }
    if (action == "modifierDown" || action == "modifierUp") {
        auto name = string(message, "modifier");
        if (!name) return;
        const bool down = action == "modifierDown";
        if (!injector.checkInputAllowed(keyboardClass(action, message))) return;
        if (auto modifier = enumFromRaw<ControlModifier>(*name)) keys.setModifier(*modifier, down);
        return;
    }
    // Asks the injector for no further permission, and goes to the injector as a whole rather than
    // only to its keyboard.
    if (action == "cancel") injector.releaseAll();
}

}  // namespace velkora
