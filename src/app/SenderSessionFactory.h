#pragma once
// Makes the sender of a new device session: a sender session on its own queue with its transport
// controller, the program's shared display services, a recovery that ends the session with its
// connection, and the capture starts of its mode; its reports reach the device session on the main actor.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/PrivacyShieldFilterFanOut.h"
#include "app/ScreenEventFanOut.h"
#include "discovery/RemoteEndpointStore.h"
#include "devices/controller/SenderController.h"
#include "displays/arrangement/DisplayArrangementExclusivity.h"
#include "power/PrivacyShieldCaptureExclusions.h"
#include "platform/lock/PrivacyGate.h"
#include "platform/discovery/ServiceResolver.h"
#include "sender/session/SenderPlatform.h"
#include "workspace/catalog/DisplayCatalog.h"
#include "workspace/engine/session/SessionWorkspace.h"
#include "routes/USBTLSBridge.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

class UserDefaults;

class SenderSessionFactory {
public:
    struct Dependencies {
        // Builds the platform every session shares, once, when the first session is made (or the first
        // listing asks); each later session has it open again what it could not open before.
        std::function<std::shared_ptr<SenderPlatform>()> makePlatform;
        UserDefaults* defaults = nullptr;
        // The TLS configuration of a dial to a peer (identity and pin); nothing when it is not paired.
        std::function<std::optional<TLSSessionConfig>(const std::string& peerID)> tlsFor;
        // The key pinned for a peer now.
        std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf;
        std::function<std::optional<std::string>()> hostUserName;
        std::function<bool()> ownerCheckInProgress;
        // Whether the screen is locked; none: the program's own.
        PrivacyGate* privacyGate = nullptr;
        // Resolves receivers found on the local link to an address; without one they cannot be dialled.
        ServiceResolver* serviceResolver = nullptr;
        // Where a paired peer is dialled from afar; without an answer it cannot be.
        std::function<std::optional<ResolvedRemoteEndpoint>(const std::string& peerID)> remoteEndpointOf;
        // This computer's install ID, when it has one (the host ID of Window mode's workspaces).
        std::function<std::optional<std::string>()> installID;
        // Shows the monitors' labels when a device asks which is which; empty: nothing is shown.
        ShowIdentifyLabels showDisplayLabels;
        // How Window mode's workspace engines are made; empty: engines that compose nothing yet.
        SessionWorkspace::Services workspace;
        // Where this computer's screen changes reach every session; none: they reach no session.
        ScreenEventFanOut* screenEvents = nullptr;
        // The privacy shield's windows, which captures leave out, and where a change of them reaches
        // every session; none: captures leave nothing out.
        std::shared_ptr<PrivacyShieldCaptureExclusions> captureExclusions;
        PrivacyShieldFilterFanOut* shieldFilters = nullptr;
        // The bridges through which sessions reach a device on a USB cable; none: the cable route fails.
        USBTLSBridgeFactory usbBridges;
        // The program's display-awake ledger; none: sessions keep no display awake.
        std::shared_ptr<DisplayAwakeLedger> displayAwake;
        // Puts the test pattern anew on an Extend display, on the main actor; empty: it is never shown.
        std::function<void(uint32_t displayID)> reshowTestPatternWindow;
    };

    explicit SenderSessionFactory(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

    // The program's own virtual displays now (none before the first session).
    std::set<uint32_t> virtualDisplayIDs() const;

    // The program's capture listing, once the first session made it.
    std::shared_ptr<ShareableContent> content() const { return platform_ ? platform_->content() : nullptr; }

    // Whether this computer shows an active physical display, its sessions' own virtual displays left out;
    // a platform without a display service counts every display as physical. On the main actor.
    bool hasUsablePhysicalDisplay();
    // Lists this computer's displays that can be mirrored; `done` runs once, on any thread. On the main actor.
    void listMirrorCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done);

    // The sender of a session dialling `request.transport`, with the controller's handlers installed.
    // On the main actor.
    std::shared_ptr<SessionSender> make(const NewSenderSession& request, SenderHandlers handlers);

    // Where and how a receiver on the local link or a peer afar is dialled; nothing without a pinned peer
    // and an address (a receiver on the local link is dialled at its advertised service, resolved when
    // the dial starts). A device on a cable is the controller's to route.
    std::optional<SenderTransport> transportFor(const ConnectionTarget& target) const;

private:
    // A peer reached from afar at `given`, or else at its saved or reported address; each outcome is logged.
    std::optional<SenderTransport> remoteRoute(const std::string& peer, std::optional<ResolvedRemoteEndpoint> given) const;
    const SenderPlatform& platform();

    Dependencies dependencies_;
    std::shared_ptr<SenderPlatform> platform_;
    // One display-arrangement request at a time across every session of the program.
    DisplayArrangementExclusivity arrangementExclusivity_;
};

}  // namespace velkora
