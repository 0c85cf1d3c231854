/*
 * Builds the file browser on first use and wires its callbacks to the session. They hold the
 * session's box or copied values, not the session itself, and the finished browser is stored only
 * once they are set.
 */
#include "sender/SessionFileBrowser.h"

#include <nlohmann/json.hpp>

#include "sender/SenderSession.h"

namespace velkora {

std::shared_ptr<RemoteFileBrowser> SessionFileBrowser::ensureFileBrowser() {
    if (browser_ || !services_.make) return browser_;
    auto browser = services_.make();
    if (!browser) return nullptr;
    SenderSession& s = session_;
    // The closure below is stored in the browser itself; a strong pointer there would keep the
    // browser alive for good.
    std::weak_ptr<RemoteFileBrowser> weak = browser;
    auto box = s.selfBox();
    browser->sendMessage = [queue = s.queue_, box, weak](const nlohmann::ordered_json& message) {
        SenderSession::postThroughSelfBox(box, *queue, [weak, message](SenderSession& sender) {
            auto current = weak.lock();
            // Checked when the step runs, so a message queued before stop() is dropped afterwards.
            if (!current || sender.fileBrowser_->browser_ != current || !sender.isSessionAdmitted()) return;
            sender.sendControlMessage(message);
        });
    };
    // The generation is fixed here, so later questions still carry it after a reconnect.
    browser->askConsent = [box, generation = s.activeConnectionGeneration()](std::optional<std::set<std::string>> capabilities) {
        SenderSession::runOnMainActor([box, generation, capabilities = std::move(capabilities)] {
            auto sender = box->load().lock();
            if (sender && sender->fileBrowser_->onConsentRequest)
                sender->fileBrowser_->onConsentRequest(generation, capabilities);
        });
    };
    // The policy is the one kept for the peer whose key this connection pinned: the "id" a hello carries
    // is the device's own word and could name another device.
    if (services_.loadPolicy && s.settings_.transport && !s.settings_.transport->tls().peerID.empty())
        browser->livePolicy = [load = services_.loadPolicy, peerID = s.settings_.transport->tls().peerID] {
            return load(peerID);
        };
    browser_ = std::move(browser);
    return browser_;
}

void SessionFileBrowser::stop() {
    // browser_ is emptied first, so a repeated stop does nothing.
    if (auto browser = std::exchange(browser_, nullptr)) browser->stop();
}

void SessionFileBrowser::revokeAccess() {
    if (auto browser = browser_) browser->revokeAccess();
}

}  // namespace velkora
