#pragma once
// The session's side of display arrangement: routes the device's three arrangement commands to the
// session's `DisplayArrangementService` (made on the first request), tells that service whether the peer
// may still arrange (its pinned key, window control, and the owner's "always allow" when the request
// relied on it), carries its state messages to the device while the session is live and admitted, asks
// the owner through the callbacks below, and remembers where the session's own display ends up after a
// revert. Lives in the session; runs on the sender queue unless said otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "displays/DisplayArrangementConfirmation.h"
#include "displays/DisplayArrangementValidation.h"

namespace velkora {

class SenderSession;
struct SenderSessionSelfBox;
class DisplayArrangementService;
class DisplayArrangementExclusivity;
class VirtualDisplayRegistry;

class SessionDisplayArrangement {
public:
    struct Services {
        // The program's one exclusivity; none: this session cannot arrange displays (requests are dropped).
        DisplayArrangementExclusivity* exclusivity = nullptr;
        // The program's record of its virtual displays; none: no display counts as the program's.
        std::shared_ptr<VirtualDisplayRegistry> registry;
    };

    SessionDisplayArrangement(SenderSession& session, Services services);
    ~SessionDisplayArrangement();

    // "displayArrangeRequest", "displayArrangeKeep" or "displayArrangeRevert", after the dispatcher's
    // conditions; `inputAdmitted`: device input may act now.
    void handleMessage(const std::string& type, const nlohmann::json& message, bool inputAdmitted);
    // Whether the session's service exists (keep and revert go nowhere before the first request).
    bool exists() const { return service_ != nullptr; }
    // Input control or the peer's standing may have changed.
    void recheckControl();
    // The session stopped or its connection was invalidated.
    void sessionEnded();
    const std::shared_ptr<DisplayArrangementService>& service() const { return service_; }

    // Set by the owner before the session starts; called on the main actor. `onConfirm` asks the owner
    // and answers through `done` (at most once); `onDismiss` withdraws the question of a token. Without
    // `onConfirm` every question is answered `unavailable`.
    std::function<void(const DisplayArrangementConfirmationRequest&, DisplayArrangementConfirming::Completion done)>
        onConfirm;
    std::function<void(uint64_t token)> onDismiss;

    // Whether the device of `peerID`, pinned by `key` on this session's connection, may still arrange:
    // the session exists, window control is allowed on `generation`, the trust store pins the same key
    // (both absent counts as the same) and, when `needsAlwaysAllow`, the owner always allows it.
    static bool verifyArrangementPeer(const std::shared_ptr<SenderSessionSelfBox>& box, uint64_t generation,
                                      const std::string& peerID, const std::optional<std::string>& key,
                                      bool needsAlwaysAllow);

private:
    std::shared_ptr<DisplayArrangementService> ensureService();
    // After a revert: where the session's Extend display now stands is remembered for its next session.
    void rememberVirtualDisplayOrigin(const ArrangementOrigins& origins);

    SenderSession& session_;
    Services services_;
    std::shared_ptr<DisplayArrangementService> service_;
};

}  // namespace velkora
