#pragma once
// Where senders find and reach this receiver: the media listeners (TLS over TCP and QUIC), the pairing
// listener, the local-link announcements under the advertised name, the browse for senders nearby and
// pairing with one of them. Every connection the listeners accept goes to the session, which decides
// what becomes of it; while a pairing runs, media connections are turned away.
//
// Threads: the listeners, the announcements and the advertised name change on the receiver's queue;
// `pairWithDiscoveredSender` is called on the main actor; the name is read from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/trust/TrustStore.h"
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "platform/discovery/ServiceAdvertiser.h"
#include "platform/discovery/ServiceBrowser.h"
#include "receiver/listeners/ReceiverAdvertiser.h"
#include "receiver/hello/ReceiverHelloState.h"
#include "receiver/listeners/ReceiverMediaListeners.h"
#include "receiver/listeners/ReceiverPairingListener.h"
#include "receiver/listeners/ReceiverPortHealth.h"
#include "receiver/session/ReceiverPublished.h"
#include "receiver/listeners/ReceiverSenderBrowser.h"
#include "receiver/session/ReceiverSessionHops.h"
#include "receiver/session/ReceiverSessionLink.h"
#include "transport/quic/QUICReceiverContext.h"

namespace velkora {

// What the listeners need of the session that owns them.
class ReceiverListeningHost {
public:
    virtual ~ReceiverListeningHost() = default;
    // Receiver queue: a connection the media listeners accepted.
    virtual void connectionArrived(std::shared_ptr<ReceiverSessionLink> connection) = 0;
    // Receiver queue: a QUIC connection opened a video or audio stream.
    virtual void quicMediaReady(const std::shared_ptr<QUICReceiverGroup>& group) = 0;
    // Main actor: applies `change` to what the views show; a change that answers true is announced.
    virtual void publish(const std::function<bool(StreamReceiverPublished&)>& change) = 0;
};

class ReceiverListening {
public:
    struct Collaborators {
        Scheduler* queue = nullptr;  // the receiver's queue
        Executor* main = nullptr;
        SerialQueue* network = nullptr;  // where listener and connection sockets run
        TrustStore* trust = nullptr;
        const NetworkInterfaces* interfaces = nullptr;
        MeteredStatusReader* metered = nullptr;
        std::shared_ptr<ServiceAdvertiser> advertiser;  // none: not announced
        std::shared_ptr<ServiceBrowser> browser;        // none: not browsed
        ServiceResolver* resolver = nullptr;            // none: no pairing with a sender nearby
        std::shared_ptr<PairingPromptModel> pairingPrompt;
        std::function<void(const std::shared_ptr<PairingPromptModel>&)> presentPairingPrompt;
        // Whether the local network shows the sender; used when there is no browser.
        std::function<bool(const std::string& peer)> senderVisibleLocally;
        ReceiverListenAddress mediaListenAt;
        uint16_t quicPort = 0;
        ReceiverListenAddress pairingListenAt;
        std::string installID;
        std::string advertisedName;  // trimmed
        std::set<std::string> ownSenderInstallIDs;
        std::shared_ptr<ReceiverHelloState> hello;  // told whether QUIC can be offered
        ReceiverSessionHops hops;
    };

    ReceiverListening(Collaborators collaborators, ReceiverListeningHost& host);
    ~ReceiverListening();

    // Receiver queue.
    void start();
    // Creates the media listeners again when no TLS listener runs (manual connect, lost connection).
    void rearm();
    // The screens woke after a close for sleep.
    void rearmAfterWake();
    // Cancels every listener and announcement; nothing listens again until the screens wake.
    void retire();
    void stopBrowsing();
    void setConnectRequestToken(std::optional<std::string> token);
    // Announces `trimmed` as this receiver's name when it is a new one.
    void rename(const std::string& trimmed);

    // Main actor: pairs with a sender found nearby (its TXT "id" is the sender expected).
    void pairWithDiscoveredSender(const BrowsedService& result);

    // Any thread.
    std::string advertisedName() const { return advertisedName_.get(); }
    // Whether the local network shows `peer` (none: it is never known to).
    std::function<bool(const std::string& peer)> senderVisibility() const;
    const std::shared_ptr<QUICReceiverGroupRegistry>& quicGroups() const;

    // Receiver queue: the listeners' own state, for the program and its tests.
    ReceiverMediaListeners& mediaListeners() { return *mediaListeners_; }
    ReceiverPairingListener& pairingListener() { return *pairingListener_; }
    const std::shared_ptr<LockBox<bool>>& pairingInProgress() const { return pairingInProgress_; }

private:
    void makeMediaListeners();
    void makePairingListener();

    const Collaborators with_;
    ReceiverListeningHost& host_;
    const std::shared_ptr<ReceiverPortHealth> portHealth_ = std::make_shared<ReceiverPortHealth>();
    const std::shared_ptr<LockBox<bool>> pairingInProgress_ = std::make_shared<LockBox<bool>>(false);
    LockBox<std::string> advertisedName_;
    std::shared_ptr<QUICReceiverContext> quic_;
    std::unique_ptr<ReceiverAdvertiser> advertiser_;
    std::unique_ptr<ReceiverSenderBrowser> senderBrowser_;  // started and stopped on the receiver queue
    std::unique_ptr<ReceiverMediaListeners> mediaListeners_;
    std::unique_ptr<ReceiverPairingListener> pairingListener_;
    std::unique_ptr<ServiceResolutionHandle> senderResolution_;  // main actor
};

}  // namespace velkora
