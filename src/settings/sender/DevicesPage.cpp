/*
 * Turns what the controller reports into the rows of the Devices page, and decides whether that
 * page or one device's pushed page shows. devicesStackPage is the outer entry: it checks the
 * pushed device against the trust store, then either returns its detail page or falls back to
 * devicesPage, which stacks the sections. The row builders only append values, and the work
 * happens later in the closures they attach. Those closures hold the controller and the page state
 * by reference, so both must outlive the pages built here. Closures that edit the page state call
 * willChange() before the edit.
 */
#include "settings/sender/DevicesPage.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>
#include <variant>

#include "devices/controller/SenderController.h"
#include "settings/sender/DeviceDetailPage.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "settings/sender/SessionActions.h"

namespace velkora {

namespace {

SettingsRow devicesCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

// Returns the bare button; callers that need a tooltip, an accessible name, a disabled state or
// the destructive look set it on the returned row before they push it.
SettingsRow devicesButton(std::string title, std::function<void()> press) {
    return SettingsRow{.kind = SettingsRow::Kind::button, .title = std::move(title), .press = std::move(press)};
}

// Pushes the page of device `peerID` over the Devices page.
std::function<void()> openDevicePage(SenderController& controller, DevicesPageState& state, const std::string& peerID,
                                     const std::string& name) {
    // The id and name are captured by copy, because the list entries they come from are gone by
    // the time the button is pressed. Whether the device is paired is looked up at the press, not
    // at the build, and devicesStackPage later compares against that value to notice a pairing
    // that ended.
    return [&controller, &state, peerID, name] {
        controller.willChange();
        state.pushed = DevicesPageState::PushedDevice{peerID, name, deviceIsPaired(controller, peerID)};
    };
}

// A session's light by its status text: green while it streams, red once it failed or stopped, orange
// while it is on its way.
SettingsRow::Dot sessionDot(const std::string& status) {
    // Matches at position 0 only, so a status counts by how it begins: "Extending" followed by
    // more text is still green. These prefixes are tested before the search for "stopped", which
    // therefore matters only for a status that begins with none of them.
    for (const char* streaming : {"Extending", "Mirroring", "Showing", "Connected", "Video off"})
        if (status.rfind(streaming, 0) == 0) return SettingsRow::Dot::green;
    // "Failed" has to begin the status, while "stopped" may stand anywhere in it.
    if (status.rfind("Failed", 0) == 0 || status.find("stopped") != std::string::npos) return SettingsRow::Dot::red;
    return SettingsRow::Dot::orange;
}

// The rows of one live session: while it waits to be admitted, who waits for whom and Cancel; once
// admitted or failed, its status, bit rate and controls.
void addSessionRows(SenderController& controller, const std::shared_ptr<DeviceSession>& session, const std::string& title,
                    std::vector<SettingsRow>& rows, std::function<void()> openSettings) {
    // The Cancel closure below keeps only this weak reference, so a row still on screen does not
    // hold an ended session alive.
    std::weak_ptr<DeviceSession> weak = session;
    const auto& progress = session->invitationProgress;
    // Invitation progress takes precedence: while it is set, the waiting rows show whatever the
    // other two flags say. Without progress, a session that is neither admitted nor failed also
    // waits, and one that failed before it was admitted goes on to the status rows, where
    // Reconnect is offered.
    if (progress || !(session->invitationAdmitted || session->failed)) {
        // This wording stays when there is no progress yet or its kind is neither of the two named
        // below.
        std::string waiting = "Waiting for approval\u2026";
        if (progress && progress->kind == SessionInvitationProgress::Kind::waitingForReceiver)
            waiting = "Waiting for " + title + " to accept\u2026";
        else if (progress && progress->kind == SessionInvitationProgress::Kind::waitingForSender)
            waiting = "Waiting for your approval\u2026";
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = title, .value = waiting, .dot = SettingsRow::Dot::orange});
        // A press after the session is gone does nothing. Otherwise the pending invitation is
        // cancelled through the sender first and the session ended second; a session without a
        // sender is just ended.
        rows.push_back(devicesButton("Cancel", [&controller, weak] {
            auto live = weak.lock();
            if (!live) return;
            if (live->sender) live->sender->cancelSessionInvite();
            controller.endSessionExplicitly(live);
        }));
        // A waiting session gets no Reconnect, Pause, Disconnect or settings link; Cancel is its
        // one control, and openSettings goes unused.
        return;
    }
    // The text comes from statusLine() but the light is judged from the raw status, so rewording
    // what statusLine() returns leaves the colour alone, while rewording status can change it.
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = title, .value = session->statusLine(),
                               .dot = sessionDot(session->status)});
    // No rate row appears until there is a rate above zero. One decimal is kept, so 12.34 shows as
    // "12.3 Mbit/s".
    if (session->mbps > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", session->mbps);
        rows.push_back(devicesCaption(std::string(rate) + " Mbit/s"));
    }
    // The button is the same for a failed and a running session; only the explanation differs, and
    // it doubles as the accessible name.
    SettingsRow reconnect = devicesButton("Reconnect", reconnectAction(controller, session));
    reconnect.toolTip = session->failed ? "Start this connection over" : "Drop the connection and pair with the device again";
    reconnect.accessibleName = reconnect.toolTip;
    rows.push_back(std::move(reconnect));
    // Only the paused phase reads "Resume"; in every other phase the button says "Pause". The row
    // stays in place when neither is possible and is merely disabled, by the controller's own
    // test.
    SettingsRow pause = devicesButton(session->capturePhase == CaptureLifecyclePhase::paused ? "Resume" : "Pause",
                                      pauseOrResumeAction(session));
    pause.enabled = SenderController::canPauseOrResume(*session);
    rows.push_back(std::move(pause));
    // A device other than a computer, new enough to be told, shows controls of its own on its screen.
    if (session->deviceKind.value_or("") != "Mac" && session->receiverProtocolVersion >= 6) {
        // Both toggles go through receiverControlsAction, whose last argument tells them apart:
        // true for the tray, false for the keyboard button. Swapping it would make each toggle act
        // on the other's setting.
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::toggle, .title = "Show Control Tray",
                                   .on = session->receiverTrayEnabled, .toggled = receiverControlsAction(controller, session, true)});
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::toggle, .title = "Show Keyboard Button",
                                   .on = session->receiverKeyboardButtonEnabled,
                                   .toggled = receiverControlsAction(controller, session, false)});
    }
    rows.push_back(devicesButton("Disconnect", disconnectAction(controller, session)));
    // Empty when the page keeps no state or the display entry carries no peer id, as
    // activeDisplaySection passes nullptr then. The function is moved into the button, so it must
    // not be used after this block.
    if (openSettings) {
        SettingsRow link = devicesButton("Device Settings\u2026", std::move(openSettings));
        link.accessibleName = "Device Settings for " + title;
        rows.push_back(std::move(link));
    }
}

// Lists the displays in the controller's order and looks up each one's session by the entry's id.
// An entry whose session is not found adds no rows. `state` may be null, which only takes away the
// settings links.
SettingsSection activeDisplaySection(SenderController& controller, DevicesPageState* state) {
    SettingsSection section{.header = "Active Display"};
    const auto displays = controller.activeDisplays();
    if (displays.empty()) section.rows.push_back(devicesCaption("No active display"));
    for (const auto& entry : displays)
        if (auto session = controller.session(entry.id))
            addSessionRows(controller, session, entry.name, section.rows,
                           state && entry.peerID ? openDevicePage(controller, *state, *entry.peerID, entry.name) : nullptr);
    return section;
}

using KnownConnection = SenderController::KnownDeviceConnection;

// Words the state shown beside a paired device. The switch has no default, so a compiler that
// checks enum switches can point here when a state is added; knownDot needs the same addition.
std::string knownStatusText(const SenderController::KnownDeviceEntry& device) {
    const KnownConnection& c = device.connection;
    switch (c.state) {
        case KnownConnection::State::awaitingApproval: return "Waiting for approval\u2026";
        case KnownConnection::State::connected: return "Connected";
        // A failure shows the connection's own status text, which carries the reason if there is
        // one.
        case KnownConnection::State::failed: return c.status;
        // A resolved target is what makes an idle device "Nearby", and it is also what
        // addKnownDeviceRows requires before it offers Connect, so the text and the menu agree.
        case KnownConnection::State::idle: return device.resolvedTarget ? "Paired \u00b7 Nearby" : "Paired \u00b7 Offline";
        // The connection's status is appended as detail unless it is just "Starting…", which would
        // add nothing. An automatic attempt with status "Step two" reads "Connecting
        // automatically… Step two"; one that is starting reads "Connecting automatically…".
        case KnownConnection::State::connecting: {
            std::string text = c.automatic ? "Connecting automatically\u2026" : "Connecting\u2026";
            if (c.status != "Starting\u2026") text += " " + c.status;
            return text;
        }
    }
    return {};
}

// Works from the state alone, so a nearby and an offline idle device share the dimmed light and
// differ only in their text.
SettingsRow::Dot knownDot(KnownConnection::State state) {
    switch (state) {
        case KnownConnection::State::connected: return SettingsRow::Dot::green;
        case KnownConnection::State::failed: return SettingsRow::Dot::red;
        case KnownConnection::State::idle: return SettingsRow::Dot::dimmed;
        case KnownConnection::State::connecting:
        case KnownConnection::State::awaitingApproval: return SettingsRow::Dot::orange;
    }
    return SettingsRow::Dot::dimmed;
}

// Adds up to five rows for one device: its status, the gear, Connect, Cancel and Forget. `device`
// is an element of a list that ends with the build, so the closures copy the id, name and target
// out of it and keep no reference to it.
void addKnownDeviceRows(SenderController& controller, const SenderController::KnownDeviceEntry& device,
                        std::vector<SettingsRow>& rows, DevicesPageState* state) {
    const KnownConnection& c = device.connection;
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = device.name, .value = knownStatusText(device),
                               .dot = knownDot(c.state)});
    if (state) {
        // The title is only a symbol, so the accessible name has to say which device the button
        // belongs to.
        SettingsRow gear = devicesButton("\u2699", openDevicePage(controller, *state, device.id, device.name));
        gear.accessibleName = "Settings for " + device.name;
        gear.toolTip = "Device Settings";
        rows.push_back(std::move(gear));
    }
    const bool connecting = c.state == KnownConnection::State::connecting;
    // Connect needs an address to go to and a connection that is not already under way at the
    // user's wish. Failed and idle qualify, and so does an automatic attempt, which an explicit
    // one may replace. A device that is connected, awaiting approval or being connected explicitly
    // gets no menu.
    const bool offersConnect = device.resolvedTarget &&
                               (c.state == KnownConnection::State::failed || c.state == KnownConnection::State::idle ||
                                (connecting && c.automatic));
    if (offersConnect) {
        const bool now = connecting && c.automatic;
        SettingsRow connect{.kind = SettingsRow::Kind::menu, .title = now ? "Connect Now" : "Connect"};
        connect.accessibleName = now ? "Connect to " + device.name + " now, replacing the automatic attempt" : "Connect to " + device.name;
        // The order is tied to the handler below: index 0 is Mirror and any other index is taken
        // as Extend.
        connect.choices = {{"Connect with Mirror"}, {"Connect with Extend"}};
        // Pressing the row itself connects without naming a mode; picking an entry of its menu
        // goes through handleExplicitConnect with the chosen one.
        connect.press = [&controller, target = *device.resolvedTarget] { controller.connectExplicitly(target); };
        connect.chose = [&controller, target = *device.resolvedTarget](size_t picked) {
            controller.handleExplicitConnect(target, picked == 0 ? CaptureMode::mirror : CaptureMode::extend);
        };
        rows.push_back(std::move(connect));
    }
    if (connecting)
        rows.push_back(devicesButton("Cancel", [&controller, sessionID = c.sessionID.value_or(std::string())] {
            // The session is looked up by id at the press, so one that ended after the page was
            // built is simply not found and the press has no effect.
            if (auto session = controller.session(sessionID)) controller.endSessionExplicitly(session);
        }));
    SettingsRow forget = devicesButton("Forget\u2026", [&controller, id = device.id, name = device.name] {
        controller.requestForget(id, name);
    });
    forget.destructive = true;
    rows.push_back(std::move(forget));
}

// Shared by the offer and the question so both count alike: 1 gives "1 old entry", 3 gives "3 old
// entries".
std::string oldEntries(size_t n) { return std::to_string(n) + " old " + (n == 1 ? "entry" : "entries"); }

// When a pairing was made, in the user's locale.
std::string pairedText(std::chrono::system_clock::time_point paired) {
    const std::time_t at = std::chrono::system_clock::to_time_t(paired);
    std::tm local{};
    localtime_r(&at, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified,
    // so an empty string is returned instead of the buffer.
    return std::strftime(text, sizeof text, "%x %H:%M", &local) ? text : "";
}

// The offer to remove older pairings of devices paired again, and the question it asks first.
void addCleanupRows(SenderController& controller, DevicesPageState& state, std::vector<SettingsRow>& rows) {
    // Two lists are in play: this fresh one feeds the offer, and state.cleanupCandidates feeds the
    // question. Both can show at once, and pressing "Clean Up…" again replaces the held list with
    // the one its button was built with.
    auto candidates = controller.knownDeviceCleanupCandidates();
    if (!candidates.empty()) {
        rows.push_back(devicesCaption(oldEntries(candidates.size()) + " from earlier pairings of the same devices"));
        rows.push_back(devicesButton("Clean Up\u2026", [&controller, &state, candidates] {
            controller.willChange();
            state.cleanupCandidates = candidates;
        }));
    }
    // The held list doubles as the flag for the question: an empty one means nothing was asked.
    if (state.cleanupCandidates.empty()) return;
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Remove " + oldEntries(state.cleanupCandidates.size()) + "?"});
    // One line per pairing, with the date only when it is known, so entries with the same name can
    // be told apart.
    std::string message;
    for (const auto& entry : state.cleanupCandidates) {
        message += entry.name;
        if (entry.paired) message += " \u00b7 paired " + pairedText(*entry.paired);
        message += "\n";
    }
    message += "\nThe newest pairing of each device stays. A removed one has to pair again to connect.";
    rows.push_back(devicesCaption(message));
    SettingsRow remove{.kind = SettingsRow::Kind::button, .title = "Remove", .destructive = true};
    // Only this computer's own click removes anything; the question closes either way.
    remove.pressedFrom = [&controller, &state](InputOrigin origin) {
        // The ids are copied out before the list is cleared, since clearing it first would leave
        // nothing to pass on. The origin of the press goes along to cleanUpKnownDevices.
        std::vector<std::string> ids;
        for (const auto& entry : state.cleanupCandidates) ids.push_back(entry.id);
        controller.willChange();
        state.cleanupCandidates.clear();
        controller.cleanUpKnownDevices(ids, origin);
    };
    rows.push_back(std::move(remove));
    rows.push_back(devicesButton("Cancel", [&controller, &state] {
        controller.willChange();
        state.cleanupCandidates.clear();
    }));
}

// The toggle, any pairing message and the clean-up rows come before the devices, so a long list
// does not push them down. Without `state` the clean-up rows are left out and the device rows get
// no gear.
SettingsSection knownDevicesSection(SenderController& controller, const DevicePairingActions& pairing, DevicesPageState* state) {
    SettingsSection section{.header = "Known Devices"};
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::toggle,
                                       .title = "Automatically Allow Connections",
                                       .on = controller.settings().automaticallyAllowConnections,
                                       .toggled = [&controller](bool on) { controller.setAutomaticallyAllowConnections(on); }});
    section.rows.push_back(devicesCaption(
        "When a paired device asks to connect, start sharing without asking. Remote input always starts off."));
    // Two absences are handled: no callback at all, and a callback that has nothing to say.
    if (pairing.pairingMessage)
        if (auto message = pairing.pairingMessage()) section.rows.push_back(devicesCaption(*message));
    if (state) addCleanupRows(controller, *state, section.rows);
    const auto devices = controller.knownDevices();
    if (devices.empty()) section.rows.push_back(devicesCaption("No known devices"));
    for (const auto& device : devices) addKnownDeviceRows(controller, device, section.rows, state);
    return section;
}

// A short window in which a device outside the local network may pair with this computer.
SettingsSection pairOverRemoteSection(const DevicePairingActions& pairing) {
    SettingsSection section{.header = "Pair over Remote"};
    // Read once, so that the caption and the buttons describe the same moment. remoteStatus is
    // called without a check here; devicesPage adds this section only when it is set.
    const RemotePairing::Status status = pairing.remoteStatus();
    if (status == RemotePairing::Status::off) {
        section.rows.push_back(devicesCaption("Let a device on Tailscale or another reachable address pair with this computer, "
                                              "for about 3 minutes. Both devices must confirm the same code."));
        section.rows.push_back(devicesButton("Open Pair over Remote", pairing.openRemote));
        return section;
    }
    // Any status other than off and open is worded as a pairing in progress, and Turn Off is
    // offered in both cases.
    section.rows.push_back(devicesCaption(status == RemotePairing::Status::open
                                              ? "Pair over Remote is on. Enter this computer's Tailscale address on the other device."
                                              : "Pairing in progress\u2026"));
    section.rows.push_back(devicesButton("Turn Off", pairing.closeRemote));
    return section;
}

SettingsSection nearbySection(SenderController& controller, const DevicePairingActions& pairing) {
    SettingsSection section{.header = "Nearby"};
    // The note does not end the section: devices on a cable are found without network discovery,
    // so the rows below are still added.
    if (!controller.discoveryServiceRunning()) {
        SettingsRow note = devicesCaption("Devices on this network can't be found because the network discovery service "
                                          "(Avahi) isn't running on this computer. A device plugged in via USB still shows here.");
        note.warning = true;
        section.rows.push_back(std::move(note));
    }
    addNearbyDeviceRows(controller, pairing, section.rows);
    // The warning counts as a row, so this hint appears only when discovery runs and no device was
    // added. Telling the user that nothing was found would mislead while the search itself is not
    // working.
    if (section.rows.empty())
        section.rows.push_back(devicesCaption(
            "No devices found \u2014 plug one in via USB, or open the Velkora app on a device on this network."));
    return section;
}

}  // namespace

// Appends to the caller's rows and never clears them, so it can follow rows already there.
void addNearbyDeviceRows(SenderController& controller, const DevicePairingActions& pairing, std::vector<SettingsRow>& rows) {
    for (const auto& entry : controller.deviceEntries()) {
        // A device the controller can match to a peer id is left out here, which keeps it from
        // appearing both as known and as nearby.
        if (controller.peerID(entry)) continue;
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = entry.name, .value = entry.routeLabel(),
                                   .dot = SettingsRow::Dot::dimmed});
        // The cable wins when a device is reachable both ways, so it gets Connect and not Pair.
        // With neither target the device keeps its name row but has no button.
        const auto& target = entry.usbTarget ? entry.usbTarget : entry.wifiTarget;
        if (!target) continue;
        // A device seen on the local network alone pairs first; one on a cable connects, and pairs on its way.
        if (const auto* wifi = std::get_if<WifiTarget>(&*target)) {
            // The device's identity is in its TXT record, read a moment after the device is first seen:
            // until then there is nothing to pair with.
            if (pairing.pair && wifi->result.txt)
                rows.push_back(devicesButton("Pair", [pair = pairing.pair, result = wifi->result] { pair(result); }));
            // Skips Connect even when no Pair button was added: a device seen only on the network
            // waits for its record and is not offered a direct connection.
            continue;
        }
        rows.push_back(devicesButton("Connect", [&controller, to = *target] { controller.connectExplicitly(to); }));
    }
}

// Fixes the order of the sections. remoteStatus alone decides whether Pair over Remote is
// included, so whoever sets it should set openRemote and closeRemote as well.
SettingsPage devicesPage(SenderController& controller, const DevicePairingActions& pairing, DevicesPageState* state) {
    SettingsPage page{.title = "Devices"};
    page.sections.push_back(activeDisplaySection(controller, state));
    page.sections.push_back(knownDevicesSection(controller, pairing, state));
    if (pairing.remoteStatus) page.sections.push_back(pairOverRemoteSection(pairing));
    page.sections.push_back(nearbySection(controller, pairing));
    return page;
}

// Runs at each build and may change the state it is given: it drops a pushed page whose device
// lost its pairing and records the current pairing otherwise. A null `state` goes straight to the
// Devices page.
SettingsPage devicesStackPage(SenderController& controller, const DevicePairingActions& pairing, DevicesPageState* state,
                              ClipboardHub* clipboard) {
    if (state && state->pushed) {
        DevicesPageState::PushedDevice& shown = *state->pushed;
        const bool paired = deviceIsPaired(controller, shown.peerID);
        if (shown.paired && !paired) {
            // `shown` refers into the optional being reset and must not be touched after this;
            // control then falls through to the Devices page below.
            state->pushed.reset();
        } else {
            // Refreshing the flag makes the test above see a change and not just an absence. A
            // page opened for an unpaired device holds false and stays; once the device pairs, it
            // holds true, and forgetting the device then closes the page.
            shown.paired = paired;
            SettingsPage page = deviceDetailPage(controller, shown.peerID, shown.name, clipboard, state->mirrorSource);
            page.backTitle = "Devices";
            // Going back only clears the pushed device; the next build then returns the Devices
            // page.
            page.back = [&controller, state] {
                controller.willChange();
                state->pushed.reset();
            };
            return page;
        }
    }
    // The device's mirror-source picker is off screen with the Devices page.
    if (state && state->mirrorSource) state->mirrorSource->onPage(false);
    return devicesPage(controller, pairing, state);
}

}  // namespace velkora
