#include "files/FilesConsent.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velkora {
namespace {

std::string_view stateName(FilesConsent::State state) {
    switch (state) {
        case FilesConsent::State::denied: return "denied";
        case FilesConsent::State::revoked: return "revoked";
        default: return "asking";
    }
}

bool holdsAll(const FilesCapabilities& held, const FilesCapabilities& wanted) {
    return std::includes(held.begin(), held.end(), wanted.begin(), wanted.end());
}

}  // namespace

std::optional<FilesGrant> FilesConsent::effectiveGrant() {
    if (state_ != State::granted || !grant_) return std::nullopt;
    const FilesDevicePolicy policy = host_.storedPolicy().value_or(FilesDevicePolicy::defaultPolicy());
    if (policy.access == FilesAccess::block) {
        state_ = State::denied;
        return std::nullopt;
    }
    if (grant_->duration == FilesGrant::Duration::always) {
        if (policy.access != FilesAccess::always) {
            state_ = State::revoked;
            return std::nullopt;
        }
        grant_ = FilesGrant{FilesGrant::Duration::always, policy.scope, policy.capabilities, policy.showHidden};
    }
    FilesGrant grant = *grant_;
    grant.capabilities.insert(sessionCapabilities_.begin(), sessionCapabilities_.end());
    return grant;
}

std::optional<std::string_view> FilesConsent::refusal(std::optional<FilesGrant>& grant) {
    switch (state_) {
        case State::none:
        case State::asking: return "asking";
        case State::denied: return "denied";
        case State::revoked: return "revoked";
        case State::granted: break;
    }
    grant = effectiveGrant();
    if (!grant) return stateName(state_);
    return std::nullopt;
}

void FilesConsent::stateRequest(std::optional<int64_t> req) {
    if (state_ != State::none && state_ != State::revoked) return sendState(req);
    const auto policy = host_.storedPolicy();
    if (policy && policy->access == FilesAccess::block) {
        state_ = State::denied;
        return sendState(req);
    }
    state_ = State::asking;
    host_.log("files: asking the owner to allow browsing");
    host_.askOwner(std::nullopt);
    sendState(req);
}

void FilesConsent::sendState(std::optional<int64_t> req) {
    if (!host_.isEnabled()) return host_.send(filesState(req, "off"));
    std::optional<FilesGrant> grant;
    if (auto refused = refusal(grant)) return host_.send(filesState(req, *refused));
    const auto roots = host_.roots(grant->scope);
    nlohmann::ordered_json message = filesState(req, roots.empty() ? "noFolders" : "ready");
    message["roots"] = nlohmann::ordered_json::array();
    for (const auto& root : roots) {
        nlohmann::ordered_json item;
        item["id"] = root.id;
        item["name"] = rootDisplayName(root.path);
        message["roots"].push_back(std::move(item));
    }
    message["grant"] = wireRecord(*grant);
    host_.send(message);
}

void FilesConsent::requestAccess(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant) {
    FilesCapabilities wanted;
    for (const auto& name : filesrequest::strings(request, "caps"))
        if (auto capability = filesCapability(name)) wanted.insert(*capability);
    if (wanted.empty()) return host_.send(filesError("requestAccess", req, "badRequest"));
    if (holdsAll(grant.capabilities, wanted)) return host_.send(filesReply("requestAccess", req));
    if (pending_) return host_.send(filesError("requestAccess", req, "asking"));
    pending_ = PendingAccess{wanted, req};
    host_.log("files: asking the owner for " + quotedCapabilityList(wanted));
    host_.askOwner(wanted);
}

void FilesConsent::applyDecision(std::optional<FilesGrant> grant) {
    if (state_ != State::asking) {
        host_.log("files: the owner's answer came while nobody was asking; dropped");
        return;
    }
    state_ = grant ? State::granted : State::denied;
    grant_ = std::move(grant);
    host_.log("files: " + (grant_ ? summary(*grant_) : std::string("declined")));
    sendState(std::nullopt);
}

void FilesConsent::answerAccess(std::optional<FilesCapabilities> capabilities) {
    if (!pending_) return;
    const PendingAccess pending = std::exchange(pending_, std::nullopt).value();
    if (capabilities) sessionCapabilities_.insert(capabilities->begin(), capabilities->end());
    const auto grant = effectiveGrant();
    const bool ok = grant && holdsAll(grant->capabilities, pending.capabilities);
    host_.send(ok ? filesReply("requestAccess", pending.req) : filesError("requestAccess", pending.req, "denied"));
    sendState(std::nullopt);
}

void FilesConsent::revoke() {
    if (state_ == State::none || state_ == State::revoked) return;
    state_ = State::revoked;
    grant_.reset();
    pending_.reset();
    sessionCapabilities_.clear();
    host_.log("files: access revoked by the owner");
    nlohmann::ordered_json message = filesState(std::nullopt, "revoked");
    message["ok"] = true;
    host_.send(message);
}

}  // namespace velkora
