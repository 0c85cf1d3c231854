#pragma once
// What the sender side browses on the local link and what it announces there (main actor): the receivers'
// media services (each full result set goes to the owner), their QUIC services (remembered as hints) and
// their pairing services, and this computer's pairing listener with its service and TXT record, renewed
// in place when local-network access, the console state or the session label changes; and whether the
// system's discovery service the browsers go through is running.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/connect/ConnectionTarget.h"
#include "devices/connect/SenderSessionAdvertisement.h"
#include "discovery/BrowserStateLog.h"
#include "foundation/Executor.h"
#include "platform/discovery/ServiceAdvertiser.h"
#include "platform/discovery/ServiceBrowser.h"
#include "transport/policy/QUICDiscoveryHintStore.h"

namespace velkora {

class LoginSessionConsole;
class UserDefaults;

// The computer's pairing listener; it is announced while it exists.
class PairingListenerHandle {
public:
    virtual ~PairingListenerHandle() = default;
    virtual void cancel() = 0;
    // The port it accepts pairings on; none: it is not announced.
    virtual std::optional<uint16_t> port() const { return std::nullopt; }
};

// This computer's own receiver (the install ID its announcement carries), left out of what the browsers
// show: a computer is never offered as a display of its own.
std::set<std::string> ownReceiverExclusion(const UserDefaults& defaults);

// What discovery asks of its owner.
class SenderDiscoveryOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // One full result set of the receiver browser, as the browser gave it.
    virtual void receiversBrowsed(std::vector<BrowseResult> results) = 0;

protected:
    ~SenderDiscoveryOwner() = default;
};

class SenderDiscovery {
public:
    struct Services {
        std::function<std::unique_ptr<PairingListenerHandle>()> makePairingListener;
        // Browses the local link for receivers; without one no receiver is found there.
        std::shared_ptr<ServiceBrowser> serviceBrowser;
        // Announces the pairing listener on the local link; without one it is not announced.
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // This installation's identifier (made with the identity when there is none yet).
        std::function<std::optional<std::string>()> localInstallID;
        // Whether this program's local-network connections are known to be blocked.
        std::function<bool()> localNetworkDenied;
        // The computer's name as people see it, and the host name that identifies the machine.
        std::function<std::optional<std::string>()> computerName;
        std::function<std::optional<std::string>()> localHostName;
        // Where the receivers' QUIC services are remembered; none: not browsed.
        QUICDiscoveryHintStore* quicHints = nullptr;
        // Whether this login session is on the console; none: the process-wide record.
        LoginSessionConsole* console = nullptr;
    };

    SenderDiscovery(SenderDiscoveryOwner& owner, UserDefaults& defaults, Scheduler& main, Services services);
    SenderDiscovery(const SenderDiscovery&) = delete;
    SenderDiscovery& operator=(const SenderDiscovery&) = delete;

    // Starts the three browsers.
    void startBrowsing();

    const std::unique_ptr<PairingListenerHandle>& pairingListener() const { return pairingListener_; }
    // Makes the pairing listener, unless there is one, and announces it.
    void startPairingListener();
    // Cancels the listener and withdraws its announcement.
    void withdrawPairingListener();
    ServiceAdvertisement makePairingAdvertisement(const std::string& installID) const;
    std::optional<SenderSessionAdvertisement> makeSessionAdvertisement() const;
    void updatePairingAdvertisement();

    // False while the browsers last said the system's discovery service is not running.
    bool discoveryServiceRunning() const { return discoveryServiceRunning_; }

    const std::vector<BrowseResult>& receiverPairingResults() const { return receiverPairingResults_; }
    void updatePairingServices(std::vector<BrowseResult> results);
    std::optional<ConnectionEndpoint> pairingService(const std::string& peerID) const;
    static void recordQUICHints(QUICDiscoveryHintStore& store, const std::vector<BrowsedService>& results);

private:
    void startQUICHintBrowser();
    // Browses `type`; each full result set goes to `handle` on the main actor.
    std::unique_ptr<ServiceBrowsing> browseOnMain(const std::string& type, void (SenderDiscovery::*handle)(std::vector<BrowseResult>),
                                                  const std::string& role, const std::string& stateRole = {});
    void handleReceiverResults(std::vector<BrowseResult> results) { owner_.receiversBrowsed(std::move(results)); }
    // Logs a browser's state when it differs from the last one logged for that role.
    void noteBrowserState(const std::string& role, BrowserStateSummary summary);
    void setDiscoveryServiceRunning(bool running);
    void announcePairingListener();

    SenderDiscoveryOwner& owner_;
    UserDefaults& defaults_;
    Scheduler& main_;
    Services services_;
    std::unique_ptr<ServiceBrowsing> receiverBrowsing_;
    std::unique_ptr<ServiceBrowsing> quicHintBrowsing_;
    std::unique_ptr<ServiceBrowsing> pairingServiceBrowsing_;
    std::vector<BrowseResult> receiverPairingResults_;
    BrowserStateLog browserStates_;
    bool discoveryServiceRunning_ = true;
    std::unique_ptr<PairingListenerHandle> pairingListener_;
    std::unique_ptr<ServiceRegistration> pairingAdvertisement_;
    std::shared_ptr<SenderDiscovery*> self_;
};

}  // namespace velkora
