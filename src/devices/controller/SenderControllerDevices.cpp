// What the device rows' buttons do beyond a plain connect: a connect with a chosen mode, the rows the
// clean-up of old pairings offers, and the check that ends sessions whose receiver left the local network.
#include <algorithm>

#include "devices/consent/PeerPolicyStore.h"
#include "devices/controller/SenderController.h"
#include "devices/connect/UsbDeviceRoutes.h"
#include "foundation/Log.h"

namespace velkora {

void SenderController::handleExplicitConnect(const ConnectionTarget& target, CaptureMode mode) {
    const std::string key = sessionKey(target);
    auto candidate = session(key);
    if (!candidate) candidate = existingSession(target);
    if (candidate && !candidate->failed && !connect_.shouldKeepExistingSession(candidate)) {
        // The device is connected: the press only changes its mode.
        auto change = displayModes().requestMode(mode, candidate->id, checkUsablePhysicalDisplay());
        applyDisplayModeOutcome(outcomeOf(change, candidate->id), candidate);
        return;
    }
    if (canUseMode(mode)) {
        // The new session starts in the chosen mode, which becomes the device's own once its capture runs.
        const std::string identity = identityKey(target);
        std::optional<std::string> peer;
        if (identity.rfind("install:", 0) == 0) peer = identity.substr(8);
        displayModes().setSessionMode(mode, key, peer);
    }
    startExplicitSession(target, SessionRole::sender, false);
    devices_.retainLiveAssignments();
}

std::vector<KnownDeviceCleanup::Entry> SenderController::pairedDeviceRows() const {
    std::vector<KnownDeviceCleanup::Entry> rows;
    for (const auto& device : knownDevices())
        rows.push_back({device.id, device.name, std::nullopt,
                        device.activeSessionID.has_value() || device.resolvedTarget.has_value()});
    return rows;
}

void SenderController::watchWithdrawnReceivers() {
    for (const auto& s : devices_.sessions()) {
        // A remote session never has a result on the local network; its own recovery looks after it.
        const bool remote = s->target && (std::holds_alternative<RemoteTarget>(*s->target) ||
                                          std::holds_alternative<RemoteCallbackTarget>(*s->target));
        if (s->onUSB || remote || wifiResultFor(*s, connect_.discovered())) continue;
        std::weak_ptr<SenderController*> weakController = self_;
        std::weak_ptr<DeviceSession> weakSession = s;
        main_.schedule(kWithdrawnReceiverGrace, [weakController, weakSession] {
            auto controller = weakController.lock();
            auto record = weakSession.lock();
            if (!controller || !record) return;
            SenderController& c = **controller;
            if (!c.devices_.contains(record)) return;
            if (wifiResultFor(*record, c.connect_.discovered())) return;  // it came back
            if (record->sender) record->sender->endWhenReceiverGone();
        });
    }
}

}  // namespace velkora
