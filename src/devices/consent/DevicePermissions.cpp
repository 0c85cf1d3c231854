/*
 * Applies the owner's choices about a device's files and display arrangements to the user defaults
 * and, where needed, to its live sessions. Requests that widen access pass their checks before
 * anything is stored.
 */
#include "devices/consent/DevicePermissions.h"

#include "devices/sessions/SenderDevices.h"
#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "foundation/Log.h"

namespace velkora {

bool DevicePermissions::setPeerFilesPolicy(const FilesDevicePolicy& policy, const std::string& peerID) {
    const bool controlling = devices_.isInputControlActive();
    // Compares the stored policy with the new one, so during control an equal or narrower policy
    // is still stored.
    if (controlling && FilesDevicePolicy::isWidenedBy(FilesDevicePolicy::load(defaults_, peerID), policy)) {
        // The page reads the stored policy again, so the refused choice snaps back.
        owner_.willChange();
        return false;
    }
    FilesDevicePolicy::store(defaults_, peerID, policy);
    owner_.willChange();
    return true;
}

void DevicePermissions::revokeSessionFilesAccess(const std::string& peerID) {
    for (const auto& session : devices_.sessions()) {
        // A device can have several live sessions, so the loop goes on after a match.
        if (session->deviceID != peerID) continue;
        if (services_.revokeSessionFilesGrant) services_.revokeSessionFilesGrant(session->id);
        if (session->sender) session->sender->revokeFilesAccess();
    }
}

bool DevicePermissions::arrangementAlwaysAllowed(const std::string& peerID) const {
    const std::optional<std::string> key = services_.pinnedKeyOf ? services_.pinnedKeyOf(peerID) : std::nullopt;
    // Without a pinned key the answer is false whatever is stored, so an unpaired device needs
    // confirmation.
    return key && isArrangementAlwaysAllowed(peerID, key, defaults_);
}

void DevicePermissions::setAlwaysAllowArrangement(bool alwaysAllow, const std::string& peerID, InputOrigin origin) {
    // Handled before the checks below, so withdrawing works during control and for any click
    // origin. The entry is removed first so that the rechecking senders no longer find it.
    if (!alwaysAllow) {
        setArrangementAlwaysAllowed(std::nullopt, peerID, defaults_);
        for (const auto& session : devices_.sessions())
            if (session->deviceID == peerID && session->sender) session->sender->recheckDisplayArrangement();
        owner_.willChange();
        return;
    }
    if (devices_.isInputControlActive()) return;
    if (origin != InputOrigin::thisComputer) {
        // A device that controls this computer could otherwise let its own arrangements through.
        log("SECURITY: a grant button was pressed by injected input; ignored");
        if (services_.grantRefused) services_.grantRefused();
        return;
    }
    const std::optional<std::string> key = services_.pinnedKeyOf ? services_.pinnedKeyOf(peerID) : std::nullopt;
    if (!key || key->empty()) return;
    setArrangementAlwaysAllowed(key, peerID, defaults_);
    owner_.willChange();
}

}  // namespace velkora
