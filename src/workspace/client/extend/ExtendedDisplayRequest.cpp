/*
 * Runs one request at a time to create or remove an extended display, from sending the message to
 * its answer or the time limit. A set token_ marks the request as running and decides which answer
 * apply accepts. After "ready" or "removed" apply leaves the request open, so the caller has to
 * call end once it has acted on the outcome; until then start refuses another and the timeout can
 * still fail this one.
 */
#include "workspace/client/extend/ExtendedDisplayRequest.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "foundation/text/UUIDText.h"

namespace velkora {

namespace {

// The sender echoes the token in upper case.
bool sameToken(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper((unsigned char)x) == std::toupper((unsigned char)y);
           });
}

}  // namespace

ExtendedDisplayRequest::ExtendedDisplayRequest(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

ExtendedDisplayRequest::~ExtendedDisplayRequest() {
    if (timeout_) timeout_->cancel();
}

bool ExtendedDisplayRequest::start(const nlohmann::ordered_json& message, std::optional<std::string> pane) {
    if (token_) return false;
    const std::string token = message["request"].get<std::string>();
    // Nothing is stored before the send succeeds, so a failed one leaves no token, no timer and
    // the old notice.
    if (!link_.send || !link_.send(message)) return false;
    token_ = token;
    pane_ = std::move(pane);
    busy_ = true;
    notice_.reset();
    // The weak pointer makes a late timer harmless once this object is gone, and the token keeps a
    // timer of an earlier request from ending a later one.
    timeout_ = main_.schedule(kLimit, [weak = std::weak_ptr<ExtendedDisplayRequest*>(self_), token] {
        auto self = weak.lock();
        if (!self || (*self)->token_ != token) return;
        (*self)->end(true);
    });
    if (link_.announceChange) link_.announceChange();
    return true;
}

bool ExtendedDisplayRequest::create(std::optional<std::string> pane, int width, int height) {
    // Too small is refused, too large is cut: 10000 by 4000 asks for 8192 by 4000, but 10000 by 50
    // sends nothing.
    if (width < 64 || height < 64) return false;
    nlohmann::ordered_json message{{"type", "workspaceExtendedDisplayRequest"},
                                   {"request", randomUUIDText()},
                                   {"action", "create"},
                                   {"width", std::min(width, 8192)},
                                   {"height", std::min(height, 8192)},
                                   {"shape", "automatic"},
                                   {"size", "standard"}};
    return start(message, std::move(pane));
}

bool ExtendedDisplayRequest::remove() {
    if (!source_) return false;
    nlohmann::ordered_json message{{"type", "workspaceExtendedDisplayRequest"}, {"request", randomUUIDText()}, {"action", "remove"}};
    return start(message, std::nullopt);
}

ExtendedDisplayRequest::Outcome ExtendedDisplayRequest::apply(const std::string& request, const std::string& status,
                                                              std::optional<uint32_t> display,
                                                              const std::optional<std::string>& uuid,
                                                              const std::optional<std::string>& host) {
    if (!token_ || !sameToken(*token_, request)) return Outcome::nothing;
    if (status == "ready") {
        if (!display || !uuid || !host) {
            end(true);
            return Outcome::nothing;
        }
        // The source's number has the top bit set, so display 5 becomes 0x80000005 there, while
        // placement_ keeps the plain 5.
        source_ = WorkspaceSource{*host, *display | 0x8000'0000u, std::nullopt, WorkspaceSource::Follow::window, *uuid};
        placement_ = Placement{*display, *uuid, pane_};
        return Outcome::place;
    }
    if (status == "removed") return Outcome::removed;
    end(true);
    return Outcome::nothing;
}

// Leaves source_ alone, so after a failed removal remove can be tried again. The change is
// announced last, when the token is already gone and a listener may start the next request.
void ExtendedDisplayRequest::end(bool failed) {
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    token_.reset();
    placement_.reset();
    pane_.reset();
    busy_ = false;
    if (failed) notice_ = kFailedNotice;
    else notice_.reset();
    if (link_.announceChange) link_.announceChange();
}

void ExtendedDisplayRequest::dismissNotice() {
    if (!notice_) return;
    notice_.reset();
    if (link_.announceChange) link_.announceChange();
}

void ExtendedDisplayRequest::forget() {
    source_.reset();
    if (token_ || notice_) end(false);
}

}  // namespace velkora
