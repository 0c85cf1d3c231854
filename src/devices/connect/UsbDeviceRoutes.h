#pragma once
// What the sender role does with devices on a USB cable: it keeps the attached list, pairs a new device
// that is not paired yet once per attachment over the cable (this computer initiates on the device's
// pairing port through the multiplexer), and moves a cable session to Wi-Fi when its cable goes and the
// device is visible on the local network and paired.
//
// Main actor only; the multiplexer's answers and the pairing's steps hop onto it. Tasks hold this object
// weakly.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/sessions/DeviceSession.h"
#include "devices/paired/SenderPairing.h"
#include "platform/usbmux/Usbmux.h"

namespace velkora {

class UsbDeviceRoutes : public std::enable_shared_from_this<UsbDeviceRoutes> {
public:
    static constexpr uint16_t kDevicePairingPort = 9002;

    struct Dependencies {
        std::shared_ptr<SenderPairing> pairing;
        // An unstarted pairing connection through the multiplexer to `port` of the device `udid`, or the
        // description of why there is none; `done` may run on any thread.
        std::function<void(std::string udid, uint16_t port,
                           std::function<void(Result<std::shared_ptr<PairingConnection>>)> done)>
            dialDevice;
    };

    static std::shared_ptr<UsbDeviceRoutes> make(Dependencies dependencies);

    const std::vector<UsbmuxDevice>& usbDevices() const { return devices_; }
    const std::set<std::string>& pairingAttemptedUDIDs() const { return attempted_; }

    // A new list from the device watcher: forgets the pairing attempts of devices gone, moves their cable
    // sessions to Wi-Fi, pairs new unpaired devices and plans an automatic-connect pass.
    void handleUSBDevices(std::vector<UsbmuxDevice> devices);
    void failOverDetachedUSBSessions(const std::set<std::string>& udids);
    // After the local network's results changed: moves sessions still marked as on USB whose device is
    // no longer attached.
    void failOverUSBSessionsToWiFi();
    // Pairs the device on cable `udid` whose session's hello named it `peerID`, the way a newly attached
    // unpaired device is paired.
    void pairSessionDevice(const std::string& udid, const std::string& peerID) { runProactiveUSBPairing(udid, peerID); }
    // The pinned TLS route to a device found on the local network; none without a peer, pin or identity.
    std::optional<SenderTransport> wifiTransport(const BrowseResult& result, std::optional<std::string> fallbackPeer) const;

private:
    explicit UsbDeviceRoutes(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    SenderController& controller() const { return *deps_.pairing->dependencies().controller; }
    void startUSBPairingForNewDevices(const std::vector<UsbmuxDevice>& devices);
    void runProactiveUSBPairing(std::string udid, std::optional<std::string> recordedInstallID);
    void pairOver(std::shared_ptr<PairingConnection> connection, std::string udid,
                  std::optional<std::string> recordedInstallID);
    void usbPairingFailed(const std::string& description, std::optional<PairingError> error);
    // Marks the session as off the cable; false when no Wi-Fi route could be built for it.
    bool moveToWiFi(DeviceSession& session, const BrowseResult& result);

    Dependencies deps_;
    std::vector<UsbmuxDevice> devices_;
    std::set<std::string> attempted_;
};

// The result of the local network that belongs to a session: the one whose TXT "id" is the session's
// device when both are known, else the service named as the session's Wi-Fi service (or the session).
std::optional<BrowseResult> wifiResultFor(const DeviceSession& session, const std::vector<BrowseResult>& results);

}  // namespace velkora
