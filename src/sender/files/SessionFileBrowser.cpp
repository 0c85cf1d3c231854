#include "sender/files/SessionFileBrowser.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"

namespace velkora {
namespace {

// Whether an owner's answer, asked for on connection `askedOn`, still reaches the device; one that does not is
// logged, as the device then waits for it in vain.
bool answerReaches(bool browsing, uint64_t askedOn, uint64_t live) {
    if (browsing && askedOn == live) return true;
    if (!browsing) log("files: the owner's answer came after the session's file browser stopped; dropped");
    else log("files: the owner's answer came for connection " + std::to_string(askedOn) + ", not the one live (" + std::to_string(live) + "); dropped");
    return false;
}

}  // namespace

std::shared_ptr<RemoteFileBrowser> SessionFileBrowser::ensureFileBrowser() {
    if (browser_ || !services_.make) return browser_;
    auto browser = services_.make();
    if (!browser) return nullptr;
    std::weak_ptr<RemoteFileBrowser> weak = browser;
    browser->sendMessage = [queue = queue_, reach = reach_, weak](const nlohmann::ordered_json& message) {
        queue->post([reach, weak, message] {
            auto self = reach();
            if (!self) return;
            auto current = weak.lock();
            if (!current || self->browser_ != current || !self->host_.isSessionAdmitted()) return;
            self->host_.sendControlMessage(message);
        });
    };
    // Asked on the connection live when the question comes: the browser outlives every re-dial.
    browser->askConsent = [queue = queue_, reach = reach_, weak](std::optional<std::set<std::string>> capabilities) {
        queue->post([reach, weak, capabilities = std::move(capabilities)] {
            auto self = reach();
            auto current = weak.lock();
            if (!self || !current || self->browser_ != current) return;
            if (capabilities) self->pendingCapabilities_ = capabilities;
            else self->pendingBrowsing_ = true;
            self->ask(capabilities);
        });
    };
    // The policy is the one kept for the peer whose key this connection pinned: the "id" a hello carries
    // is the device's own word and could name another device.
    if (services_.loadPolicy) {
        if (std::string peerID = host_.pinnedPeerID(); !peerID.empty())
            browser->livePolicy = [load = services_.loadPolicy, peerID = std::move(peerID)] { return load(peerID); };
    }
    browser_ = std::move(browser);
    return browser_;
}

void SessionFileBrowser::ask(std::optional<std::set<std::string>> capabilities) {
    MainActor::post([reach = reach_, generation = host_.activeConnectionGeneration(), capabilities = std::move(capabilities)] {
        auto self = reach();
        if (self && self->onConsentRequest) self->onConsentRequest(generation, capabilities);
    });
}

void SessionFileBrowser::connectionChanged() {
    if (!browser_) return;
    if (pendingBrowsing_) ask(std::nullopt);
    if (pendingCapabilities_) ask(pendingCapabilities_);
}

void SessionFileBrowser::stop() {
    pendingBrowsing_ = false;
    pendingCapabilities_.reset();
    if (auto browser = std::exchange(browser_, nullptr)) browser->stop();
}

void SessionFileBrowser::revokeAccess() {
    if (auto browser = browser_) browser->revokeAccess();
}

void SessionFileBrowser::applyConsentDecision(uint64_t generation, std::optional<FilesGrant> grant) {
    if (!answerReaches(bool(browser_), generation, host_.activeConnectionGeneration())) return;
    pendingBrowsing_ = false;
    browser_->applyConsentDecision(std::move(grant));
}

void SessionFileBrowser::answerAccessRequest(uint64_t generation, std::optional<FilesCapabilities> capabilities) {
    if (!answerReaches(bool(browser_), generation, host_.activeConnectionGeneration())) return;
    pendingCapabilities_.reset();
    browser_->answerAccessRequest(std::move(capabilities));
}

}  // namespace velkora
