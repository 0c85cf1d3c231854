/*
 * Turns each result list of the service browser into a set of sender identifiers, which sees()
 * then queries, and passes the list on to the results handler. start() needs a browser and does
 * nothing while a browse is already held; stop() releases that browse.
 */
#include "receiver/listeners/ReceiverSenderBrowser.h"

#include <algorithm>

namespace velkora {

void ReceiverSenderBrowser::start() {
    if (browsing_ || !browser_) return;
    // A failed browse stays as it is: it delivers nothing more and is not restarted.
    browsing_ = browser_->browse(
        kSenderPairingServiceType,
        [visible = visible_, onResults = onResults_](std::vector<BrowsedService> results) {
            // The callback holds the shared set and the handler themselves, not this object, so it
            // never reaches into a destroyed browser.
            std::set<std::string> ids;
            for (const auto& result : results) {
                if (!result.txt) continue;
                auto id = result.txt->find("id");
                if (id != result.txt->end()) ids.insert(id->second);
            }
            // Replaced whole, so a sender missing from the newest list drops out, and before the
            // handler runs, so it already finds this list's identifiers.
            visible->set(std::move(ids));
            if (onResults) onResults(std::move(results));
        },
        [](std::string) {}, onServiceRunning_);
}

void ReceiverSenderBrowser::stop() { browsing_.reset(); }

bool ReceiverSenderBrowser::sees(const std::string& peer) const { return visible_->get().count(peer) > 0; }

std::vector<BrowsedService> ReceiverSenderBrowser::withoutOwnSender(std::vector<BrowsedService> results,
                                                                 const std::set<std::string>& ownSenderIDs) {
    if (ownSenderIDs.empty()) return results;
    std::erase_if(results, [&](const BrowsedService& result) {
        if (!result.txt) return false;
        auto id = result.txt->find("id");
        return id != result.txt->end() && ownSenderIDs.count(id->second) > 0;
    });
    return results;
}

}  // namespace velkora
