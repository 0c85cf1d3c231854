#include "sender/SessionDisplayArrangement.h"

#include <nlohmann/json.hpp>

#include "displays/DisplayArrangementExclusivity.h"
#include "displays/DisplayArrangementService.h"
#include "displays/DisplayPlacementMemory.h"
#include "displays/LiveDisplayOriginConfigurator.h"
#include "displays/VirtualDisplay.h"
#include "displays/VirtualDisplayRegistry.h"
#include "foundation/UserDefaults.h"
#include "foundation/WireJSON.h"
#include "sender/ExtendDisplayPlanning.h"
#include "sender/SenderSession.h"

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

SessionDisplayArrangement::SessionDisplayArrangement(SenderSession& session, Services services)
    : session_(session), services_(std::move(services)) {}

SessionDisplayArrangement::~SessionDisplayArrangement() = default;

bool SessionDisplayArrangement::verifyArrangementPeer(const std::shared_ptr<SenderSessionSelfBox>& box,
                                                      uint64_t generation, const std::string& peerID,
                                                      const std::optional<std::string>& key, bool needsAlwaysAllow) {
    auto sender = box->load().lock();
    if (!sender) return false;
    if (!sender->isWindowControlAllowed(generation)) return false;
    std::optional<std::string> pinned = sender->pinnedKeyOf_ ? sender->pinnedKeyOf_(peerID) : std::nullopt;
    if (pinned && pinned->empty()) pinned.reset();
    if (pinned != key) return false;
    return !needsAlwaysAllow || isArrangementAlwaysAllowed(peerID, key, sender->defaults_);
}

std::shared_ptr<DisplayArrangementService> SessionDisplayArrangement::ensureService() {
    if (service_) return service_;
    SenderSession& s = session_;
    if (!services_.exclusivity || !s.displayConfiguration_) return nullptr;

    auto parts = std::make_shared<ArrangementParts>();
    parts->queue = s.queue_;
    parts->displays = s.displayConfiguration_;
    parts->registry = services_.registry ? services_.registry : std::make_shared<VirtualDisplayRegistry>();
    const void* owner = &s;
    auto box = s.selfBox();
    auto logTo = [box](std::string_view line) {
        if (auto sender = box->load().lock()) sender->writeLogLine(line);
    };
    parts->configurator = std::make_unique<LiveDisplayOriginConfigurator>(
        *parts->displays, *parts->registry, [registry = parts->registry, owner] { return registry->displayIDs(owner); },
        logTo);
    // The question goes to the owner on the main actor; an answer reaches the service only while the
    // queue it is posted to still exists. A session gone by then is answered `unavailable` at once, so
    // that a service still alive ends its question and frees the right to arrange.
    parts->confirmer = std::make_unique<ClosureDisplayArrangementConfirmer>(
        [box, answerQueue = std::weak_ptr<Scheduler>(parts->queue)](const DisplayArrangementConfirmationRequest& request,
                                                                     DisplayArrangementConfirming::Completion done) {
            auto guarded = [answerQueue, done = std::move(done)](DisplayArrangementDecision decision) {
                if (auto alive = answerQueue.lock()) done(decision);
            };
            SenderSession::runOnMainActor([box, request, guarded = std::move(guarded)] {
                auto sender = box->load().lock();
                if (!sender || !sender->displayArrangement_->onConfirm)
                    return guarded(DisplayArrangementDecision::unavailable);
                sender->displayArrangement_->onConfirm(request, guarded);
            });
        },
        [box](uint64_t token) {
            SenderSession::runOnMainActor([box, token] {
                auto sender = box->load().lock();
                if (sender && sender->displayArrangement_->onDismiss) sender->displayArrangement_->onDismiss(token);
            });
        });

    DisplayArrangementService::Environment env;
    // Sent only while this service is the session's and its connection is live and admitted.
    auto current = std::make_shared<std::weak_ptr<DisplayArrangementService>>();
    env.sendMessage = [box, current, parts](const nlohmann::ordered_json& message) {
        auto sender = box->load().lock();
        if (!sender || sender->isStopped()) return;
        if (sender->displayArrangement_->service_ != current->lock()) return;
        if (!sender->isSessionAdmitted()) return;
        sender->sendControlMessage(message);
    };
    env.onArrangementRestored = [box](const ArrangementOrigins& origins) {
        if (auto sender = box->load().lock()) sender->displayArrangement_->rememberVirtualDisplayOrigin(origins);
    };
    env.configurator = parts->configurator.get();
    env.confirmer = parts->confirmer.get();
    env.queue = parts->queue.get();
    env.exclusivity = services_.exclusivity;
    env.deviceName = s.endpointName();
    env.makeToken = randomArrangementToken;
    env.log = logTo;
    service_ = DisplayArrangementService::make(std::move(env));
    *current = service_;
    return service_;
}

void SessionDisplayArrangement::handleMessage(const std::string& type, const nlohmann::json& message,
                                              bool inputAdmitted) {
    SenderSession& s = session_;
    const uint64_t generation = s.activeConnectionGeneration();
    std::string peerID;
    std::optional<std::string> key;
    if (s.settings_.transport) {
        peerID = s.settings_.transport->tls().peerID;
        key = presentKey(s.settings_.transport->tls().pinnedPeerSPKI);
    }
    auto box = s.selfBox();

    if (type == "displayArrangeRequest") {
        // Always allowed only for the key the trust store pins now: an entry made for an earlier pairing
        // of the same device does not count for a new key.
        std::optional<std::string> pinned = s.pinnedKeyOf_ ? s.pinnedKeyOf_(peerID) : std::nullopt;
        const bool alwaysAllowed = key && pinned && *pinned == *key && isArrangementAlwaysAllowed(peerID, key, s.defaults_);
        auto service = ensureService();
        if (!service) return;
        service->handleRequest(message, inputAdmitted, alwaysAllowed, [box, generation, peerID, key, alwaysAllowed] {
            return verifyArrangementPeer(box, generation, peerID, key, alwaysAllowed);
        });
        return;
    }
    if (!service_) return;
    const auto req = wire::readInteger(message, "req");
    if (!req) return;
    if (type == "displayArrangeKeep") {
        const bool verified = inputAdmitted && verifyArrangementPeer(box, generation, peerID, key, false);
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
    SenderSession& s = session_;
    auto display = s.currentVirtualDisplay();
    if (!display || s.mode() != CaptureMode::extend || !s.lastHello() || !s.displayConfiguration_) return;
    auto origin = origins.find(display->displayID());
    if (origin == origins.end()) return;
    const DisplayRect bounds = s.displayConfiguration_->facts(display->displayID()).bounds;
    saveDisplayOrigin(s.defaults_, *s.displayConfiguration_, extendDisplayKey(*s.lastHello(), s.settings_.displaySerial),
                      DisplayRect{origin->second.x, origin->second.y, bounds.width, bounds.height});
}

}  // namespace velkora
