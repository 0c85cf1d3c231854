#pragma once
// Wake & Connect: one attempt at a time to wake a sleeping paired sender and have it connect. It asks the
// receiver for a manual connect request (so the sender, once awake, dials this receiver), sends three
// bursts of Wake-on-LAN packets to the sender's stored wake data, follows the session through transport,
// authentication and the first picture, asks the sender to light its screen after authentication
// ("promoteInteractiveWake") and gives up 40 s after it began.
//
// Main actor: its operations, the receiver's change notices and its four timers all run on the main
// scheduler. Timer and notice handlers reach the coordinator only while it lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "platform/network/WakeInterfaceFacts.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/control/ReceiverSenderState.h"
#include "receiver/session/ReceiverSessionState.h"
#include "receiver/wake/WakeConnectAttempt.h"
#include "wire/WireEnumerations.h"

namespace velkora {

class StreamReceiver;
class UserDefaults;

// What the coordinator reads and asks of the receiver session (main actor).
class WakeConnectReceiver {
public:
    virtual ~WakeConnectReceiver() = default;
    virtual bool connected() const = 0;
    virtual ReceiverSessionState session() const = 0;
    virtual std::optional<std::string> authenticatedPeerID() const = 0;
    virtual VideoPixelSize videoSize() const = 0;
    virtual std::optional<std::string> promoteInteractiveWakeResult() const = 0;
    virtual std::optional<std::string> lastForgottenPeerID() const = 0;
    virtual void requestManualConnect(const std::string& peer, std::optional<ReceiverDisplayMode> mode) = 0;
    virtual void refreshManualConnect() = 0;
    virtual void withdrawManualConnect(const std::string& peer) = 0;
    virtual void sendPromoteInteractiveWake() = 0;
    // `changed` runs after every change of what the receiver publishes, until the receiver is gone.
    virtual void observe(std::function<void()> changed) = 0;
};

class WakeConnectCoordinator final : public WakeConnecting {
public:
    struct Parts {
        std::shared_ptr<WakeConnectReceiver> receiver;
        Scheduler& main;
        const UserDefaults& defaults;  // the wake hints
        bool separateReceiverRole = false;
        uint16_t wakePort = 9;
        // Where the attempt's lines go; none: the program's log.
        std::function<void(std::string_view)> log;
        // This computer's interfaces, whose subnets' broadcast addresses are the only ones wake packets
        // go to; none: the system's, read at each attempt.
        std::function<std::vector<WakeInterfaceFacts>()> interfaces;
    };
    explicit WakeConnectCoordinator(Parts parts);
    ~WakeConnectCoordinator() override;

    // The coordinator of a running stream receiver.
    static std::shared_ptr<WakeConnectCoordinator> forReceiver(std::shared_ptr<StreamReceiver> receiver,
                                                               Scheduler& main, const UserDefaults& defaults,
                                                               bool separateReceiverRole);

    void begin(const std::string& peer, std::optional<ReceiverDisplayMode> mode) override;
    void cancel() override;
    const WakeConnectAttempt& attempt() const override { return attempt_; }
    const std::optional<std::string>& activePeerID() const override { return activePeerID_; }
    std::string statusText() const override;

    static constexpr Duration kBurstInterval = std::chrono::milliseconds(600);
    static constexpr Duration kTokenRefreshInterval = std::chrono::seconds(5);
    static constexpr Duration kPromoteRetry = std::chrono::seconds(3);
    static constexpr Duration kOverallTimeout = std::chrono::seconds(40);

private:
    using Kind = WakeConnectStage::Kind;
    bool stageIs(std::initializer_list<Kind> kinds) const;
    void setStage(Kind kind);
    void changed();
    void write(const std::string& line) const;
    void subscribeOnce();
    void receiverChanged();
    void sessionChanged(const ReceiverSessionState& session);
    void authenticatedPeerChanged(const std::optional<std::string>& peer);
    void applicationAuthenticated(int64_t generation);
    void backToWaiting(bool renew);
    void renewConnectRequest();
    void startWakeBursts();
    void sendBurst();
    void wakeTick();
    void startTokenRefresh();
    void refreshTick();
    void sendPromote();
    void checkVideo(const VideoPixelSize& size);
    void promoteResult(const std::optional<std::string>& result);
    void end(const std::string& reason, const std::string& line);
    void stopTimers();
    // Runs `body` after `after` on the main scheduler while this coordinator lives.
    Timer arm(Duration after, std::function<void(WakeConnectCoordinator&)> body);

    Parts parts_;
    WakeConnectAttempt attempt_;
    std::optional<std::string> activePeerID_;
    std::optional<ReceiverDisplayMode> activeMode_;
    std::optional<ReceiverSessionState> observedSession_;
    std::optional<std::string> observedAuthenticatedPeerID_;
    bool subscribed_ = false;
    // What the receiver published at its last notice, to pass on only what changed.
    VideoPixelSize seenVideoSize_;
    std::optional<std::string> seenPromoteResult_;
    std::optional<std::string> seenForgottenPeerID_;
    std::string wakeMAC_, wakeBroadcast_;
    Timer wolTimer_, tokenRefreshTimer_, promoteRetryTimer_, overallTimeoutTimer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
