// What the controller browses besides the receivers themselves (their QUIC services and pairing
// services), and this computer's own announcement: the pairing listener's service with its TXT record,
// renewed in place when local-network access, the console state or the session label changes.
#include "devices/SenderController.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "shell/RolePreferences.h"

namespace velkora {

namespace {
constexpr char kPairingServiceType[] = "_ferrowinkle-mac-pair._tcp";

std::vector<BrowseResult> browseResultsOf(std::vector<BrowsedService> found) {
    std::vector<BrowseResult> results;
    for (auto& service : found) results.push_back(BrowseResult{std::move(service.instance), std::move(service.txt)});
    return results;
}
}  // namespace

std::set<std::string> SenderController::ownReceiverExclusion() const {
    std::set<std::string> excluded;
    if (RolePreferences::current().isSeparateReceiverRole)
        if (auto own = defaults_.optionalString("installID")) excluded.insert(*own);
    return excluded;
}

void SenderController::startQUICHintBrowser() {
    if (!services_.serviceBrowser || !services_.quicHints || quicHintBrowsing_) return;
    using Phase = BrowserStateSummary::Phase;
    QUICDiscoveryHintStore* store = services_.quicHints;
    std::weak_ptr<SenderController*> weak = self_;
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
        });
}

void SenderController::recordQUICHints(QUICDiscoveryHintStore& store, const std::vector<BrowsedService>& results) {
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

std::unique_ptr<ServiceBrowsing> SenderController::browseOnMain(const std::string& type,
                                                               void (SenderController::*handle)(std::vector<BrowseResult>),
                                                               const std::string& role, const std::string& stateRole) {
    if (!services_.serviceBrowser) return nullptr;
    using Phase = BrowserStateSummary::Phase;
    std::weak_ptr<SenderController*> weak = self_;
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
        });
}

void SenderController::noteBrowserState(const std::string& role, BrowserStateSummary summary) {
    if (auto line = browserStates_.report(role, summary)) log(*line);
}

void SenderController::startPairingServiceBrowser() {
    if (!pairingServiceBrowsing_)
        pairingServiceBrowsing_ = browseOnMain("_ferrowinkle-pair._tcp", &SenderController::updatePairingServices, "pairing service");
}

void SenderController::updatePairingServices(std::vector<BrowseResult> results) {
    willChange();
    receiverPairingResults_ = filterBrowseResults(std::move(results), ownReceiverExclusion(), [](const BrowseResult& r) {
        return r.txt ? &*r.txt : nullptr;
    });
}

std::optional<ConnectionEndpoint> SenderController::pairingService(const std::string& peerID) const {
    for (const auto& result : receiverPairingResults_)
        if (result.service && result.txtValue("id") == peerID)
            return ConnectionEndpoint::service(result.service->name, result.service->type, result.service->domain);
    return std::nullopt;
}

std::optional<SenderSessionAdvertisement> SenderController::makeSessionAdvertisement() const {
    if (!defaults_.boolean("sessionDiscovery.enabled", false)) return std::nullopt;
    auto computer = services_.computerName ? services_.computerName() : std::nullopt;
    auto identity = services_.localHostName ? services_.localHostName() : std::nullopt;
    bool onConsole = (services_.console ? *services_.console : LoginSessionConsole::shared()).isActive();
    return SenderSessionAdvertisement::make(computer.value_or("Mac"), identity, defaults_.optionalString("sessionDiscovery.label"),
                                            onConsole ? LoginSessionAvailability::available
                                                      : LoginSessionAvailability::switchedOut);
}

ServiceAdvertisement SenderController::advertiseMacPairing(const std::string& installID) const {
    ServiceAdvertisement service;
    service.type = kPairingServiceType;
    service.txt = {{"id", installID}, {"pv", "23"}, {"pp", "13"}};
    if (services_.localNetworkDenied && services_.localNetworkDenied()) service.txt.emplace_back("lnd", "1");
    if (auto session = makeSessionAdvertisement()) {
        for (const auto& [key, value] : session->txtRecord()) service.txt.emplace_back(key, value);
        service.name = SenderSessionAdvertisement::serviceName(session->hostName, session->sessionLabel);
    } else {
        auto computer = services_.computerName ? services_.computerName() : std::nullopt;
        service.name = computer && !computer->empty() ? *computer : "Mac";
    }
    return service;
}

void SenderController::announcePairingListener() {
    if (!pairingListener_ || !services_.advertiser) return;
    auto port = pairingListener_->port();
    if (!port) return;
    auto installID = services_.localInstallID ? services_.localInstallID() : std::nullopt;
    if (!installID) {
        log("pairing listener not started: local Keychain identity/install ID unavailable");
        return;
    }
    ServiceAdvertisement service = advertiseMacPairing(*installID);
    service.port = *port;
    pairingAdvertisement_ = services_.advertiser->advertise(std::move(service), [](std::string error) {
        log("ERROR: pairing announcement failed: " + error);
    });
}

void SenderController::updatePairingAdvertisement() {
    if (!pairingListener_ || !pairingAdvertisement_) return;
    auto installID = services_.localInstallID ? services_.localInstallID() : std::nullopt;
    if (!installID) return;  // the announcement in place stays
    ServiceAdvertisement service = advertiseMacPairing(*installID);
    pairingAdvertisement_->replace(std::move(service.name), std::move(service.txt));
}

void SenderController::loginSessionChanged(bool onConsole) {
    LoginSessionConsole& console = services_.console ? *services_.console : LoginSessionConsole::shared();
    if (console.isActive() == onConsole) return;
    console.set(onConsole);
    log(std::string("sessionDebug: this login session is ") + (onConsole ? "on the console" : "switched out"));
    if (services_.displayAwake) services_.displayAwake->setOnConsole(onConsole);
    // Nobody at this computer's console may keep the devices' input: all of it is let go.
    if (!onConsole) forEachSender([](SessionSender& sender) { sender.revokeInputGrant(); });
    updatePairingAdvertisement();
}

}  // namespace velkora
