#pragma once
// Consent (main actor): each device's input policy and incoming-session policy, the local user's answers
// to sessions that wait for approval, and the receivers that ask to be dialled back, whether by a token
// in their announcement or on the connect-request listener: the rate limit, the automatic-request rule,
// admission by the incoming-session policy, and the dial-back routes tried in turn.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/connect/ConnectRequestAdmission.h"
#include "devices/connect/ConnectRequestListener.h"
#include "devices/sessions/DeviceSession.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/consent/SenderApprovalDecision.h"
#include "foundation/Executor.h"

namespace velkora {

class SenderConnect;
class SenderDevices;
class SenderSettingsStore;
class UserDefaults;
struct PendingSessionApproval;

// What consent asks of its owner.
class SessionConsentOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // Ends a session as the user's disconnect does: no automatic reconnects to its device.
    virtual void endSessionExplicitly(const std::shared_ptr<DeviceSession>& session) = 0;
    // Drops the device's sessions waiting for the local user's approval, unanswered.
    virtual void dropSessionApprovals(const std::string& peerID) = 0;
    // Whether the device holds a lock-screen control hand-off that would be redeemed now.
    virtual bool lockScreenHandoffMatches(const std::string& peerID) const = 0;
    // The device may no longer work the lock screen: its hand-off, if any, goes.
    virtual void discardLockScreenHandoff(const std::string& peerID) = 0;

protected:
    ~SessionConsentOwner() = default;
};

// What a relay dial gave: the tunnel's loopback port and how to close the tunnel, or the failure's name.
struct RelayDialOutcome {
    std::optional<uint16_t> localPort;
    std::function<void()> closeTunnel;
    std::string failure;
};

class SessionConsent {
public:
    struct Services {
        // The listener on which paired receivers ask to be dialled back; it hands each request over.
        std::function<std::unique_ptr<ConnectRequestListener>(std::function<void(ConnectRequest)>)> makeConnectRequestListener;
        // Dials the peer's media service through the relay; false when no dial started (the relay is off or
        // not running, or the peer has no usable pin). `done` runs on the main actor, once.
        std::function<bool(const std::string& peerID, std::function<void(RelayDialOutcome)> done)> dialRelay;
    };
    // `isPinned`: whether the trust store holds a pin for the peer; `hasRemoteEndpoint`: whether a saved or
    // reported remote endpoint of the peer can be dialled.
    SessionConsent(SessionConsentOwner& owner, SenderDevices& devices, SenderConnect& connect, SenderSettingsStore& settings,
                   UserDefaults& defaults, Scheduler& main, Services services,
                   std::function<bool(const std::string& peerID)> isPinned,
                   std::function<bool(const std::string& peerID)> hasRemoteEndpoint);
    SessionConsent(const SessionConsent&) = delete;
    SessionConsent& operator=(const SessionConsent&) = delete;

    // Makes and starts the connect-request listener.
    void startListening();
    ConnectRequestListener* connectRequestListener() const { return connectRequestListener_.get(); }
    // Requests under way end with the listener; it listens again at once.
    void restartListener();

    bool setPeerInputPolicy(PeerInputRequestPolicy policy, const std::string& peerID);
    bool setIncomingSessionPolicy(std::optional<IncomingSessionPeerPolicy> policy, const std::string& peerID);
    // Whether the device may work the lock screen. Turning it back on is refused (false) while a device
    // controls this computer; turning it off always goes through. The device's live sessions get the
    // new permit either way it is applied.
    bool setLockScreenControl(bool enabled, const std::string& peerID);
    void answerSessionApproval(const PendingSessionApproval& approval, SenderApprovalDecision decision);

    void handleReceiverDialRequests(const std::vector<BrowseResult>& results);
    void handleConnectRequest(const ConnectRequest& request);
    std::optional<bool> admitReceiverRequest(const std::string& peerID, SessionInvitationIntent intent);

private:
    // Sends every live session of the peer its lock-screen permit as now stored.
    void sendLockScreenPermits(const std::string& peerID);
    bool connectOnRequestRoute(const ConnectionTarget& target, const std::string& label, const std::string& peerID,
                               SessionInvitationIntent intent, bool needsApproval);
    // Tries the request's routes from `next` on, until one starts a dial.
    void dialConnectRequestRoutes(const ConnectRequest& request, bool needsApproval, std::vector<DialRoute> routes,
                                  size_t next);
    void finishRelayDial(const ConnectRequest& request, bool needsApproval, std::vector<DialRoute> routes, size_t next,
                         RelayDialOutcome outcome);
    // Records the attempt for `target` and connects it (the steps after a route's own logging).
    bool connectForRequest(const ConnectionTarget& target, SessionInvitationIntent intent, bool needsApproval);

    SessionConsentOwner& owner_;
    SenderDevices& devices_;
    SenderConnect& connect_;
    SenderSettingsStore& settings_;
    UserDefaults& defaults_;
    Scheduler& main_;
    Services services_;
    std::function<bool(const std::string& peerID)> isPinned_;
    std::function<bool(const std::string& peerID)> hasRemoteEndpoint_;
    std::unique_ptr<ConnectRequestListener> connectRequestListener_;
    ConnectRequestRateLimit connectRequestRateLimit_;
    std::map<std::string, std::string> handledConnectRequestTokens_;  // peer -> last "cr" token handled
    std::shared_ptr<SessionConsent*> self_;
};

}  // namespace velkora
