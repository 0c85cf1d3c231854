/*
 * Runs two window browsers for a session: one that serves the device while video is on, and a peek
 * that serves it from the trackpad stage while video is off. Both are built by the same factory
 * and send through callbacks that hop to the session's queue and check there that the sending
 * browser is still the installed one. The peek is also bound to a token taken from the request,
 * kept in peekToken_ for the queue's own decisions and in peekAuthority_ for the check handed to
 * the browser. Both are set before the peek starts and cleared when it stops.
 */
#include "sender/SessionWindowBrowsers.h"

#include <nlohmann/json.hpp>

#include "displays/VirtualDisplayRegistry.h"
#include "wire/TrackpadLayout.h"
#include "foundation/UUIDText.h"
#include "sender/SenderSession.h"

namespace velkora {
namespace {

// Of the window actions only "activate" passes; an action that is missing or not a string is
// refused like any other type.
bool isPeekRequest(const std::string& type, const nlohmann::json& message) {
    if (type == "windowAction") {
        auto action = message.find("action");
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

SessionWindowBrowsers::SessionWindowBrowsers(SenderSession& session, Services services)
    : session_(session), services_(std::move(services)) {}

SessionWindowBrowsers::~SessionWindowBrowsers() = default;

// A missing install ID and an empty one both become "mac", so a browser is never built with an
// empty host ID.
std::string SessionWindowBrowsers::hostID() const {
    std::optional<std::string> id = session_.installID_ ? session_.installID_() : std::nullopt;
    return id && !id->empty() ? *id : "mac";
}

// Returns the existing browser, or null when there is no factory or it yields nothing; a failed
// attempt stores nothing, so the next call tries again.
std::shared_ptr<WindowBrowserService> SessionWindowBrowsers::ensureWindowBrowser() {
    if (windowBrowser_ || !services_.make) return windowBrowser_;
    auto browser = services_.make(hostID());
    if (!browser) return nullptr;
    // The browser owns the callback, so a strong reference inside it would keep the browser alive
    // for good.
    std::weak_ptr<WindowBrowserService> weak = browser;
    browser->sendMessage = [queue = session_.queue_, box = session_.selfBox(), weak](const nlohmann::ordered_json& message) {
        SenderSession::postThroughSelfBox(box, *queue, [weak, message](SenderSession& s) {
            auto current = weak.lock();
            // Tested on the queue rather than when the message was made: a browser replaced or
            // stopped in between no longer matches, and its message is dropped.
            if (!current || s.windowBrowsers_->windowBrowser_ != current) return;
            if (!s.isSessionAdmitted() || !s.videoEnabled() || !s.privacyGate_.isUnlocked()) return;
            s.sendControlMessage(message);
        });
    };
    // The session's address serves only as the key under which the registry lists its displays; it
    // is not dereferenced here.
    browser->ownDisplayIDs = [registry = services_.registry, owner = static_cast<const void*>(&session_)] {
        return registry ? registry->displayIDs(owner) : std::set<uint32_t>{};
    };
    windowBrowser_ = std::move(browser);
    return windowBrowser_;
}

void SessionWindowBrowsers::stopWindowBrowser() {
    // The member is emptied before stop(), so messages the browser has already posted, or posts
    // while stopping, fail the comparison in sendMessage.
    if (auto browser = std::exchange(windowBrowser_, nullptr)) browser->stop();
}

void SessionWindowBrowsers::handleTrackpadPeekRequest(const std::string& type, const nlohmann::json& message) {
    if (!isPeekRequest(type, message)) return;
    auto named = parseTrackpadStagePeekID(message);
    // Brought to canonical form because the token is compared as text with peekToken_ and
    // peekAuthority_.
    auto token = named ? canonicalUUIDString(*named) : std::nullopt;
    if (!token) return;
    const uint64_t generation = session_.activeConnectionGeneration();
    if (!isTrackpadPeekAllowed(generation)) return;
    if (token != peekToken_) {
        // Only a catalog request opens a peek; anything else for an unknown peek is stale.
        if (type != "windowCatalogRequest" || !services_.make) return;
        // Only one peek exists at a time: a catalog request with another token ends the current
        // one.
        stopTrackpadPeek();
        auto browser = services_.make(hostID());
        if (!browser) return;
        std::weak_ptr<WindowBrowserService> weak = browser;
        browser->sendMessage = [queue = session_.queue_, box = session_.selfBox(), weak, generation,
                                token = *token](const nlohmann::ordered_json& message) {
            // Filtered before the hop, so thumbnails and other refused messages never reach the
            // session's queue.
            if (!isForwardedPeekMessage(message)) return;
            queue->post([box, weak, generation, message, token] {
                sendTrackpadStagePeek(box, weak, generation, message, token);
            });
        };
        peekBrowser_ = browser;
        peekToken_ = token;
        // Must precede start() and handleRequest(), since isTrackpadPeekRequestCurrent refuses
        // requests whose token is not the one set here.
        peekAuthority_.set(token);
        browser->start();
    }
    // peekBrowser_ is set here: a token equal to peekToken_ means a peek is open, because browser
    // and token are set and cleared together. The check passed along lets the browser ask later
    // whether this request still counts.
    peekBrowser_->handleRequest(message, [box = session_.selfBox(), token, generation] {
        return isTrackpadPeekRequestCurrent(box, token, generation);
    });
}

void SessionWindowBrowsers::stopTrackpadPeek() {
    if (auto browser = std::exchange(peekBrowser_, nullptr)) browser->stop();
    peekToken_.reset();
    peekAuthority_.set(std::nullopt);
}

// A peek requires video to be off, the reverse of the test in ensureWindowBrowser, so a message is
// let through for one of the two browsers at most.
bool SessionWindowBrowsers::isTrackpadPeekAllowed(uint64_t generation) const {
    const SenderSession& s = session_;
    return !s.isStopped() && !s.videoEnabled() && s.transport_ && s.transport_->connectionReady() &&
           s.privacyGate_.isUnlocked() && s.isWindowControlAllowed(generation);
}

bool SessionWindowBrowsers::isTrackpadPeekRequestCurrent(const std::shared_ptr<SenderSessionSelfBox>& box,
                                                         const std::optional<std::string>& token, uint64_t generation) {
    auto sender = box->load().lock();
    if (!sender) return false;
    if (sender->windowBrowsers_->peekAuthority_.get() != token) return false;
    return sender->isWindowControlAllowed(generation);
}

void SessionWindowBrowsers::sendTrackpadStagePeek(const std::shared_ptr<SenderSessionSelfBox>& box,
                                                  const std::weak_ptr<WindowBrowserService>& browser,
                                                  uint64_t generation, nlohmann::ordered_json message,
                                                  const std::string& token) {
    auto sender = box->load().lock();
    auto current = browser.lock();
    if (!sender || !current) return;
    SessionWindowBrowsers& browsers = *sender->windowBrowsers_;
    // Repeats the permission test because video may have started or the connection changed since
    // the message was posted.
    if (browsers.peekBrowser_ != current || !browsers.isTrackpadPeekAllowed(generation)) return;
    // Tags the message with its token so that the device can match it to the peek it asked for.
    message["trackpadStagePeek"] = token;
    sender->sendControlMessage(message);
}

}  // namespace velkora
