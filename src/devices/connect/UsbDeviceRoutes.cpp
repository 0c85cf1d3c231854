/*
 * Compares each new list of attached devices with the one held, moves the sessions of detached
 * devices to the local network and starts pairing for those attached without a pin. Both failover
 * passes look up a session's browse result with wifiResultFor and hand it to moveToWiFi, which
 * builds the pinned route and switches the sender. Pairing is a chain of callbacks: dial, hop back
 * to the main scheduler, then run the pairing flow over the connection. Its success records the
 * device's install identifier under its UDID, which later lists use to recognise the device as
 * paired.
 */
#include "devices/connect/UsbDeviceRoutes.h"

#include "devices/controller/SenderController.h"
#include "foundation/Log.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/remote/RemotePairingWindow.h"

namespace velkora {

namespace {

constexpr const char* kPairFirstText = "Pair this device before connecting wirelessly";

}  // namespace

std::optional<BrowseResult> wifiResultFor(const DeviceSession& session, const std::vector<BrowseResult>& results) {
    for (const auto& result : results) {
        auto id = result.txtValue("id");
        // When both identifiers are known they decide alone. A result with another identifier is
        // skipped even if its service name matches, so two devices that share a name are not mixed
        // up.
        if (id && session.deviceID) {
            if (*id == *session.deviceID) return result;
            continue;
        }
        if (result.service && result.service->name == session.wifiServiceName.value_or(session.name)) return result;
    }
    return std::nullopt;
}

// The constructor is private, so this is the way to get an instance. Shared ownership is required:
// without it weak_from_this() yields an empty pointer and the posted steps would do nothing.
std::shared_ptr<UsbDeviceRoutes> UsbDeviceRoutes::make(Dependencies dependencies) {
    return std::shared_ptr<UsbDeviceRoutes>(new UsbDeviceRoutes(std::move(dependencies)));
}

std::optional<SenderTransport> UsbDeviceRoutes::wifiTransport(const BrowseResult& result,
                                                              std::optional<std::string> fallbackPeer) const {
    auto peer = result.txtValue("id");
    // The identifier the result advertises wins over the fallback. The pin is looked up under the
    // chosen identifier, and both go into the TLS configuration.
    if (!peer) peer = std::move(fallbackPeer);
    if (!peer || !result.service) return std::nullopt;
    TrustStore& trust = *deps_.pairing->dependencies().trust;
    auto pin = trust.pin(*peer);
    if (!pin) return std::nullopt;
    auto identity = trust.identity();
    if (!identity) return std::nullopt;
    const ServiceInstance& service = *result.service;
    return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::service(service.name, service.type, service.domain),
                                                TLSSessionConfig{SendableSecIdentity{identity}, *pin, *peer}}};
}

bool UsbDeviceRoutes::moveToWiFi(DeviceSession& session, const BrowseResult& result) {
    controller().willChange();
    // Cleared before a route is known, so both failover passes skip the session while this stays
    // false, whether or not the switch below succeeds.
    session.onUSB = false;
    session.wifiServiceName = result.service ? std::optional<std::string>(result.service->name) : std::nullopt;
    auto transport = wifiTransport(result, session.deviceID);
    if (!transport) {
        session.status = kPairFirstText;
        return false;
    }
    if (session.sender) session.sender->switchTransport(std::move(*transport));
    return true;
}

void UsbDeviceRoutes::failOverDetachedUSBSessions(const std::set<std::string>& udids) {
    SenderController& c = controller();
    if (!c.settings().autoConnectEnabled || udids.empty()) return;
    auto sessions = c.sessions();
    for (const auto& session : sessions) {
        if (!session->onUSB || !session->usbUDID || !udids.contains(*session->usbUDID)) continue;
        auto result = wifiResultFor(*session, c.discovered());
        if (!result) continue;
        log("cable detached for " + session->id + " \u2014 failing over to WiFi");
        if (!moveToWiFi(*session, *result)) return;  // the rest of this pass waits for the next change
    }
}

// Works from the devices still attached instead of those just removed, so it catches a session
// whose cable went while no browse result matched it. That session kept onUSB set in the earlier
// pass and moves here once a result appears. A session without a route does not stop this loop.
void UsbDeviceRoutes::failOverUSBSessionsToWiFi() {
    SenderController& c = controller();
    if (!c.settings().autoConnectEnabled) return;
    std::set<std::string> attached;
    for (const auto& device : devices_) attached.insert(device.udid);
    auto sessions = c.sessions();
    for (const auto& session : sessions) {
        if (!session->onUSB || !session->usbUDID || attached.contains(*session->usbUDID)) continue;
        auto result = wifiResultFor(*session, c.discovered());
        if (!result) continue;
        log("WiFi appeared for detached USB session " + session->id + " \u2014 failing over");
        moveToWiFi(*session, *result);
    }
}

// The removed devices must be worked out before devices_ is replaced. With A and B held and B and
// C arriving, A is removed: its attempt is forgotten and its sessions may fail over, while C is
// considered for pairing and B is tried again only if it has no attempt on record.
void UsbDeviceRoutes::handleUSBDevices(std::vector<UsbmuxDevice> devices) {
    std::set<std::string> now;
    for (const auto& device : devices) now.insert(device.udid);
    std::set<std::string> removed;
    for (const auto& device : devices_)
        if (!now.contains(device.udid)) removed.insert(device.udid);
    // Forgetting the attempt lets the device be paired again when it is plugged back in.
    for (const auto& udid : removed) attempted_.erase(udid);
    controller().willChange();
    devices_ = std::move(devices);
    failOverDetachedUSBSessions(removed);
    startUSBPairingForNewDevices(devices_);
    controller().scheduleAutoConnect();
}

void UsbDeviceRoutes::startUSBPairingForNewDevices(const std::vector<UsbmuxDevice>& devices) {
    const auto& installs = controller().settings().installIDByUDID;
    TrustStore& trust = *deps_.pairing->dependencies().trust;
    for (const auto& device : devices) {
        auto recorded = installs.find(device.udid);
        std::optional<std::string> installID;
        if (recorded != installs.end()) installID = recorded->second;
        // A recorded identifier counts only while the trust store still pins it. If the pin is
        // gone, pairing runs again and expects that same identifier.
        if (installID && trust.hasPin(*installID)) continue;
        // insert reports false for a UDID already in the set, so repeated lists during one
        // attachment start no second attempt.
        if (!attempted_.insert(device.udid).second) continue;
        std::weak_ptr<UsbDeviceRoutes> weak = weak_from_this();
        deps_.pairing->dependencies().main->post([weak, udid = device.udid, installID] {
            if (auto self = weak.lock()) self->runProactiveUSBPairing(udid, installID);
        });
    }
}

void UsbDeviceRoutes::usbPairingFailed(const std::string& description, std::optional<PairingError> error) {
    log("usbPairing: failed error=" + description);
    // The log takes the raw description, while the person sees text chosen from the error. A
    // failed dial carries no PairingError.
    deps_.pairing->setPairingMessage(remotePairingFailureText(error, false));
}

void UsbDeviceRoutes::runProactiveUSBPairing(std::string udid, std::optional<std::string> recordedInstallID) {
    std::weak_ptr<UsbDeviceRoutes> weak = weak_from_this();
    Scheduler* main = deps_.pairing->dependencies().main;
    deps_.dialDevice(udid, kDevicePairingPort,
                     [weak, main, udid, recordedInstallID](Result<std::shared_ptr<PairingConnection>> connection) {
                         // The dial may answer on any thread, so its callback only posts. The weak
                         // pointer is locked on the main scheduler, which keeps this object from
                         // being used or released elsewhere.
                         main->post([weak, udid, recordedInstallID, connection = std::move(connection)] {
                             auto self = weak.lock();
                             if (!self) {
                                 // With this object gone nobody will pair over the connection, so
                                 // it is cancelled here.
                                 if (connection) (*connection)->cancel();
                                 return;
                             }
                             if (!connection) return self->usbPairingFailed(connection.error().message, std::nullopt);
                             self->pairOver(*connection, udid, recordedInstallID);
                         });
                     });
}

void UsbDeviceRoutes::pairOver(std::shared_ptr<PairingConnection> connection, std::string udid,
                               std::optional<std::string> recordedInstallID) {
    SenderPairing& pairing = *deps_.pairing;
    auto installID = pairing.localInstallID();
    if (!installID) {
        connection->cancel();
        return usbPairingFailed(std::string(pairingErrorName(PairingError::invalidKey)), PairingError::invalidKey);
    }
    PairingInitiatorInputs inputs;
    // Assigns only the base part of the inputs; the initiator's own field follows and is empty for
    // a device never recorded.
    static_cast<PairingFlowInputs&>(inputs) = pairing.flowInputs(connection, *installID);
    inputs.expectedPeerID = std::move(recordedInstallID);
    // Read before the flow starts so that a failure can tell whether a code was accepted during
    // this run. If it was 3 and is now 4, the last accepted peer's pairing is ended; if it is
    // still 3, there is none to end.
    const uint64_t acceptedBefore = pairing.acceptedCount();
    std::weak_ptr<UsbDeviceRoutes> weak = weak_from_this();
    pairAsInitiator(std::move(inputs), [weak, connection, udid, acceptedBefore](PairingOutcome<PendingPairing> outcome) {
        // Comes before the weak pointer is checked, so the connection is closed even when this
        // object no longer exists.
        connection->cancel();
        auto self = weak.lock();
        if (!self) return;
        SenderPairing& pairing = *self->deps_.pairing;
        if (outcome.ok()) {
            self->controller().recordInstallID(udid, outcome->peerID);
            pairing.setPairingMessage("Paired with " + outcome->peerName);
            pairing.finishPairing(outcome->peerID, true);
            self->controller().scheduleAutoConnect();
            return;
        }
        // The error can hold something other than a PairingError; get_if then gives null and the
        // message is chosen without one.
        const auto* error = std::get_if<PairingError>(&outcome.error());
        self->usbPairingFailed(pairingFailureDescription(outcome.error()),
                               error ? std::optional<PairingError>(*error) : std::nullopt);
        // A code the owner accepted started the peer's pairing; its failure ends it, so automatic
        // connection does not hold the device back.
        if (pairing.acceptedCount() != acceptedBefore && pairing.lastAcceptedPeer())
            pairing.finishPairing(*pairing.lastAcceptedPeer(), false);
    });
}

}  // namespace velkora
