#include "devices/connect/SenderDiscovery.h"

#include "foundation/Log.h"
#include "foundation/text/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "platform/session/LoginSessionConsole.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "shell/RolePreferences.h"
#include "transport/quic/QUICServiceNames.h"

namespace velkora {

namespace {
constexpr char kPairingServiceType[] = "_ferrowinkle-mac-pair._tcp";

std::vector<BrowseResult> browseResultsOf(std::vector<BrowsedService> found) {
    std::vector<BrowseResult> results;
    for (auto& service : found) results.push_back(BrowseResult{std::move(service.instance), std::move(service.txt)});
    return results;
}
}  // namespace

std::set<std::string> ownReceiverExclusion(const UserDefaults& defaults) {
    std::set<std::string> excluded;
    if (auto own = defaults.optionalString("installID"); own && !own->empty()) excluded.insert(*own);
    return excluded;
}

SenderDiscovery::SenderDiscovery(SenderDiscoveryOwner& owner, UserDefaults& defaults, Scheduler& main, Services services)
    : owner_(owner), defaults_(defaults), main_(main), services_(std::move(services)), self_(std::make_shared<SenderDiscovery*>(this)) {}

void SenderDiscovery::startBrowsing() {
    if (!receiverBrowsing_)
        receiverBrowsing_ = browseOnMain("_brindlemoss._tcp", &SenderDiscovery::handleReceiverResults, "receiver", "receivers");
    startQUICHintBrowser();
    if (!pairingServiceBrowsing_)
        pairingServiceBrowsing_ = browseOnMain("_ferrowinkle-pair._tcp", &SenderDiscovery::updatePairingServices, "pairing service");
}

void SenderDiscovery::startQUICHintBrowser() {
    if (!services_.serviceBrowser || !services_.quicHints || quicHintBrowsing_) return;
    using Phase = BrowserStateSummary::Phase;
    QUICDiscoveryHintStore* store = services_.quicHints;
    std::weak_ptr<SenderDiscovery*> weak = self_;
    Scheduler& main = main_;
    // The hints are recorded where they arrive; only the state lines go to the main actor.
    auto state = [weak, &main](Phase phase) {
        main.post([weak, phase] {
            if (auto self = weak.lock()) (**self).noteBrowserState("quicHints", {phase, std::nullopt});
        });
    };
    noteBrowserState("quicHints", {Phase::setup, std::nullopt});
    quicHintBrowsing_ = services_.serviceBrowser->browse(
        std::string(kQUICServiceType),
        [store, state](std::vector<BrowsedService> found) {
            recordQUICHints(*store, found);
            state(Phase::ready);
        },
        [state](std::string error) {
            log("ERROR: QUIC service browser stopped: " + error);
            state(Phase::failed);
        },
        [state](bool running) { state(running ? Phase::setup : Phase::waiting); });
}

void SenderDiscovery::recordQUICHints(QUICDiscoveryHintStore& store, const std::vector<BrowsedService>& results) {
    std::vector<QUICDiscoveryHintStore::Entry> entries;
    for (const auto& result : results) {
        if (!result.txt) continue;
        auto hint = QUICDiscoveryHint::fromTXT(*result.txt);
        if (!hint) continue;
        const ServiceInstance& service = result.instance;
        entries.push_back({*hint, ConnectionEndpoint::service(service.name, service.type, service.domain, service.interfaceName)});
    }
    store.replaceHints(entries);
}

std::unique_ptr<ServiceBrowsing> SenderDiscovery::browseOnMain(const std::string& type,
                                                              void (SenderDiscovery::*handle)(std::vector<BrowseResult>),
                                                              const std::string& role, const std::string& stateRole) {
    if (!services_.serviceBrowser) return nullptr;
    using Phase = BrowserStateSummary::Phase;
    std::weak_ptr<SenderDiscovery*> weak = self_;
    Scheduler& main = main_;
    if (!stateRole.empty()) noteBrowserState(stateRole, {Phase::setup, std::nullopt});
    return services_.serviceBrowser->browse(
        type,
        [weak, &main, handle, stateRole](std::vector<BrowsedService> found) {
            main.post([weak, handle, stateRole, results = browseResultsOf(std::move(found))]() mutable {
                auto self = weak.lock();
                if (!self) return;
                if (!stateRole.empty()) (**self).noteBrowserState(stateRole, {Phase::ready, std::nullopt});
                ((**self).*handle)(std::move(results));
            });
        },
        [weak, &main, role, stateRole](std::string error) {
            log("ERROR: " + role + " browser stopped: " + error);
            if (stateRole.empty()) return;
            main.post([weak, stateRole] {
                if (auto self = weak.lock()) (**self).noteBrowserState(stateRole, {Phase::failed, std::nullopt});
            });
        },
        [weak, &main, stateRole](bool running) {
            main.post([weak, stateRole, running] {
                auto self = weak.lock();
                if (!self) return;
                if (!stateRole.empty()) (**self).noteBrowserState(stateRole, {running ? Phase::setup : Phase::waiting, std::nullopt});
                (**self).setDiscoveryServiceRunning(running);
            });
        });
}

void SenderDiscovery::setDiscoveryServiceRunning(bool running) {
    if (running == discoveryServiceRunning_) return;
    owner_.willChange();
    discoveryServiceRunning_ = running;
}

void SenderDiscovery::noteBrowserState(const std::string& role, BrowserStateSummary summary) {
    if (auto line = browserStates_.report(role, summary)) log(*line);
}

void SenderDiscovery::updatePairingServices(std::vector<BrowseResult> results) {
    owner_.willChange();
    receiverPairingResults_ = filterBrowseResults(std::move(results), ownReceiverExclusion(defaults_), [](const BrowseResult& r) {
        return r.txt ? &*r.txt : nullptr;
    });
}

std::optional<ConnectionEndpoint> SenderDiscovery::pairingService(const std::string& peerID) const {
    // Devices are known by UUIDs: any other text names none, whatever a result carries.
    if (!canonicalUUIDString(peerID)) return std::nullopt;
    for (const auto& result : receiverPairingResults_)
        if (result.service && result.txtValue("id") == peerID)
            return ConnectionEndpoint::service(result.service->name, result.service->type, result.service->domain);
    return std::nullopt;
}

std::optional<SenderSessionAdvertisement> SenderDiscovery::makeSessionAdvertisement() const {
    if (!defaults_.boolean("sessionDiscovery.enabled", false)) return std::nullopt;
    auto computer = services_.computerName ? services_.computerName() : std::nullopt;
    auto identity = services_.localHostName ? services_.localHostName() : std::nullopt;
    bool onConsole = (services_.console ? *services_.console : LoginSessionConsole::shared()).isActive();
    return SenderSessionAdvertisement::make(computer.value_or(kUnnamedComputerName), identity, defaults_.optionalString("sessionDiscovery.label"),
                                            onConsole ? LoginSessionAvailability::available
                                                      : LoginSessionAvailability::switchedOut);
}

ServiceAdvertisement SenderDiscovery::makePairingAdvertisement(const std::string& installID) const {
    ServiceAdvertisement service;
    service.type = kPairingServiceType;
    service.txt = {{"id", installID}, {"pv", "23"}, {"pp", "13"}};
    if (services_.localNetworkDenied && services_.localNetworkDenied()) service.txt.emplace_back("lnd", "1");
    if (auto session = makeSessionAdvertisement()) {
        for (const auto& [key, value] : session->txtRecord()) service.txt.emplace_back(key, value);
        service.name = SenderSessionAdvertisement::serviceName(session->hostName, session->sessionLabel);
    } else {
        auto computer = services_.computerName ? services_.computerName() : std::nullopt;
        service.name = computer && !computer->empty() ? *computer : kUnnamedComputerName;
    }
    return service;
}

void SenderDiscovery::startPairingListener() {
    if (pairingListener_ || !services_.makePairingListener) return;
    pairingListener_ = services_.makePairingListener();
    announcePairingListener();
}

void SenderDiscovery::withdrawPairingListener() {
    if (pairingListener_) pairingListener_->cancel();
    pairingListener_.reset();
    pairingAdvertisement_.reset();
}

void SenderDiscovery::announcePairingListener() {
    if (!pairingListener_ || !services_.advertiser) return;
    auto port = pairingListener_->port();
    if (!port) return;
    auto installID = services_.localInstallID ? services_.localInstallID() : std::nullopt;
    if (!installID) {
        log("pairing listener not started: local key store identity/install ID unavailable");
        return;
    }
    ServiceAdvertisement service = makePairingAdvertisement(*installID);
    service.port = *port;
    pairingAdvertisement_ = services_.advertiser->advertise(std::move(service), [](std::string error) {
        log("ERROR: pairing announcement failed: " + error);
    });
}

void SenderDiscovery::updatePairingAdvertisement() {
    if (!pairingListener_ || !pairingAdvertisement_) return;
    auto installID = services_.localInstallID ? services_.localInstallID() : std::nullopt;
    if (!installID) return;  // the announcement in place stays
    ServiceAdvertisement service = makePairingAdvertisement(*installID);
    pairingAdvertisement_->replace(std::move(service.name), std::move(service.txt));
}

}  // namespace velkora
