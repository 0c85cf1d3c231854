#pragma once
// What each paired device may do here without asking (main actor): its files policy as the device page
// sets it, taking back what its live sessions were allowed of the files for themselves, and whether its
// display arrangements apply without the owner's confirmation. Nothing is widened while a device controls
// this computer; narrowing always goes through. Work for a live session goes to its sender, which runs it
// on its own queue and drops it once stopped.
#include <functional>
#include <optional>
#include <string>

#include "files/FilesDevicePolicy.h"
#include "foundation/InputOrigin.h"

namespace velkora {

class SenderDevices;
class UserDefaults;

// What the permissions ask of their owner.
class DevicePermissionsOwner {
public:
    // Announces a change before it is stored (the pages read the stored value again).
    virtual void willChange() = 0;

protected:
    ~DevicePermissionsOwner() = default;
};

class DevicePermissions {
public:
    struct Services {
        // The key the trust store pins for the peer now; none: it is not paired.
        std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf;
        // Forgets what the owner allowed one session (by its identifier) for itself in the files questions.
        std::function<void(const std::string& sessionID)> revokeSessionFilesGrant;
        // Whether the owner allowed one session something of the files for itself.
        std::function<bool(const std::string& sessionID)> sessionHoldsFilesGrant;
        // Tells the person at this computer that a grant was refused (the alert beep).
        std::function<void()> grantRefused;
    };

    DevicePermissions(DevicePermissionsOwner& owner, SenderDevices& devices, UserDefaults& defaults, Services services)
        : owner_(owner), devices_(devices), defaults_(defaults), services_(std::move(services)) {}
    DevicePermissions(const DevicePermissions&) = delete;
    DevicePermissions& operator=(const DevicePermissions&) = delete;

    // Stores the device's files policy (the default one removes its entry); false, and nothing stored,
    // when it would widen the stored one while a device controls this computer. Live sessions keep what
    // they have; their next files question reads the stored policy.
    bool setPeerFilesPolicy(const FilesDevicePolicy& policy, const std::string& peerID);
    // Ends what the device's live sessions were allowed of the files for themselves; the stored policy stays.
    void revokeSessionFilesAccess(const std::string& peerID);
    // Whether the session holds a files grant of its own.
    bool sessionHoldsFilesGrant(const std::string& sessionID) const {
        return services_.sessionHoldsFilesGrant && services_.sessionHoldsFilesGrant(sessionID);
    }
    // Whether the device's arrangements apply without confirmation: its stored key is the one pinned now.
    bool arrangementAlwaysAllowed(const std::string& peerID) const;
    // The device page's switch for arrangements without confirmation, `origin` being the click's. Turning
    // it on is refused while a device controls this computer, for a click this computer's user did not
    // make (logged, with a beep) and for a device without a pinned key; it stores that key. Turning it
    // off removes the entry and has the device's live sessions check their arrangements again.
    void setAlwaysAllowArrangement(bool alwaysAllow, const std::string& peerID, InputOrigin origin);

private:
    DevicePermissionsOwner& owner_;
    SenderDevices& devices_;
    UserDefaults& defaults_;
    Services services_;
};

}  // namespace velkora
