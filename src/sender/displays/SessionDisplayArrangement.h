#pragma once
// The session's side of display arrangement: routes the device's three arrangement commands to the
// session's `DisplayArrangementService` (made on the first request), tells that service whether the peer
// may still arrange (its pinned key, window control, and the owner's "always allow" when the request
// relied on it), carries its state messages to the device while the session is live and admitted, asks
// the owner through the callbacks below, and remembers where the session's own display ends up after a
// revert. Lives in the session; runs on the sender queue unless said otherwise. Reaches the session
// only through `Host`, and from a late timer or answer only through its reach.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "displays/arrangement/DisplayArrangementValidation.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class DisplayArrangementService;
class DisplayArrangementExclusivity;
class DisplayConfiguration;
class Scheduler;
class UserDefaults;
class VirtualDisplay;
class VirtualDisplayRegistry;

class SessionDisplayArrangement {
public:
    // What arranging asks of its session (queue).
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isStopped() const = 0;
        virtual bool isSessionAdmitted() const = 0;
        virtual bool isWindowControlAllowed(uint64_t generation) const = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        virtual void log(std::string_view line) = 0;
        // The device the session dials: its peer ID and the key pinned on its connection (both empty
        // without a transport).
        virtual std::string peerID() const = 0;
        virtual std::string pinnedPeerKey() const = 0;
        // The key the trust store pins for `peerID` now; nothing when it is not paired.
        virtual std::optional<std::string> trustedKeyOf(const std::string& peerID) const = 0;
        // The session's Extend display, when it has one.
        virtual std::shared_ptr<VirtualDisplay> extendDisplay() const = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionDisplayArrangement>()>;

    // What the component is given of its session at the start.
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;
        std::shared_ptr<DisplayConfiguration> displays;  // none: the session cannot arrange displays
        UserDefaults& defaults;
        std::string deviceName;             // told to the service for its questions and log
        uint32_t displaySerial = 0;         // part of the key the Extend display's origin is stored under
        const void* displayOwner = nullptr;  // the key the registry files the session's own displays under
    };

    struct Services {
        // The program's one exclusivity; none: this session cannot arrange displays (requests are dropped).
        DisplayArrangementExclusivity* exclusivity = nullptr;
        // The program's record of its virtual displays; none: no display counts as the program's.
        std::shared_ptr<VirtualDisplayRegistry> registry;
    };

    SessionDisplayArrangement(const SenderSessionFacts& facts, Host& host, Reach reach, Collaborators with,
                              Services services);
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
    // window control is allowed on `generation`, the trust store pins the same key (both absent counts as
    // the same) and, when `needsAlwaysAllow`, the owner always allows it.
    bool verifyPeer(uint64_t generation, const std::string& peerID, const std::optional<std::string>& key,
                    bool needsAlwaysAllow) const;

private:
    std::shared_ptr<DisplayArrangementService> ensureService();
    // After a revert: where the session's Extend display now stands is remembered for its next session.
    void rememberVirtualDisplayOrigin(const ArrangementOrigins& origins);

    const SenderSessionFacts& facts_;
    Host& host_;
    Reach reach_;
    Collaborators with_;
    Services services_;
    std::shared_ptr<DisplayArrangementService> service_;
};

}  // namespace velkora
