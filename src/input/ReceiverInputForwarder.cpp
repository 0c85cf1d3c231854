/*
 * Turns local input events into ordered command lists and derives the control status from the
 * connection, grant, focus and pause. Presses pass only while forwarding() holds, and they are
 * recorded as held. Releases are checked against those records instead, so a press that was passed
 * on gets its release even after forwarding has stopped. releaseAll turns the records into
 * releases and clears them, while forgetHeld clears them without commands. The text functions at
 * the top map a status to what the indicator shows.
 */
#include "input/ReceiverInputForwarder.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <utility>

#include "input/HIDKeyUsage.h"

namespace velkora {

using namespace receiverinput;

// Inactive reads as allowed because the grant stands and only the window's focus is missing.
std::optional<std::string> title(ReceiverControlStatus status) {
    switch (status) {
        case ReceiverControlStatus::unavailable: return std::nullopt;
        case ReceiverControlStatus::viewOnly: return "View Only";
        case ReceiverControlStatus::requesting: return "Requesting Control…";
        case ReceiverControlStatus::declined: return "Control Declined";
        case ReceiverControlStatus::requestsDisabled: return "Control Not Available";
        case ReceiverControlStatus::inactive: return "Control Allowed";
        case ReceiverControlStatus::paused: return "Paused";
        case ReceiverControlStatus::controlling: return "Controlling";
    }
    return std::nullopt;
}

// The controller shows this on a status change, so a status without text also clears the hint
// before it. Declined must keep its text: toggleControl dereferences it and appends the seconds
// left.
std::optional<std::string> hintText(ReceiverControlStatus status) {
    switch (status) {
        case ReceiverControlStatus::declined: return "The other computer didn't allow control.";
        case ReceiverControlStatus::requestsDisabled: return "The other computer doesn't accept control requests from this computer.";
        case ReceiverControlStatus::paused: return "Control paused. Click the picture to resume.";
        case ReceiverControlStatus::controlling:
            return std::string("This computer's keyboard and mouse now control the other computer. Press ") +
                   kPauseShortcutKeys + " to pause.";
        default: return std::nullopt;
    }
}

// The grouping must match ReceiverInputController::toggleControl, which asks for control or
// releases it for the same statuses. A status without a label does nothing there.
std::optional<std::string> buttonTitle(ReceiverControlStatus status) {
    switch (status) {
        case ReceiverControlStatus::viewOnly:
        case ReceiverControlStatus::declined: return "Request Control";
        case ReceiverControlStatus::requesting:
        case ReceiverControlStatus::inactive:
        case ReceiverControlStatus::paused:
        case ReceiverControlStatus::controlling: return "Release";
        default: return std::nullopt;
    }
}

std::optional<PicturePoint> ReceiverInputForwarder::normalizedPoint(double x, double y, ViewSize view, ViewSize video) {
    // Sizes of zero or less would lead to a division by zero below.
    if (view.width <= 0 || view.height <= 0 || video.width <= 0 || video.height <= 0) return std::nullopt;
    // The picture is fitted into the view and centred, with bars on two sides. A 1600x900 video in
    // an 800x600 view has scale 0.5, is 800x450 and starts at minY 75. Point (200, 300) gives nx
    // 0.25 and ny (75 + 450 - 300) / 450 = 0.5. Point (200, 570) lies in the upper bar: ny is
    // -0.1, clamped to 0, with inside false.
    const double scale = std::min(view.height / video.height, view.width / video.width);
    const double width = video.width * scale, height = video.height * scale;
    const double minX = (view.width - width) * 0.5, minY = (view.height - height) * 0.5;
    const double nx = (x - minX) / width, ny = (minY + height - y) / height;
    const bool inside = nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1;
    return PicturePoint{std::clamp(nx, 0.0, 1.0), std::clamp(ny, 0.0, 1.0), inside};
}

std::optional<double> ReceiverInputForwarder::scrollScale(ViewSize view, ViewSize video) {
    if (view.width <= 0 || view.height <= 0 || video.width <= 0 || video.height <= 0) return std::nullopt;
    const double scale = std::min(view.height / video.height, view.width / video.width);
    // This is 1 / scale: the 1600x900 video in an 800x600 view gives 2 stream pixels per view
    // point.
    return video.width / (video.width * scale);
}

// The gate for new input. Releases must not depend on it, or input held when focus, grant or pause
// changes would stay down on the sender.
bool ReceiverInputForwarder::forwarding() const {
    return connected && inputSupported && grant == SessionInputWireState::allowed && windowIsKey && !paused;
}

ReceiverControlStatus ReceiverInputForwarder::status() const {
    if (!connected || !inputSupported) return ReceiverControlStatus::unavailable;
    switch (grant) {
        case SessionInputWireState::off: return ReceiverControlStatus::viewOnly;
        case SessionInputWireState::requesting: return ReceiverControlStatus::requesting;
        case SessionInputWireState::allowed:
            // The pause is tested before the focus, so a paused window that loses focus still
            // reads as paused.
            if (paused) return ReceiverControlStatus::paused;
            return windowIsKey ? ReceiverControlStatus::controlling : ReceiverControlStatus::inactive;
        case SessionInputWireState::notAllowed: return ReceiverControlStatus::declined;
        case SessionInputWireState::requestsDisabled: return ReceiverControlStatus::requestsDisabled;
    }
    return ReceiverControlStatus::unavailable;
}

ReceiverInputCommands ReceiverInputForwarder::pointerMoved(bool inside, double x, double y) {
    if (!forwarding()) return {};
    // Outside the picture only a drag goes on, with its point clamped to the edge.
    if (!inside && !heldButton) return {};
    // Repeated positions are dropped. After forgetHeld lastMove is empty and equals no point, so
    // the next move is sent even if the pointer hasn't moved.
    if (lastMove == std::make_pair(x, y)) return {};
    lastMove = std::make_pair(x, y);
    return {PointerMove{x, y}};
}

ReceiverInputCommands ReceiverInputForwarder::pointerDown(PointerButton button, int clickCount, const PicturePoint& point) {
    if (!point.inside) return {};
    // Must come before the forwarding() check, which is false while paused and would block the
    // resume. The click isn't recorded in heldButton, so its up yields nothing either.
    if (paused) {
        // The click that resumes is not forwarded.
        if (connected && grant == SessionInputWireState::allowed && windowIsKey) paused = false;
        return {};
    }
    // One button is held at a time: with left down, a right press is ignored, and pointerUp
    // ignores the matching right release.
    if (!forwarding() || heldButton) return {};
    const int count = std::max(clickCount, 1);
    // The count is kept so that the up carries the same one as its down.
    heldButton = std::make_pair(button, count);
    lastMove = std::make_pair(point.x, point.y);
    // The move goes first, so the press lands at this point even if no move was forwarded before
    // it.
    return {PointerMove{point.x, point.y}, PointerDown{button, count}};
}

ReceiverInputCommands ReceiverInputForwarder::pointerUp(PointerButton button, const std::optional<PicturePoint>& point) {
    if (!heldButton || heldButton->first != button) return {};
    const int count = heldButton->second;
    heldButton.reset();
    ReceiverInputCommands commands;
    // The last position goes out before the up, so a drag ends where the button was let go.
    if (forwarding() && point && lastMove != std::make_pair(point->x, point->y)) {
        lastMove = std::make_pair(point->x, point->y);
        commands.push_back(PointerMove{point->x, point->y});
    }
    // The up goes out whenever its down did, even when forwarding stopped since.
    commands.push_back(PointerUp{button, count});
    return commands;
}

ReceiverInputCommands ReceiverInputForwarder::scrolled(double deltaX, double deltaY, bool precise, double scale, bool inside) {
    if (!forwarding() || !inside) return {};
    // The pixel amounts and the notches are worked out separately. At scale 2, one step of a
    // notched wheel gives 1 * 10 * 2 = 20 pixels and 1 notch; a precise scroll of 60 gives 120
    // pixels and 60 / 120 = 0.5 notch.
    const double multiplier = precise ? 1.0 : 10.0;
    const double dx = deltaX * multiplier, dy = deltaY * multiplier;
    if (dx == 0 && dy == 0) return {};
    // A notched wheel's deltas are notches already; pixel deltas make a notch every 120.
    const double notch = precise ? kPixelsPerWheelNotch : 1.0;
    return {Scroll{dx * scale, dy * scale, deltaX / notch, deltaY / notch}};
}

ReceiverInputCommands ReceiverInputForwarder::gesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) {
    switch (phase) {
        case NativeAppGesturePhase::ended:
        case NativeAppGesturePhase::cancelled:
            // An end passes without forwarding(), but only for a gesture whose start was sent.
            // After releaseAll has cancelled it the record is gone, so the real end isn't sent a
            // second time.
            if (activeGestures.erase(kind) == 0) return {};
            return {Gesture{kind, phase, delta}};
        case NativeAppGesturePhase::changed:
            // A gesture that began while nothing was forwarded stays unsent to its end, even if
            // forwarding starts midway.
            if (!forwarding() || !activeGestures.count(kind)) return {};
            return {Gesture{kind, phase, delta}};
        case NativeAppGesturePhase::began:
            if (!forwarding() || !activeGestures.insert(kind).second) return {};
            return {Gesture{kind, phase, delta}};
    }
    return {};
}

std::optional<ReceiverInputCommands> ReceiverInputForwarder::keyDown(uint32_t keyCode, bool isRepeat,
                                                                     const std::set<ControlModifier>& modifiers, bool capsLock) {
    // Tested before forwarding(), which is false while paused, so that pressing the shortcut again
    // is still consumed. Without a grant there is nothing to pause and the key stays on this
    // computer.
    if (keyCode == KEY_ESC && modifiers == std::set<ControlModifier>{ControlModifier::control, ControlModifier::option}) {
        if (grant != SessionInputWireState::allowed || !connected) return std::nullopt;
        if (paused) return ReceiverInputCommands{};
        paused = true;
        // The shortcut's own Control and Alt may already have gone out as held modifiers, and they
        // are released here with the rest.
        return releaseAll();
    }
    if (!forwarding()) return std::nullopt;
    const auto usage = usageOfLinuxKey(keyCode);
    // A key the other computer has no usage for is swallowed.
    if (!usage) return ReceiverInputCommands{};
    // The names come from heldModifiers, not from the `modifiers` argument, so a modifier change
    // has to reach modifiersChanged before the key it applies to.
    auto names = modifierNames(capsLock);
    if (isRepeat) {
        // A repeat counts only for a key whose first press was sent. One held down since before
        // forwarding began is swallowed.
        if (!heldKeys.count(*usage)) return ReceiverInputCommands{};
        return ReceiverInputCommands{KeyDown{*usage, std::move(names), true}};
    }
    if (heldKeys.count(*usage)) return ReceiverInputCommands{};
    // Stored before `names` is moved from; keyUp and releaseAll send the release with these same
    // modifiers.
    heldKeys[*usage] = names;
    return ReceiverInputCommands{KeyDown{*usage, std::move(names), false}};
}

std::optional<ReceiverInputCommands> ReceiverInputForwarder::keyUp(uint32_t keyCode) {
    const auto usage = usageOfLinuxKey(keyCode);
    if (usage) {
        // A held key is released whether or not input is still forwarded.
        auto held = heldKeys.find(*usage);
        if (held != heldKeys.end()) {
            ReceiverInputCommands commands{KeyUp{*usage, held->second}};
            heldKeys.erase(held);
            return commands;
        }
    }
    // An up without a recorded press is consumed while forwarding, as its down was. Otherwise it
    // goes to this computer, as does the Esc up after the pause shortcut.
    if (!forwarding()) return std::nullopt;
    return ReceiverInputCommands{};
}

std::vector<std::string> ReceiverInputForwarder::modifierNames(bool capsLock) const {
    std::vector<std::string> names;
    for (ControlModifier modifier : heldModifiers) names.emplace_back(rawValue(modifier));
    if (capsLock) names.emplace_back("capsLock");
    return names;
}

ReceiverInputCommands ReceiverInputForwarder::modifiersChanged(const std::set<ControlModifier>& modifiers) {
    ReceiverInputCommands commands;
    // Ups come first and need no forwarding. The loop runs over all cases rather than over
    // heldModifiers, since erasing the current element would invalidate an iterator into that set.
    // Going from Control to Alt gives the up of Control, then the down of Alt.
    for (ControlModifier modifier : allCases<ControlModifier>()) {
        if (heldModifiers.count(modifier) && !modifiers.count(modifier)) {
            heldModifiers.erase(modifier);
            commands.push_back(ModifierUp{modifier});
        }
    }
    // Modifiers pressed while nothing is forwarded aren't recorded, so the next change after
    // forwarding starts sends their downs if they are still pressed.
    if (!forwarding()) return commands;
    for (ControlModifier modifier : allCases<ControlModifier>()) {
        if (modifiers.count(modifier) && heldModifiers.insert(modifier).second) commands.push_back(ModifierDown{modifier});
    }
    return commands;
}

ReceiverInputCommands ReceiverInputForwarder::setGrant(SessionInputWireState state) {
    const SessionInputWireState previous = std::exchange(grant, state);
    if (state != SessionInputWireState::allowed) return releaseAll();
    // Only a new grant ends a pause; hearing allowed again while it already stands leaves the
    // local pause alone.
    if (previous != SessionInputWireState::allowed) paused = false;
    return {};
}

// The grant doesn't change here; the status moves on only when setGrant brings the sender's
// answer.
ReceiverInputCommands ReceiverInputForwarder::requestControl() const {
    if (connected && inputSupported && (grant == SessionInputWireState::off || grant == SessionInputWireState::notAllowed))
        return {RequestControl{true}};
    return {};
}

ReceiverInputCommands ReceiverInputForwarder::releaseControl() {
    if (!connected || !inputSupported ||
        (grant != SessionInputWireState::requesting && grant != SessionInputWireState::allowed))
        return {};
    // The releases go ahead of the message that gives up control, so the sender gets them while
    // the grant still stands. From requesting, the same message withdraws the request.
    ReceiverInputCommands commands = releaseAll();
    paused = false;
    commands.push_back(RequestControl{false});
    return commands;
}

ReceiverInputCommands ReceiverInputForwarder::releaseAll() {
    ReceiverInputCommands commands;
    // With nothing held no command is made, not even CancelAll, so repeated calls send nothing
    // more. Without a connection the list is empty too, but the records are still cleared.
    if (connected && (!heldKeys.empty() || heldButton || !heldModifiers.empty() || !activeGestures.empty())) {
        for (NativeAppGestureKind kind : allCases<NativeAppGestureKind>())
            if (activeGestures.count(kind)) commands.push_back(Gesture{kind, NativeAppGesturePhase::cancelled, 0});
        if (heldButton) commands.push_back(PointerUp{heldButton->first, heldButton->second});
        // Keys go up before modifiers, so a held Control+C loses the C first and never leaves a
        // plain C down. CancelAll closes the list.
        for (const auto& [usage, names] : heldKeys) commands.push_back(KeyUp{usage, names});
        for (ControlModifier modifier : heldModifiers) commands.push_back(ModifierUp{modifier});
        commands.push_back(CancelAll{});
    }
    // Must follow the loops above, which read the records it clears.
    forgetHeld();
    return commands;
}

// Connection, grant, focus and pause stay as they are. A key still physically down has its repeats
// swallowed from here on, and its up gives no KeyUp.
void ReceiverInputForwarder::forgetHeld() {
    heldKeys.clear();
    heldModifiers.clear();
    heldButton.reset();
    activeGestures.clear();
    lastMove.reset();
}

}  // namespace velkora
