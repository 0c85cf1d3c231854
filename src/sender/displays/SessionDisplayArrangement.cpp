#include "sender/displays/SessionDisplayArrangement.h"

#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangementExclusivity.h"
#include "displays/arrangement/DisplayArrangementService.h"
#include "displays/virtual/DisplayPlacementMemory.h"
#include "displays/arrangement/LiveDisplayOriginConfigurator.h"
#include "displays/virtual/VirtualDisplay.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "foundation/WireJSON.h"
#include "sender/extend/ExtendDisplayPlanning.h"

namespace velkora {
namespace {

std::optional<std::string> presentKey(const std::string& key) {
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

// What a service needs beside the session, kept alive by the service itself: a late timer or answer
// that still holds the service finds all of it in place even while the session is going away.
struct ArrangementParts {
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<DisplayConfiguration> displays;
    std::shared_ptr<VirtualDisplayRegistry> registry;
    std::unique_ptr<LiveDisplayOriginConfigurator> configurator;
    std::unique_ptr<ClosureDisplayArrangementConfirmer> confirmer;
};

}  // namespace

SessionDisplayArrangement::SessionDisplayArrangement(const SenderSessionFacts& facts, Host& host, Reach reach,
                                                     Collaborators with, Services services)
    : facts_(facts), host_(host), reach_(std::move(reach)), with_(std::move(with)), services_(std::move(services)) {}

SessionDisplayArrangement::~SessionDisplayArrangement() = default;

bool SessionDisplayArrangement::verifyPeer(uint64_t generation, const std::string& peerID,
                                           const std::optional<std::string>& key, bool needsAlwaysAllow) const {
    if (!host_.isWindowControlAllowed(generation)) return false;
    std::optional<std::string> pinned = host_.trustedKeyOf(peerID);
    if (pinned && pinned->empty()) pinned.reset();
    if (pinned != key) return false;
    return !needsAlwaysAllow || isArrangementAlwaysAllowed(peerID, key, with_.defaults);
}

std::shared_ptr<DisplayArrangementService> SessionDisplayArrangement::ensureService() {
    if (service_) return service_;
    if (!services_.exclusivity || !with_.displays) return nullptr;

    auto parts = std::make_shared<ArrangementParts>();
    parts->queue = with_.queue;
    parts->displays = with_.displays;
    parts->registry = services_.registry ? services_.registry : std::make_shared<VirtualDisplayRegistry>();
    const void* owner = with_.displayOwner;
    Reach reach = reach_;
    auto logTo = [reach](std::string_view line) {
        if (auto self = reach()) self->host_.log(line);
    };
    parts->configurator = std::make_unique<LiveDisplayOriginConfigurator>(
        *parts->displays, *parts->registry, [registry = parts->registry, owner] { return registry->displayIDs(owner); },
        logTo);
    // The question goes to the owner on the main actor; an answer reaches the service only while the
    // queue it is posted to still exists. A session gone by then is answered `unavailable` at once, so
    // that a service still alive ends its question and frees the right to arrange.
    parts->confirmer = std::make_unique<ClosureDisplayArrangementConfirmer>(
        [reach, answerQueue = std::weak_ptr<Scheduler>(parts->queue)](
            const DisplayArrangementConfirmationRequest& request, DisplayArrangementConfirming::Completion done) {
            auto guarded = [answerQueue, done = std::move(done)](DisplayArrangementDecision decision) {
                if (auto alive = answerQueue.lock()) done(decision);
            };
            MainActor::post([reach, request, guarded = std::move(guarded)] {
                auto self = reach();
                if (!self || !self->onConfirm) return guarded(DisplayArrangementDecision::unavailable);
                self->onConfirm(request, guarded);
            });
        },
        [reach](uint64_t token) {
            MainActor::post([reach, token] {
                auto self = reach();
                if (self && self->onDismiss) self->onDismiss(token);
            });
        });

    DisplayArrangementService::Environment env;
    // Sent only while this service is the session's and its connection is live and admitted.
    auto current = std::make_shared<std::weak_ptr<DisplayArrangementService>>();
    env.sendMessage = [reach, current, parts](const nlohmann::ordered_json& message) {
        auto self = reach();
        if (!self || self->host_.isStopped()) return;
        if (self->service_ != current->lock()) return;
        if (!self->host_.isSessionAdmitted()) return;
        self->host_.sendControlMessage(message);
    };
    env.onArrangementRestored = [reach](const ArrangementOrigins& origins) {
        if (auto self = reach()) self->rememberVirtualDisplayOrigin(origins);
    };
    env.configurator = parts->configurator.get();
    env.confirmer = parts->confirmer.get();
    env.queue = parts->queue.get();
    env.exclusivity = services_.exclusivity;
    env.deviceName = with_.deviceName;
    env.makeToken = randomArrangementToken;
    env.log = logTo;
    service_ = DisplayArrangementService::make(std::move(env));
    *current = service_;
    return service_;
}

void SessionDisplayArrangement::handleMessage(const std::string& type, const nlohmann::json& message,
                                              bool inputAdmitted) {
    const uint64_t generation = facts_.connectionGeneration;
    const std::string peerID = host_.peerID();
    const std::optional<std::string> key = presentKey(host_.pinnedPeerKey());
    auto verify = [reach = reach_, generation, peerID, key](bool needsAlwaysAllow) {
        auto self = reach();
        return self && self->verifyPeer(generation, peerID, key, needsAlwaysAllow);
    };

    if (type == "displayArrangeRequest") {
        // Always allowed only for the key the trust store pins now: an entry made for an earlier pairing
        // of the same device does not count for a new key.
        std::optional<std::string> pinned = host_.trustedKeyOf(peerID);
        const bool alwaysAllowed =
            key && pinned && *pinned == *key && isArrangementAlwaysAllowed(peerID, key, with_.defaults);
        auto service = ensureService();
        if (!service) return;
        service->handleRequest(message, inputAdmitted, alwaysAllowed,
                               [verify, alwaysAllowed] { return verify(alwaysAllowed); });
        return;
    }
    if (!service_) return;
    const auto req = wire::readInteger(message, "req");
    if (!req) return;
    if (type == "displayArrangeKeep") {
        const bool verified = inputAdmitted && verify(false);
        service_->keep(*req, verified);
    } else if (type == "displayArrangeRevert") {
        service_->revertRequested(*req);
    }
}

void SessionDisplayArrangement::recheckControl() {
    if (service_) service_->recheckControl();
}

void SessionDisplayArrangement::sessionEnded() {
    if (service_) service_->sessionEnded();
}

void SessionDisplayArrangement::rememberVirtualDisplayOrigin(const ArrangementOrigins& origins) {
    auto display = host_.extendDisplay();
    if (!display || facts_.mode != CaptureMode::extend || !facts_.hello || !with_.displays) return;
    auto origin = origins.find(display->displayID());
    if (origin == origins.end()) return;
    const DisplayRect bounds = with_.displays->facts(display->displayID()).bounds;
    saveDisplayOrigin(with_.defaults, *with_.displays, extendDisplayKey(*facts_.hello, with_.displaySerial),
                      DisplayRect{origin->second.x, origin->second.y, bounds.width, bounds.height});
}

}  // namespace velkora
