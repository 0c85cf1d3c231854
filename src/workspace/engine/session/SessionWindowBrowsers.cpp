/*
 * Makes the session's two window browsers on demand and routes their messages back through the
 * sender queue. The session's own browser is switched on and off as the host's state changes and
 * sends only with video on; the peek browser is created by a catalog request, is tied to a token
 * and sends only with video off. Outgoing messages are checked on the queue against the browser
 * held at that moment, so clearing or replacing the member silences the old one. Peek requests are
 * checked through a locked copy of the token instead, because the browser asks from its own queue.
 */
#include "workspace/engine/session/SessionWindowBrowsers.h"

#include <nlohmann/json.hpp>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "wire/TrackpadLayout.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

bool isPeekRequest(const std::string& type, const nlohmann::json& message) {
    if (type == "windowAction") {
        auto action = message.find("action");
        // The type test comes before `get`, which would throw on an `action` that is not a string.
        return action != message.end() && action->is_string() && action->get<std::string>() == "activate";
    }
    return type == "windowCatalogRequest" || type == "appCatalogRequest" || type == "appLaunch" ||
           type == "windowThumbnailRequest";
}

// The peek shows the device this computer's catalogs and icons, never still images of its windows.
bool isForwardedPeekMessage(const nlohmann::ordered_json& message) {
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return false;
    const auto& text = type->get_ref<const std::string&>();
    return text == "windowCatalog" || text == "appCatalog" || text == "appIcon";
}

}  // namespace

SessionWindowBrowsers::SessionWindowBrowsers(Host& host, std::shared_ptr<Scheduler> queue, Reach reach,
                                             Services services)
    : host_(host), queue_(std::move(queue)), reach_(std::move(reach)), services_(std::move(services)) {}

SessionWindowBrowsers::~SessionWindowBrowsers() = default;

std::string SessionWindowBrowsers::hostID() const {
    std::optional<std::string> id = services_.installID ? services_.installID() : std::nullopt;
    return id && !id->empty() ? *id : "mac";
}

// When the factory yields nothing, nothing is stored, so the next call tries again.
std::shared_ptr<WindowBrowserService> SessionWindowBrowsers::ensureWindowBrowser() {
    if (windowBrowser_ || !services_.make) return windowBrowser_;
    auto browser = services_.make(hostID(), true, host_.browsingDevice());
    if (!browser) return nullptr;
    // The browser owns the closure below; a strong pointer in it would be a cycle that keeps the
    // browser alive for good.
    std::weak_ptr<WindowBrowserService> weak = browser;
    browser->sendMessage = [queue = queue_, reach = reach_, weak](const nlohmann::ordered_json& message) {
        queue->post([reach, weak, message] {
            auto self = reach();
            if (!self) return;
            auto current = weak.lock();
            if (!current || self->windowBrowser_ != current) return;
            Host& host = self->host_;
            // Asked when the task runs, not when the browser sent: the session may have been
            // locked or its video turned off in between.
            if (!host.isSessionAdmitted() || !host.videoEnabled() || !host.isUnlocked()) return;
            host.sendControlMessage(message);
        });
    };
    // The registry is captured as a raw pointer, so it must outlive the browser.
    browser->ownDisplayIDs = [registry = services_.registry, owner = services_.displayOwner] {
        return registry ? registry->displayIDs(owner) : std::set<uint32_t>{};
    };
    // Stored only after both hooks are set, and before `followSession`, which acts on the member
    // and may activate the browser at once.
    windowBrowser_ = std::move(browser);
    followSession();
    return windowBrowser_;
}

void SessionWindowBrowsers::followSession() {
    // Passes the whole condition each time rather than a change, so it can be called after any
    // state change, in any order.
    if (windowBrowser_)
        windowBrowser_->setActive(!host_.isStopped() && host_.captureActive() && host_.videoEnabled() &&
                                  host_.isSessionAdmitted() && host_.isUnlocked());
}

void SessionWindowBrowsers::stopWindowBrowser() {
    // The member is emptied before `stop`, so a message still queued by this browser no longer
    // finds it as the current one.
    if (auto browser = std::exchange(windowBrowser_, nullptr)) browser->stop();
}

void SessionWindowBrowsers::displaysChanged() {
    if (windowBrowser_) windowBrowser_->displaysChanged();
    if (peekBrowser_) peekBrowser_->displaysChanged();
}

void SessionWindowBrowsers::handleTrackpadPeekRequest(const std::string& type, const nlohmann::json& message) {
    if (!isPeekRequest(type, message)) return;
    auto named = parseTrackpadStagePeekID(message);
    // The canonical form makes the same UUID in another letter case match the running peek instead
    // of replacing it.
    auto token = named ? canonicalUUIDString(*named) : std::nullopt;
    if (!token) return;
    const uint64_t generation = host_.activeConnectionGeneration();
    if (!isTrackpadPeekAllowed(generation)) return;
    // `token` holds a value here, so with no peek running the empty `peekToken_` always differs
    // and this branch is taken.
    if (token != peekToken_) {
        // Only a catalog request opens a peek; anything else for an unknown peek is stale.
        if (type != "windowCatalogRequest" || !services_.make) return;
        // The old peek ends before the new browser is made; if none can be made, no peek is left
        // running.
        stopTrackpadPeek();
        auto browser = services_.make(hostID(), false, host_.browsingDevice());
        if (!browser) return;
        std::weak_ptr<WindowBrowserService> weak = browser;
        browser->sendMessage = [queue = queue_, reach = reach_, weak, generation,
                                token = *token](const nlohmann::ordered_json& message) {
            // Needs no session state, so unwanted messages are dropped before they are copied and
            // queued.
            if (!isForwardedPeekMessage(message)) return;
            queue->post([reach, weak, generation, message, token] {
                sendTrackpadStagePeek(reach, weak, generation, message, token);
            });
        };
        peekBrowser_ = browser;
        peekToken_ = token;
        // Must be set before the request is handed over below, because `current` compares against
        // this copy and would otherwise refuse the peek's own first request.
        peekAuthority_.set(token);
        browser->start();
    }
    auto current = [reach = reach_, token, generation] { return isTrackpadPeekRequestCurrent(reach, token, generation); };
    // A peek's requests count as made with input control; they act only while the peek is current.
    peekBrowser_->handleRequest(message, current, true, current);
}

void SessionWindowBrowsers::stopTrackpadPeek() {
    if (auto browser = std::exchange(peekBrowser_, nullptr)) browser->stop();
    peekToken_.reset();
    // Requests the browser still holds carry a real token, so they no longer match and count as
    // outdated.
    peekAuthority_.set(std::nullopt);
}

// Requires video off, while the session's own browser requires it on, so the two never send under
// the same state.
bool SessionWindowBrowsers::isTrackpadPeekAllowed(uint64_t generation) const {
    return !host_.isStopped() && !host_.videoEnabled() && host_.connectionReady() && host_.isUnlocked() &&
           host_.isWindowControlAllowed(generation);
}

bool SessionWindowBrowsers::isTrackpadPeekRequestCurrent(const Reach& reach, const std::optional<std::string>& token,
                                                         uint64_t generation) {
    auto self = reach();
    if (!self) return false;
    // Off the sender queue only the locked token and `isWindowControlAllowed` may be read;
    // `peekToken_` and the other host state belong to that queue.
    if (self->peekAuthority_.get() != token) return false;
    return self->host_.isWindowControlAllowed(generation);
}

void SessionWindowBrowsers::sendTrackpadStagePeek(const Reach& reach, const std::weak_ptr<WindowBrowserService>& browser,
                                                  uint64_t generation, nlohmann::ordered_json message,
                                                  const std::string& token) {
    auto self = reach();
    auto current = browser.lock();
    if (!self || !current) return;
    // Repeats the check made when the request came in, since video may have started or the peek
    // been replaced while the message waited.
    if (self->peekBrowser_ != current || !self->isTrackpadPeekAllowed(generation)) return;
    // `message` is taken by value so that the token can be added to this copy.
    message["trackpadStagePeek"] = token;
    self->host_.sendControlMessage(message);
}

}  // namespace velkora
