#pragma once
// The sender's Devices page: the devices that use this computer now, each with its session's controls;
// the paired devices with their connection state and the ways to connect, cancel or forget them; Pair
// over Remote; and the devices nearby that can still be paired or connected. Every value is read afresh from the controller
// and the pairing paths at each build; every control calls them, and the outcome comes back as a new page.
// Forgetting asks the owner first, in the controller's own alert.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/connect/ConnectionTarget.h"
#include "devices/paired/KnownDeviceCleanup.h"
#include "devices/paired/RemotePairing.h"
#include "settings/SettingsPage.h"

namespace velkora {

class ClipboardHub;
class MirrorDisplayPicker;
class SenderController;

// What the page asks of the pairing paths beyond the controller; each left out is left off the page.
struct DevicePairingActions {
    // The Pair button of a device found nearby; returns at once.
    std::function<void(const BrowseResult&)> pair;
    // The latest word of the pairing paths ("Starting pairing…", "Paired with <name>", a failure), if any.
    std::function<std::optional<std::string>()> pairingMessage;
    // Pair over Remote: how its window stands now, and opening it or turning it off; without them the
    // page has no Pair over Remote section.
    std::function<RemotePairing::Status()> remoteStatus;
    std::function<void()> openRemote;
    std::function<void()> closeRemote;
};

// What the Devices page keeps between its builds.
struct DevicesPageState {
    // The older pairings the clean-up question lists, held from "Clean Up…" until the owner answers so
    // that the question shows the list it asked about; empty while no question is shown.
    std::vector<KnownDeviceCleanup::Entry> cleanupCandidates;
    // The page of one device pushed over the Devices page; none while the Devices page itself shows.
    struct PushedDevice {
        std::string peerID;
        std::string name;
        bool paired = false;  // as of the page's last build: a device no longer paired takes its page away
    };
    std::optional<PushedDevice> pushed;
    // The pushed page's picker of the device's own mirror source; none: the page offers none.
    MirrorDisplayPicker* mirrorSource = nullptr;
};

// `state`: none: the page offers no clean-up of older pairings and opens no device's page.
SettingsPage devicesPage(SenderController& controller, const DevicePairingActions& pairing, DevicesPageState* state = nullptr);

// What the Devices page's stack shows: the pushed device page while there is one, else the Devices page.
// The device page goes by itself once the device stops being paired (forgotten here or elsewhere); a page
// opened for a device that was not paired stays until it is closed. `clipboard`: the hub the device page's
// Clipboard section works with.
SettingsPage devicesStackPage(SenderController& controller, const DevicePairingActions& pairing, DevicesPageState* state,
                              ClipboardHub* clipboard);

// The devices found nearby that are not paired, each with its route and Pair (on the local network) or
// Connect (on a cable); nothing when there are none.
void addNearbyDeviceRows(SenderController& controller, const DevicePairingActions& pairing, std::vector<SettingsRow>& rows);

}  // namespace velkora
