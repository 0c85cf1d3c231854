/*
 * Builds one device's settings page as a snapshot, with closures that carry the user's choices
 * back. The device's own controls are written into its live session and sent to it; mode, shape
 * and frame-rate cap go through the mode coordinator or the session's sender; what the device may
 * do is stored under its peer identifier, so it can be set while the device is offline. Closures
 * hold the session weakly, so a session control used after the session has gone does nothing. The
 * controller, and the clipboard hub when given, must outlive the page.
 */
#include "settings/sender/DeviceDetailPage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "clipboard/ClipboardHub.h"
#include "displays/modes/DisplayModeCoordinator.h"
#include "devices/controller/SenderController.h"
#include "sender/video/Codec.h"
#include "sender/video/FrameRatePolicy.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "settings/sender/SessionActions.h"
#include "shell/ConnectionPhase.h"

namespace velkora {

namespace {

SettingsRow caption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

SettingsRow valueRow(std::string title, std::string value) {
    return SettingsRow{.kind = SettingsRow::Kind::value, .title = std::move(title), .value = std::move(value)};
}

SettingsRow destructiveButton(std::string title, std::function<void()> press) {
    return SettingsRow{.kind = SettingsRow::Kind::button, .title = std::move(title), .destructive = true, .press = std::move(press)};
}

SettingsRow toggleRow(std::string title, bool on, std::function<void(bool)> toggled) {
    return SettingsRow{.kind = SettingsRow::Kind::toggle, .title = std::move(title), .on = on, .toggled = std::move(toggled)};
}

// A pop-up over `options` (title, value) showing `current`; a value among none of them shows no choice.
template <typename T, size_t N>
SettingsRow choiceRow(std::string title, const std::array<std::pair<const char*, T>, N>& options, const T& current,
                      std::function<void(T)> chose) {
    // The options are copied into the closure, since callers pass local arrays that are gone by
    // the time of a pick. `chose` is called without a test, so it must be set. A pick past the end
    // is ignored.
    SettingsRow row{.kind = SettingsRow::Kind::choice, .title = std::move(title)};
    for (size_t i = 0; i < N; ++i) {
        row.choices.push_back({options[i].first});
        if (options[i].second == current) row.chosen = i;
    }
    row.chose = [options, chose = std::move(chose)](size_t picked) {
        if (picked < N) chose(options[picked].second);
    };
    return row;
}

// The Status row's text: offline without an active display, else the display's phase.
std::string statusText(const std::optional<ActiveDisplayEntry>& entry) {
    if (!entry) return "Paired \u00b7 Offline";
    return entry->stateText();
}

// Copies the first entry that carries this peer; entries without a peer identifier can't match.
// When nothing is found the Status row reads offline, even if the device has a session.
std::optional<ActiveDisplayEntry> activeDisplayOf(const SenderController& controller, const std::string& peerID) {
    for (const auto& entry : controller.activeDisplays())
        if (entry.peerID && *entry.peerID == peerID) return entry;
    return std::nullopt;
}

// The device's sessions whose application handshake is authenticated, in list order.
std::vector<std::shared_ptr<DeviceSession>> authenticatedSessions(const SenderController& controller, const std::string& peerID) {
    // Shared pointers, so the sessions found stay alive while the caller works with them. A
    // session that names its device but isn't authenticated yet is left out, and the page then
    // treats the device as not live.
    std::vector<std::shared_ptr<DeviceSession>> found;
    for (const auto& session : controller.sessions())
        if (session->deviceID && *session->deviceID == peerID && session->authenticated) found.push_back(session);
    return found;
}

// --- The device's own controls, written into the live session at once and sent to the device.

// Sets one published value of the session (announced first), then sends the device `update`.
template <typename Apply>
void updateReceiver(SenderController& controller, const std::weak_ptr<DeviceSession>& weak, Apply apply,
                    const ReceiverUIPreferenceUpdate& update) {
    // A session that has ended drops the change altogether, without an announcement. Without a
    // sender the session still takes the new value, but nothing goes to the device.
    auto session = weak.lock();
    if (!session) return;
    controller.willChange();
    apply(*session);
    if (session->sender) session->sender->sendReceiverUIPreferences(update);
}

// The second text is what the session stores. deviceDetailPage compares it with "app" to decide
// whether the gesture commands are shown, so the two spellings must stay alike.
const std::array<std::pair<const char*, std::string>, 3> kGestureTargets{
    {{"Viewport", "viewport"}, {"App", "app"}, {"Disabled", "disabled"}}};

SettingsRow gestureTargetRow(SenderController& controller, const std::weak_ptr<DeviceSession>& weak, std::string title,
                             const std::string& current, bool pinch) {
    // `pinch` picks the field twice, once in the update, which takes an enum, and once in the
    // session, which keeps the text. Both picks must follow the same flag, or the page would show
    // one gesture while the device changes the other.
    return choiceRow<std::string>(std::move(title), kGestureTargets, current, [&controller, weak, pinch](std::string value) {
        ReceiverUIPreferenceUpdate update;
        (pinch ? update.pinchTarget : update.rotateTarget) = enumFromRaw<ReceiverGestureTarget>(value);
        updateReceiver(controller, weak, [&](DeviceSession& s) { (pinch ? s.receiverPinchTarget : s.receiverRotateTarget) = value; },
                       update);
    });
}

// `field` and `key` must name the same preference: one is where the session keeps it, the other
// where the update carries it. The compiler accepts any pair of such members, so a mismatch would
// show up only as a switch that changes something else on the device.
SettingsRow receiverToggle(SenderController& controller, const std::weak_ptr<DeviceSession>& weak, std::string title, bool on,
                           bool DeviceSession::*field, std::optional<bool> ReceiverUIPreferenceUpdate::*key) {
    return toggleRow(std::move(title), on, [&controller, weak, field, key](bool value) {
        ReceiverUIPreferenceUpdate update;
        update.*key = value;
        updateReceiver(controller, weak, [&](DeviceSession& s) { s.*field = value; }, update);
    });
}

// The sensitivity slider works in hundredths.
constexpr int kSensitivityScale = 100;

SettingsSection receiverControlsSection(SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    // The rows keep a weak pointer, so a page left open doesn't keep an ended session in memory.
    std::weak_ptr<DeviceSession> weak = session;
    SettingsSection section{.header = "Receiver Controls"};
    const std::array<std::pair<const char*, std::string>, 2> modes{{{"Direct", "direct"}, {"Trackpad", "trackpad"}}};
    section.rows.push_back(choiceRow<std::string>("Input Mode", modes, session->receiverInputMode, [&controller, weak](std::string mode) {
        ReceiverUIPreferenceUpdate update;
        update.inputMode = enumFromRaw<PointerInputMode>(mode);
        updateReceiver(controller, weak, [&](DeviceSession& s) { s.receiverInputMode = mode; }, update);
    }));
    // The slider belongs to trackpad mode alone and is decided when the page is built, so it comes
    // or goes with the next build after a mode is picked. The stored sensitivity is untouched by
    // the mode.
    if (session->receiverInputMode == "trackpad") {
        SettingsRow slider{.kind = SettingsRow::Kind::slider, .accessibleName = "Trackpad Sensitivity"};
        // Positions 50 to 200 are sensitivities 0.5 to 2.0, in steps of 0.01.
        slider.range = {50, 200, 1};
        // Rounded rather than cut off, because the product can fall just short of a whole number:
        // 1.15 * 100 gives 114.99999999999999, which lround takes to 115 and a plain cast would
        // take to 114.
        slider.number = int(std::lround(session->receiverTrackpadSensitivity * kSensitivityScale));
        slider.moved = [&controller, weak](int position) {
            // The cast makes this a floating-point division: position 125 gives 1.25, where whole
            // numbers would give 1.
            const double sensitivity = double(position) / kSensitivityScale;
            ReceiverUIPreferenceUpdate update;
            update.trackpadSensitivity = sensitivity;
            updateReceiver(controller, weak, [&](DeviceSession& s) { s.receiverTrackpadSensitivity = sensitivity; }, update);
        };
        section.rows.push_back(std::move(slider));
        char text[48];
        // One decimal is coarser than the slider's steps: 1.37 reads 1.4. The text is fixed when
        // the page is built and doesn't follow the slider by itself.
        std::snprintf(text, sizeof text, "Sensitivity: %.1f\u00d7", session->receiverTrackpadSensitivity);
        section.rows.push_back(caption(text));
    }
    section.rows.push_back(receiverToggle(controller, weak, "Haptics", session->receiverHapticsEnabled,
                                          &DeviceSession::receiverHapticsEnabled, &ReceiverUIPreferenceUpdate::hapticsEnabled));
    section.rows.push_back(receiverToggle(controller, weak, "Avoid Notch", session->receiverAvoidNotch,
                                          &DeviceSession::receiverAvoidNotch, &ReceiverUIPreferenceUpdate::avoidNotch));
    section.rows.push_back(gestureTargetRow(controller, weak, "Pinch Gesture", session->receiverPinchTarget, true));
    section.rows.push_back(gestureTargetRow(controller, weak, "Rotate Gesture", session->receiverRotateTarget, false));
    section.rows.push_back(receiverToggle(controller, weak, "Snap Rotation", session->receiverSnapRotation,
                                          &DeviceSession::receiverSnapRotation, &ReceiverUIPreferenceUpdate::snapRotation));
    return section;
}

// Ties each command to its field in AppGestureCommands, so that one loop can build the rows for
// the four of them. The order here is the order on the page.
constexpr std::array<std::pair<AppGestureCommandKind, KeyboardShortcut AppGestureCommands::*>, 4> kCommandKinds{{
    {AppGestureCommandKind::zoomIn, &AppGestureCommands::zoomIn},
    {AppGestureCommandKind::zoomOut, &AppGestureCommands::zoomOut},
    {AppGestureCommandKind::rotateLeft, &AppGestureCommands::rotateLeft},
    {AppGestureCommandKind::rotateRight, &AppGestureCommands::rotateRight},
}};

// Replaces one command of the session's set and sends the device all four.
void changeCommand(SenderController& controller, const std::weak_ptr<DeviceSession>& weak, KeyboardShortcut AppGestureCommands::*kind,
                   const std::function<void(KeyboardShortcut&)>& change) {
    auto session = weak.lock();
    if (!session) return;
    // Starts from the set the session holds now, not from the one the page was built with, so an
    // earlier change to another command is kept. The change is made on a copy, because
    // updateReceiver has to announce it before the session's own set is touched.
    AppGestureCommands commands = session->receiverAppGestureCommands;
    change(commands.*kind);
    ReceiverUIPreferenceUpdate update;
    update.appGestureCommands = commands;
    updateReceiver(controller, weak, [&](DeviceSession& s) { s.receiverAppGestureCommands = commands; }, update);
}

SettingsSection appGestureCommandsSection(SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<DeviceSession> weak = session;
    SettingsSection section{.header = "App Gesture Commands"};
    SettingsRow experimental = caption("Experimental");
    experimental.warning = true;
    section.rows.push_back(std::move(experimental));
    section.rows.push_back(caption("Some apps use different shortcuts for zooming and rotating. Customize the commands sent "
                                   "to this device when App mode is selected."));
    // The key rows' closures refer to this list instead of copying it, so the list keyChoices
    // hands out must live longer than the page.
    const auto& keys = KeyboardShortcut::keyChoices();
    for (const auto& command : kCommandKinds) {
        const AppGestureCommandKind kind = command.first;
        // A pointer to the member, not to the shortcut itself: a closure applies it to whichever
        // set the session holds when the change is made, while `shortcut` below serves only to
        // fill the rows.
        KeyboardShortcut AppGestureCommands::*const member = command.second;
        const KeyboardShortcut& shortcut = session->receiverAppGestureCommands.*member;
        const std::string kindTitle(title(kind));
        section.rows.push_back(valueRow(kindTitle, shortcut.displayText()));
        for (ControlModifier modifier : {ControlModifier::command, ControlModifier::option, ControlModifier::control, ControlModifier::shift}) {
            SettingsRow toggle = toggleRow(std::string(symbol(modifier)), shortcut.modifiers.modifiers.contains(modifier),
                                           [&controller, weak, member, modifier](bool on) {
                                               // This inner lambda may capture by reference, since
                                               // changeCommand calls it before returning. The outer
                                               // one is kept by the row and therefore copies the
                                               // modifier, the member pointer and the weak session.
                                               changeCommand(controller, weak, member, [&](KeyboardShortcut& s) {
                                                   if (on)
                                                       s.modifiers.modifiers.insert(modifier);
                                                   else
                                                       s.modifiers.modifiers.erase(modifier);
                                               });
                                           });
            // The title is a bare symbol that comes back under every command, so the accessible
            // name adds the command and the modifier's raw value to tell the switches apart.
            toggle.accessibleName = kindTitle + " " + std::string(rawValue(modifier));
            section.rows.push_back(std::move(toggle));
        }
        SettingsRow key{.kind = SettingsRow::Kind::choice, .title = "Key", .accessibleName = kindTitle + " Key"};
        for (size_t i = 0; i < keys.size(); ++i) {
            key.choices.push_back({keys[i].first});
            // A shortcut whose key is not in the list marks no choice; its usage stays as it is
            // until a key is picked.
            if (keys[i].second == shortcut.usage) key.chosen = i;
        }
        key.chose = [&controller, weak, member, &keys](size_t picked) {
            if (picked >= keys.size()) return;
            changeCommand(controller, weak, member, [&](KeyboardShortcut& s) { s.usage = keys[picked].second; });
        };
        section.rows.push_back(std::move(key));
    }
    return section;
}

SettingsSection audioSection(const std::shared_ptr<DeviceSession>& session, const std::optional<ActiveDisplayEntry>& entry) {
    SettingsSection section{.header = "Audio & Sync"};
    // Also "Off" when the device has no active display, since the audio state is read from that
    // entry and not from the session.
    section.rows.push_back(valueRow("Audio", entry && entry->audioActive ? "On" : "Off"));
    const int64_t offset = session->receiverAVSyncOffsetMs;
    // to_string writes a minus by itself, so a sign is added from zero up only: 40 reads "+40 ms",
    // 0 reads "+0 ms" and -25 reads "-25 ms".
    section.rows.push_back(valueRow("A/V Sync", (offset >= 0 ? "+" : "") + std::to_string(offset) + " ms"));
    section.rows.push_back(caption("A/V Sync is set on the receiver \u2014 this computer can only display it."));
    return section;
}

SettingsSection functionTraySection(SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<DeviceSession> weak = session;
    SettingsSection section{.header = "Function Tray"};
    section.rows.push_back(receiverToggle(controller, weak, "Function Tray", session->receiverFunctionTrayEnabled,
                                          &DeviceSession::receiverFunctionTrayEnabled, &ReceiverUIPreferenceUpdate::functionTrayEnabled));
    // The keyboard button and the control tray go to the device together.
    section.rows.push_back(toggleRow("Keyboard Button", session->receiverKeyboardButtonEnabled,
                                     receiverControlsAction(controller, session, false)));
    // The last argument tells the shared action which of the two was switched: true for the
    // control tray, false for the keyboard button above.
    section.rows.push_back(toggleRow("Control Tray", session->receiverTrayEnabled, receiverControlsAction(controller, session, true)));
    section.rows.push_back(caption("Tray item layout is configured on the device."));
    return section;
}

// --- How the device's stream is shown: its display mode, the shape of its Extend display and its
// frame-rate cap.

// The Mode picker's values; the computer default means the device has no mode of its own.
enum class DeviceModeChoice { hostDefault, extend, mirror, window };

// Hands a coordinator answer for the live session to the controller, which switches the session or
// shows the refusal on it.
void applyModeChange(SenderController& controller, const std::weak_ptr<DeviceSession>& weak,
                     const std::function<DisplayModeChange(DisplayModeCoordinator&, const std::string&)>& change) {
    // `change` runs before this returns, so the lambdas passed in may capture their caller's
    // locals by reference. The locked pointer keeps the session alive from the coordinator's
    // answer until the outcome has been applied to it.
    auto session = weak.lock();
    if (!session) return;
    const DisplayModeChange answer = change(controller.displayModes(), session->id);
    controller.applyDisplayModeOutcome(controller.outcomeOf(answer, session->id), session);
}

SettingsSection displayModeSection(SenderController& controller, const std::shared_ptr<DeviceSession>& session,
                                   MirrorDisplayPicker* mirrorSource) {
    std::weak_ptr<DeviceSession> weak = session;
    SettingsSection section{.header = "Display Mode"};
    const auto stored = controller.displayChoice(*session);
    // No stored choice and a stored choice without a mode read the same: the device follows the
    // computer's default.
    const std::optional<CaptureMode> own = stored ? stored->mode : std::nullopt;
    const DeviceModeChoice current = !own                            ? DeviceModeChoice::hostDefault
                                     : *own == CaptureMode::extend ? DeviceModeChoice::extend
                                     : *own == CaptureMode::mirror ? DeviceModeChoice::mirror
                                                                   : DeviceModeChoice::window;
    // The first title names the computer's current mode, so the user sees what the default means
    // now. Extend carries the computer's video setting beside its title, and Mirror whether a
    // usable physical display was found as the page was built.
    std::vector<std::pair<SettingsRow::Choice, DeviceModeChoice>> options{
        {{"Computer Default (" + localizedTitle(controller.settings().mode) + ")"}, DeviceModeChoice::hostDefault},
        {{"Extend", controller.settings().videoEnabled}, DeviceModeChoice::extend},
        {{"Mirror", controller.checkUsablePhysicalDisplay()}, DeviceModeChoice::mirror},
    };
    // Window mode is kept here for a device that chose it, never newly made.
    if (current == DeviceModeChoice::window) options.push_back({{"Windows"}, DeviceModeChoice::window});
    SettingsRow mode{.kind = SettingsRow::Kind::choice, .title = "Mode"};
    // Grows in step with the row's choices and turns a picked index back into a mode. The closure
    // takes a copy, because the list has three entries or, with the window option, four.
    std::vector<DeviceModeChoice> values;
    for (const auto& [choice, value] : options) {
        // The number of choices so far is the index the next one gets, so this has to come before
        // the push_back.
        if (value == current) mode.chosen = mode.choices.size();
        mode.choices.push_back(choice);
        values.push_back(value);
    }
    mode.chose = [&controller, weak, values](size_t picked) {
        if (picked >= values.size()) return;
        const DeviceModeChoice choice = values[picked];
        // The computer default is not a capture mode, so it can't go through requestMode and has a
        // call of its own.
        if (choice == DeviceModeChoice::hostDefault)
            return applyModeChange(controller, weak, [](DisplayModeCoordinator& modes, const std::string& id) {
                return modes.useHostDefaultMode(id);
            });
        const CaptureMode wanted = choice == DeviceModeChoice::extend   ? CaptureMode::extend
                                   : choice == DeviceModeChoice::mirror ? CaptureMode::mirror
                                                                        : CaptureMode::window;
        applyModeChange(controller, weak, [&controller, wanted](DisplayModeCoordinator& modes, const std::string& id) {
            // Asked again at the pick, as a display may have been connected or removed since the
            // page was built.
            return modes.requestMode(wanted, id, controller.checkUsablePhysicalDisplay());
        });
    };
    section.rows.push_back(std::move(mode));
    // The device's own mirror source, only while it mirrors.
    const bool mirroring = session->displayAssignment.mode == CaptureMode::mirror;
    // The picker is told on each build, with false as well, so it learns when its rows have left
    // the page. deviceDetailPage tells it when there is no live session and this section isn't
    // built.
    if (mirrorSource) mirrorSource->onPage(mirroring);
    if (mirrorSource && mirroring) {
        // Passes the device's own source, empty if it has none, and the computer's mirror display.
        // A pick goes through applyModeChange like a mode does, so a refusal reaches the session
        // in the same way.
        auto rows = mirrorSource->deviceRows(stored ? stored->mirrorSource : std::nullopt, controller.settings().mirrorDisplayUUID,
                                             [&controller, weak](std::optional<MirrorSourcePreference> preference) {
                                                 applyModeChange(controller, weak, [&](DisplayModeCoordinator& modes, const std::string& id) {
                                                     return modes.selectMirrorDisplay(preference, id);
                                                 });
                                             });
        for (auto& row : rows) section.rows.push_back(std::move(row));
    }
    section.rows.push_back(valueRow("Currently", displayModeSourceText(session->displayAssignment)));
    if (session->displayModeNotice) {
        SettingsRow notice = caption(*session->displayModeNotice);
        notice.warning = true;
        section.rows.push_back(std::move(notice));
    }
    section.footer = "Only affects this device. Changing it restarts this device's stream; other connected devices keep running.";
    return section;
}

// The order here is the order offered. Picks are looked up in the row's own copy of the array, so
// entries can be moved without touching the code that applies them.
constexpr std::array<ExtendDisplayShape, 9> kShapes{ExtendDisplayShape::automatic, ExtendDisplayShape::r16x10, ExtendDisplayShape::r16x9,
                                                    ExtendDisplayShape::r3x2,      ExtendDisplayShape::r4x3,   ExtendDisplayShape::r5x4,
                                                    ExtendDisplayShape::r21x9,     ExtendDisplayShape::r32x9,  ExtendDisplayShape::r1x1};
constexpr std::array<ExtendDesktopSize, 3> kDesktopSizes{ExtendDesktopSize::standard, ExtendDesktopSize::larger, ExtendDesktopSize::largest};

// A pop-up over `values`, each titled by its label, showing `current`; a pick hands the session's sender
// the preference in force with that one field replaced.
template <typename T, size_t N>
SettingsRow shapeChoiceRow(std::string title, const std::array<T, N>& values, T current, T ExtendDisplayShapePreference::*field,
                           const std::weak_ptr<DeviceSession>& weak) {
    SettingsRow row{.kind = SettingsRow::Kind::choice, .title = std::move(title)};
    for (size_t i = 0; i < N; ++i) {
        row.choices.push_back({label(values[i])});
        if (values[i] == current) row.chosen = i;
    }
    row.chose = [values, field, weak](size_t picked) {
        auto session = weak.lock();
        // Unlike updateReceiver, this writes nothing into the session itself: the sender applies
        // the preference, so a session without one leaves the pick without effect.
        if (picked >= N || !session || !session->sender) return;
        // Read from the session at the pick, not when the page was built, so a scaling picked
        // after a shape doesn't bring the older shape back.
        ExtendDisplayShapePreference next = session->extendShapePreference;
        next.*field = values[picked];
        session->sender->applyExtendShapePreference(next);
    };
    return row;
}

SettingsSection extendShapeSection(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<DeviceSession> weak = session;
    const ExtendDisplayShapePreference& shape = session->extendShapePreference;
    SettingsSection section{.header = "Extend Shape"};
    section.rows.push_back(shapeChoiceRow("Extend Display", kShapes, shape.shape, &ExtendDisplayShapePreference::shape, weak));
    // The switch is offered for the automatic shape alone. Under a fixed ratio it is absent, but
    // its value stays in the preference, because a shape pick replaces nothing but the shape.
    if (shape.shape == ExtendDisplayShape::automatic)
        section.rows.push_back(toggleRow("Use Full Display", shape.useFullDisplay, [weak](bool on) {
            auto session = weak.lock();
            if (!session || !session->sender) return;
            ExtendDisplayShapePreference next = session->extendShapePreference;
            next.useFullDisplay = on;
            session->sender->applyExtendShapePreference(next);
        }));
    section.rows.push_back(shapeChoiceRow("Display Scaling", kDesktopSizes, shape.desktopSize, &ExtendDisplayShapePreference::desktopSize, weak));
    section.footer = "Only affects this device. Takes effect immediately while Extend is active. Display Scaling makes text and "
                     "controls larger; this computer's display settings can't change this display's resolution, so Velkora "
                     "manages it.";
    return section;
}

// The rate the picker shows for a stored cap: the cap when offered, else the largest offered rate below
// it, else the smallest offered; the cap itself when nothing is offered.
int shownMaxFPS(int stored, const std::vector<int>& rates) {
    // Counts on rates in ascending order, since the loop keeps the last one below the cap. With
    // 30, 60 and 120 offered, a stored 100 shows 60, and a stored 24 shows 30, the first. The
    // stored cap itself is not changed by what is shown.
    if (rates.empty() || std::find(rates.begin(), rates.end(), stored) != rates.end()) return stored;
    int shown = rates.front();
    for (int rate : rates)
        if (rate < stored) shown = rate;
    return shown;
}

// The footer for a known stream size whose highest offered rate is `limit` (a rate a display runs at, never
// the encoder's computed bound itself): the plain maximum, or the profile's rate and the limit when the
// profile asks for more than the limit allows.
std::string maxFPSFooter(const std::optional<std::string>& profile, int limit) {
    // An unset or unknown profile leaves this at 0 and takes the plain sentence. With a limit of
    // 60, Performance reads "Performance requests 120 FPS. Limited to 60 FPS at this display
    // size.", while Efficiency asks for no more than 60 and shows the plain maximum.
    int requested = 0;
    std::string name;
    if (profile == "efficiency") requested = 60, name = "Efficiency";
    else if (profile == "performance") requested = 120, name = "Performance";
    else if (profile == "custom") requested = 120, name = "Custom";
    if (requested == 0 || limit >= requested) return "Maximum for this display size: " + std::to_string(limit) + " FPS.";
    return name + " requests " + std::to_string(requested) + " FPS. Limited to " + std::to_string(limit) + " FPS at this display size.";
}

SettingsSection maxFPSSection(const SenderController& controller, const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<DeviceSession> weak = session;
    const ReceiverMaxFPSPreference preference = session->maxFPSPreference;
    SettingsSection section{.header = "Maximum FPS"};
    section.rows.push_back(toggleRow("Enforce Maximum FPS", preference.enabled, [weak](bool on) {
        auto session = weak.lock();
        // Sends the session's present cap along with the switch, so turning enforcement off and on
        // keeps the chosen rate. The picker below does the reverse and sends the present switch
        // with a new rate.
        if (session && session->sender) session->sender->applyMaxFPSPreference(on, session->maxFPSPreference.maxFPS);
    }));
    // Until both sides are at least 1 there is no size to work out a limit from. The rates are
    // then bounded by 120, and the footer explains hidden values in general terms instead of
    // naming a maximum.
    const bool sizeKnown = session->videoWidth >= 1 && session->videoHeight >= 1;
    const int limit = sizeKnown ? h264SafeFrameRate(session->videoWidth, session->videoHeight) : 120;
    std::optional<int> refresh;
    // Clamped while still 64 bits wide, because a reported number too large for an int would come
    // out of the cast as a different one. A device that reported nothing leaves `refresh` empty,
    // which is not the same as 0.
    if (session->receiverMaxFPS) refresh = int(std::clamp<int64_t>(*session->receiverMaxFPS, 0, 1000));
    const std::vector<int> rates = maxFPSTiers(refresh, limit);
    // Without enforcement there is no rate to pick, so the row is left out. The rates are worked
    // out before this test because the footer needs them either way.
    if (preference.enabled) {
        const int shown = shownMaxFPS(preference.maxFPS, rates);
        SettingsRow picker{.kind = SettingsRow::Kind::choice, .title = "Maximum FPS"};
        for (size_t i = 0; i < rates.size(); ++i) {
            picker.choices.push_back({std::to_string(rates[i])});
            if (rates[i] == shown) picker.chosen = i;
        }
        // Copies the list, so a picked index means the rate that was drawn there even if the
        // stream's size has changed since.
        picker.chose = [weak, rates](size_t picked) {
            auto session = weak.lock();
            if (picked < rates.size() && session && session->sender)
                session->sender->applyMaxFPSPreference(session->maxFPSPreference.enabled, rates[picked]);
        };
        section.rows.push_back(std::move(picker));
    }
    // The last rate is taken as the highest, by the same ascending order that shownMaxFPS relies
    // on.
    section.footer = sizeKnown ? maxFPSFooter(controller.storedStreamingProfileText(), rates.empty() ? limit : rates.back())
                               : "Only affects this device. Unavailable values (above this device's own refresh rate, or above "
                                 "what the current display size can safely encode) are hidden.";
    return section;
}

// --- What the device may do to this computer.

std::string joinedFooter(const std::vector<std::string>& texts) {
    std::string footer;
    // The line break goes in front of a text once something precedes it, so two texts get one
    // break between them and a single text gets none.
    for (const auto& text : texts) footer += (footer.empty() ? "" : "\n") + text;
    return footer;
}

SettingsSection inputAuthorizationSection(SenderController& controller, const std::string& peerID, bool controlActive) {
    SettingsSection section{.header = "Input Authorization"};
    const auto sessions = authenticatedSessions(controller, peerID);
    // One granted session is enough to show control as allowed, since a device can have several
    // authenticated sessions at once.
    const bool granted = std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s->sessionInputGranted; });
    section.rows.push_back(valueRow("Current Session", granted ? "Control allowed" : "Off"));
    if (granted)
        // Every authenticated session of the device gives its control back, looked up again at the press,
        // and the owner's grant for the session ends with it.
        section.rows.push_back(destructiveButton("Revoke Control", [&controller, peerID] { controller.revokeSessionControl(peerID); }));
    const PeerInputRequestPolicy policy = controller.storedPeerInputPolicy(peerID);
    const std::array<std::pair<const char*, PeerInputRequestPolicy>, 3> policies{{{"Ask", PeerInputRequestPolicy::ask},
                                                                                  {"Always Allow Requests", PeerInputRequestPolicy::alwaysAllow},
                                                                                  {"Never Allow Requests", PeerInputRequestPolicy::neverAllow}}};
    SettingsRow requests = choiceRow<PeerInputRequestPolicy>("Input Requests", policies, policy, [&controller, peerID](PeerInputRequestPolicy chosen) {
        controller.setPeerInputPolicy(chosen, peerID);
    });
    // A device that controls this computer could work this page too, so the row is locked under
    // control unless the policy is already the widest. Ask and Never Allow can't be changed then;
    // Always Allow can still be lowered.
    requests.enabled = !(controlActive && policy != PeerInputRequestPolicy::alwaysAllow);
    section.rows.push_back(std::move(requests));
    const bool never = policy == PeerInputRequestPolicy::neverAllow;
    const bool lockScreen = controller.storedPeerLockScreenControl(peerID);
    // Never Allow shows the switch as off without touching the stored value, which appears again
    // once the policy is changed.
    SettingsRow lock = toggleRow("Allow Lock Screen Control", !never && lockScreen,
                                 [&controller, peerID](bool on) { controller.setLockScreenControl(on, peerID); });
    lock.identifier = "deviceLockScreenControl";
    // Under control the switch can be turned off but not on. With lock screen control stored as
    // on, the second part is !(true && false) and the row works; stored as off, it is !(true &&
    // true) and the row is locked. Never Allow locks it in either case.
    lock.enabled = !never && !(controlActive && !lockScreen);
    section.rows.push_back(std::move(lock));
    section.footer = joinedFooter(
        {controlActive ? "Can't promote to Always Allow Requests or turn Lock Screen Control back on while a device currently "
                         "controls this computer. Never bypasses the Allow Input master switch on the Input page."
                       : "This is a request policy, not a live toggle: even Always Allow Requests still requires the device to "
                         "explicitly ask each session, and never bypasses the Allow Input master switch on the Input page.",
         "Lock Screen Control: a device you trust with control can also show this computer's own lock screen while it's locked, "
         "so you can type your password there and it unlocks. On with Always Allow Requests; with Ask, only if control was "
         "allowed before the computer locked; never with Never Allow or with Allow Input off. Turn it off to keep this device to "
         "the unlocked desktop. Only typing, Return, Delete and clicks reach the lock screen. Keys go straight to the lock screen: "
         "Velkora doesn't check, log or keep your password."});
    return section;
}

SettingsSection displayArrangementSection(SenderController& controller, const std::string& peerID, bool controlActive) {
    SettingsSection section{.header = "Display Arrangement"};
    const bool always = controller.arrangementAlwaysAllowed(peerID);
    SettingsRow row{.kind = SettingsRow::Kind::choice, .title = "Display Arrangement"};
    row.choices = {{"Ask Every Time"}, {"Always Allow Display Arrangement for This Paired Device"}};
    row.chosen = always ? 1 : 0;
    // Under control a standing permission can be withdrawn but not given: the row stays open only
    // if Always Allow is already chosen.
    row.enabled = !controlActive || always;
    // Allowing is taken only from this computer's own pointer: a device that controls it could otherwise
    // let its own arrangements through.
    row.choseFrom = [&controller, peerID](size_t picked, InputOrigin origin) {
        if (picked < 2) controller.setAlwaysAllowArrangement(picked == 1, peerID, origin);
    };
    section.rows.push_back(std::move(row));
    return section;
}

constexpr std::array<std::pair<FilesCapability, const char*>, 5> kCapabilityTitles{{
    {FilesCapability::browse, "Browse and Preview"},
    {FilesCapability::download, "Save to Device and Share"},
    {FilesCapability::upload, "Upload and New Folders"},
    {FilesCapability::modify, "Rename, Move, Copy, Compress"},
    {FilesCapability::remove, "Move to Trash"},
}};

SettingsSection filesSection(SenderController& controller, const std::string& peerID, const std::shared_ptr<DeviceSession>& live,
                             bool controlActive) {
    SettingsSection section{.header = "Files"};
    const FilesDevicePolicy policy = controller.storedPeerFilesPolicy(peerID);
    // Each control stores the policy read for this page with its own field changed.
    auto storeWith = [&controller, peerID, policy](auto change) {
        // The captured policy is const in here, so the change is made on a copy and the whole
        // policy is stored. A page must be built again after a change, or its next control would
        // start from the earlier values.
        FilesDevicePolicy changed = policy;
        change(changed);
        controller.setPeerFilesPolicy(changed, peerID);
    };
    const std::array<std::pair<const char*, FilesAccess>, 3> accesses{
        {{"Ask Every Session", FilesAccess::ask}, {"Always Allow", FilesAccess::always}, {"Block", FilesAccess::block}}};
    SettingsRow access = choiceRow<FilesAccess>("Access", accesses, policy.access, [storeWith](FilesAccess chosen) {
        storeWith([chosen](FilesDevicePolicy& p) { p.access = chosen; });
    });
    access.accessibleName = "Files Access";
    section.rows.push_back(std::move(access));
    // Scope, capabilities and hidden files are offered for standing access alone. Under Ask or
    // Block their rows are absent, while their values stay in the stored policy.
    if (policy.access == FilesAccess::always) {
        const std::array<std::pair<const char*, FilesScope>, 2> scopes{
            {{"Approved Folders", FilesScope::selectedFolders}, {"All Accessible Files", FilesScope::allAccessible}}};
        section.rows.push_back(choiceRow<FilesScope>("Reaches", scopes, policy.scope, [storeWith](FilesScope chosen) {
            storeWith([chosen](FilesDevicePolicy& p) { p.scope = chosen; });
        }));
        for (const auto& titled : kCapabilityTitles) {
            const FilesCapability capability = titled.first;
            const char* capabilityTitle = titled.second;
            const bool on = policy.capabilities.contains(capability);
            SettingsRow toggle = toggleRow(capabilityTitle, on, [storeWith, capability](bool value) {
                // The test for browsing runs after either change. Switching Browse off therefore
                // empties the whole set, and switching Download on while Browse is missing leaves
                // the set empty.
                storeWith([&](FilesDevicePolicy& p) {
                    if (value)
                        p.capabilities.insert(capability);
                    else
                        p.capabilities.erase(capability);
                    // Nothing else works without browsing.
                    if (!p.capabilities.contains(FilesCapability::browse)) p.capabilities.clear();
                });
            });
            // Under control a capability that is on can be taken away, but one that is off can't
            // be added. The hidden files switch below keeps the same rule.
            toggle.enabled = !(controlActive && !on);
            section.rows.push_back(std::move(toggle));
        }
        SettingsRow hidden = toggleRow("Show Hidden Files", policy.showHidden, [storeWith](bool value) {
            storeWith([value](FilesDevicePolicy& p) { p.showHidden = value; });
        });
        hidden.enabled = !(controlActive && !policy.showHidden);
        section.rows.push_back(std::move(hidden));
    }
    // Needs a live session to revoke from. With Always Allow the button is there for any such
    // session; otherwise it appears only if this session holds a grant.
    if (live && (policy.access == FilesAccess::always || controller.sessionHoldsFilesGrant(live->id)))
        section.rows.push_back(destructiveButton("Revoke Files Access Now", [&controller, peerID] { controller.revokeSessionFilesAccess(peerID); }));
    std::vector<std::string> footer;
    if (controlActive) footer.push_back("Files access can't be widened while a device controls this computer. Narrowing and Revoke always work.");
    footer.push_back(policy.access == FilesAccess::always && policy.scope == FilesScope::allAccessible
                         ? "All Accessible Files: the home folder and connected drives, only where this computer lets Velkora "
                           "read. Never ~/.config, ~/.local, ~/.ssh, other users' files or protected locations."
                         : "Approved folders are chosen in Settings \u25b8 Displays. Replaced and deleted items go to the Trash. "
                           "Files access never gives control of this computer, and control never gives Files access.");
    section.footer = joinedFooter(footer);
    return section;
}

SettingsSection clipboardSection(SenderController& controller, ClipboardHub* hub, const std::string& peerID, bool controlActive) {
    SettingsSection section{.header = "Clipboard"};
    // Without a hub the section is still drawn, with the default policy, and its controls change
    // nothing.
    const ClipboardDevicePolicy policy = hub ? hub->loadDevicePolicy(peerID) : ClipboardDevicePolicy{};
    // The hub announces its own changes; the controller's announcement redraws a page without it too.
    auto store = [&controller, hub, peerID](ClipboardDevicePolicy changed) {
        if (!hub) return;
        hub->setDevicePolicy(changed, peerID);
        controller.willChange();
    };
    const std::array<std::pair<const char*, ClipboardAccess>, 3> accesses{
        {{"Ask Every Session", ClipboardAccess::ask}, {"Always Allow", ClipboardAccess::always}, {"Block", ClipboardAccess::block}}};
    SettingsRow access = choiceRow<ClipboardAccess>("Access", accesses, policy.access, [store, policy](ClipboardAccess chosen) {
        // Access and direction are stored as a pair, so each control sends its own new value
        // together with the other as this page read it.
        store({chosen, policy.direction});
    });
    access.accessibleName = "Clipboard Access";
    section.rows.push_back(std::move(access));
    const std::array<std::pair<const char*, ClipDirection>, 3> directions{
        {{"Both Ways", ClipDirection::both}, {"Computer to Device Only", ClipDirection::toDevice}, {"Device to Computer Only", ClipDirection::toHost}}};
    SettingsRow direction = choiceRow<ClipDirection>("Direction", directions, policy.direction, [store, policy](ClipDirection chosen) {
        store({policy.access, chosen});
    });
    // With access blocked there is no direction to choose. The row still shows the stored one, and
    // it is passed on unchanged when access is opened again.
    direction.enabled = policy.access != ClipboardAccess::block;
    section.rows.push_back(std::move(direction));
    // Offered whatever the policy says and whether or not the device is connected, since it goes
    // by the peer and not by a session.
    section.rows.push_back(destructiveButton("Revoke Clipboard Access Now", [hub, peerID] {
        if (hub) hub->revokeDevice(peerID);
    }));
    std::vector<std::string> footer;
    if (controlActive) footer.push_back("Clipboard access can't be widened while a device controls this computer. Narrowing and Revoke always work.");
    footer.push_back("Works only while Unified Clipboard is on in Settings \u25b8 Clipboard and the device turned it on too. "
                     "Clipboard access never gives control of this computer or access to its files.");
    section.footer = joinedFooter(footer);
    return section;
}

// The transport this computer reaches the device with, and what the live connection uses now.
SettingsSection networkSection(SenderController& controller, const std::string& peerID, const std::shared_ptr<DeviceSession>& live) {
    SettingsSection section{.header = "Network"};
    const NetworkTransportPreference stored = controller.storedTransportPreference(peerID);
    const bool quic = controller.peerTakesQUIC(peerID);
    std::vector<std::pair<std::string, NetworkTransportPreference>> options{{"Auto", NetworkTransportPreference::automatic}};
    // A stored QUIC choice stays in the list even for a device not known to take it, or the row
    // would have nothing to mark. TCP therefore sits at index 1 or 2, which is why a pick goes
    // through the captured list and not through fixed numbers.
    if (quic || stored == NetworkTransportPreference::quic) options.emplace_back("QUIC", NetworkTransportPreference::quic);
    options.emplace_back("TCP", NetworkTransportPreference::tcp);
    SettingsRow transport{.kind = SettingsRow::Kind::choice, .title = "Network Transport"};
    for (size_t i = 0; i < options.size(); ++i) {
        transport.choices.push_back({options[i].first});
        if (options[i].second == stored) transport.chosen = i;
    }
    transport.chose = [&controller, peerID, options](size_t picked) {
        if (picked < options.size()) controller.setTransportPreference(options[picked].second, peerID);
    };
    section.rows.push_back(std::move(transport));
    if (live)
        if (const auto route = live->connectionRouteLabel()) {
            std::string now = *route;
            // The protocol goes in front of the route when it is known, and anything but QUIC
            // reads as TCP. A session without a route label gets no row at all.
            if (live->networkProtocol) now = (*live->networkProtocol == NetworkTransportProtocol::quic ? "QUIC \u00b7 " : "TCP \u00b7 ") + now;
            section.rows.push_back(valueRow("Currently", now));
        }
    section.footer = quic ? "Auto uses QUIC when this device supports it and uses TCP if QUIC can't reach it. Both use the same pairing "
                            "and encryption. USB is unaffected."
                          : "QUIC isn't available for this device yet, so Auto uses TCP. It becomes available after a connection with a "
                            "Velkora version that supports it.";
    return section;
}

SettingsSection connectionsSection(SenderController& controller, const std::string& peerID) {
    SettingsSection section{.header = "Connections"};
    // The absent value is an option of its own here: a peer without a stored policy compares equal
    // to the first entry and shows Default, and picking Default hands the controller nullopt.
    const std::array<std::pair<const char*, std::optional<IncomingSessionPeerPolicy>>, 3> policies{
        {{"Default", std::nullopt}, {"Always Allow", IncomingSessionPeerPolicy::alwaysAllow}, {"Block", IncomingSessionPeerPolicy::blocked}}};
    section.rows.push_back(choiceRow<std::optional<IncomingSessionPeerPolicy>>(
        "Connection Requests", policies, controller.storedIncomingSessionPolicy(peerID),
        [&controller, peerID](std::optional<IncomingSessionPeerPolicy> chosen) { controller.setIncomingSessionPolicy(chosen, peerID); }));
    section.footer = "Default follows Automatically Allow Connections on the Devices page. Blocking keeps the device paired. "
                     "Neither choice allows input.";
    return section;
}

}  // namespace

std::shared_ptr<DeviceSession> deviceLiveSession(const SenderController& controller, const std::string& peerID) {
    // A device can have more than one authenticated session; the page shows and controls the first
    // in the controller's order. Null means the sections that need a live session are left out.
    auto sessions = authenticatedSessions(controller, peerID);
    return sessions.empty() ? nullptr : sessions.front();
}

bool deviceIsPaired(const SenderController& controller, const std::string& peerID) {
    // Kept in a local so that begin and end come from the same container, whether knownDevices
    // returns a reference or a fresh copy.
    const auto devices = controller.knownDevices();
    return std::any_of(devices.begin(), devices.end(), [&](const auto& device) { return device.id == peerID; });
}

SettingsPage deviceDetailPage(SenderController& controller, const std::string& peerID, const std::string& name, ClipboardHub* clipboard,
                              MirrorDisplayPicker* mirrorSource) {
    SettingsPage page{.title = name};
    const bool paired = deviceIsPaired(controller, peerID);
    // Holding the shared pointer keeps the session alive while the sections read it, even if the
    // controller lets go of it meanwhile. The closures made from it hold it weakly again.
    const std::shared_ptr<DeviceSession> live = deviceLiveSession(controller, peerID);
    const std::optional<ActiveDisplayEntry> entry = activeDisplayOf(controller, peerID);
    // Read once, so the sections agree on whether their widening controls are locked.
    const bool controlActive = controller.isInputControlActive();

    page.sections.push_back(SettingsSection{.header = "Overview", .rows = {valueRow("Status", statusText(entry))}});
    // displayModeSection tells the picker for a live session; without one it isn't built, so the
    // picker has to hear here that its rows are gone.
    if (!live && mirrorSource) mirrorSource->onPage(false);
    if (live) {
        page.sections.push_back(displayModeSection(controller, live, mirrorSource));
        page.sections.push_back(extendShapeSection(live));
        page.sections.push_back(maxFPSSection(controller, live));
    }
    // A live session is not enough for these sections: until the device has reported its
    // preferences, the caption takes their place, although the display sections above are already
    // shown.
    if (live && live->receiverPreferencesReported) {
        page.sections.push_back(receiverControlsSection(controller, live));
        // One gesture sent to the app is enough for the command set to matter; with both on the
        // viewport or disabled, the section is left out and the stored commands stay as they are.
        if (live->receiverPinchTarget == "app" || live->receiverRotateTarget == "app")
            page.sections.push_back(appGestureCommandsSection(controller, live));
        page.sections.push_back(audioSection(live, entry));
        page.sections.push_back(functionTraySection(controller, live));
    } else {
        page.sections.push_back(SettingsSection{.rows = {caption("No compatible device connected.")}});
    }
    // From here on the sections go by peer identifier and are shown for an offline device too;
    // `live` adds no more than the revoke button for files and the present connection.
    page.sections.push_back(inputAuthorizationSection(controller, peerID, controlActive));
    // The one section that depends on pairing: the permission is a standing one for a paired
    // device, so a device that is connected without being paired gets no row for it.
    if (paired) page.sections.push_back(displayArrangementSection(controller, peerID, controlActive));
    page.sections.push_back(filesSection(controller, peerID, live, controlActive));
    page.sections.push_back(clipboardSection(controller, clipboard, peerID, controlActive));
    page.sections.push_back(networkSection(controller, peerID, live));
    page.sections.push_back(connectionsSection(controller, peerID));
    // The closure copies the identifier and the name, because the parameters are references that
    // may be gone when the button is pressed. It hands the controller a request and removes
    // nothing here itself.
    page.sections.push_back(SettingsSection{.rows = {destructiveButton("Forget Device\u2026", [&controller, peerID, name] {
                                                controller.requestForget(peerID, name);
                                            })}});
    return page;
}

}  // namespace velkora
