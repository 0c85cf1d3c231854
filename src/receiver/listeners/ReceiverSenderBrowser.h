#pragma once
// The receiver's look-out for senders nearby: it browses "_ferrowinkle-mac-pair._tcp" with TXT records,
// keeps the set of sender identifiers the local network shows (their TXT "id"; nothing else of the record
// is read), which the session asks whether a sender can be reached locally, and hands every result list on
// for the settings' list of nearby senders, with each change of whether the system's discovery service
// runs. Started at most once; stopped with the session.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/LockBox.h"
#include "platform/discovery/ServiceBrowser.h"

namespace velkora {

inline constexpr const char* kSenderPairingServiceType = "_ferrowinkle-mac-pair._tcp";

class ReceiverSenderBrowser {
public:
    using ResultsHandler = std::function<void(std::vector<BrowsedService>)>;
    using ServiceRunningHandler = std::function<void(bool)>;

    // `onResults` gets each complete result list, `onServiceRunning` each change of whether the discovery
    // service runs, on the browser's thread.
    ReceiverSenderBrowser(std::shared_ptr<ServiceBrowser> browser, ResultsHandler onResults, ServiceRunningHandler onServiceRunning = {})
        : browser_(std::move(browser)), onResults_(std::move(onResults)), onServiceRunning_(std::move(onServiceRunning)) {}

    void start();
    void stop();
    // Whether the local network shows the sender `peer` now; any thread.
    bool sees(const std::string& peer) const;
    const std::shared_ptr<LockBox<std::set<std::string>>>& visibility() const { return visible_; }

    // The list the settings offer: without this computer's own sender (`ownSenderIDs`); results without a
    // TXT "id" stay.
    static std::vector<BrowsedService> withoutOwnSender(std::vector<BrowsedService> results,
                                                        const std::set<std::string>& ownSenderIDs);

private:
    const std::shared_ptr<ServiceBrowser> browser_;
    const ResultsHandler onResults_;
    const ServiceRunningHandler onServiceRunning_;
    const std::shared_ptr<LockBox<std::set<std::string>>> visible_ = std::make_shared<LockBox<std::set<std::string>>>();
    std::unique_ptr<ServiceBrowsing> browsing_;
};

}  // namespace velkora
