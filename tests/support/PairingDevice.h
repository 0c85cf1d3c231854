#pragma once
// A device for pairing tests: the receiver role's own keychain, trust store and prompt, with an owner
// who answers as the test scripts. It listens for pairings with the receiver role's pairing listener
// (on loopback, a free port) and can start a pairing itself. Every step runs on the scheduler the test
// pumps. Links velkora_receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pairing/identity/KeychainStore.h"
#include "foundation/LockBox.h"
#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/listeners/ReceiverPairingListener.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PairingPump.h"

namespace velkora::testing {

// Installs the owner's scripted answer on `prompt`; the codes it was shown collect in `shown`.
enum class OwnerAnswer { accepts, declines, waits };
inline void scriptOwner(const std::shared_ptr<PairingPromptModel>& prompt, Scheduler& scheduler,
                        const OwnerAnswer* answer, std::vector<std::string>* shown,
                        std::function<void(const PendingPairing&)> alsoOnPending = nullptr) {
    prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
    std::weak_ptr<PairingPromptModel> weak = prompt;
    prompt->onPending = [weak, &scheduler, answer, shown, alsoOnPending](const PendingPairing& pending) {
        if (shown) shown->push_back(pending.sas);
        if (alsoOnPending) alsoOnPending(pending);
        if (*answer == OwnerAnswer::waits) return;
        scheduler.post([weak, accept = *answer == OwnerAnswer::accepts] {
            if (auto p = weak.lock()) p->answer(accept);
        });
    };
}

class PairingDevice {
public:
    PairingDevice(const std::filesystem::path& folder, std::string name, ManualScheduler& scheduler)
        : keychain(folder / "keychain"), store(TrustStore::Namespace::receiver(), keychain, defaults),
          name(std::move(name)), scheduler(scheduler) {
        prompt = PairingPromptModel::make(scheduler);
        scriptOwner(prompt, scheduler, &owner, &shownCodes);
        prompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = store.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        deviceID = store.ensureInstallID().value_or("");
        ownKey = store.ownSPKI().value_or("");
    }

    ~PairingDevice() {
        if (listener) listener->retire();
        pumpUntil(scheduler, [&] {
            for (auto& c : dialled) c->cancel();
            for (auto& outcome : initiated)
                if (!outcome->has_value()) return false;
            return true;
        });
        // A responder's last send can complete after its attempt has ended (the peer read it and hung up
        // first); its completion is posted to the scheduler, which must still be there to take it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        pumpUntil(scheduler, [&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Starts the receiver role's pairing listener on a free loopback port.
    uint16_t listen() {
        ReceiverPairingListener::Dependencies deps;
        deps.queue = &scheduler;
        deps.main = &scheduler;
        deps.trust = &store;
        deps.prompt = prompt;
        deps.ports = std::make_shared<ReceiverPortHealth>();
        deps.pairingInProgress = std::make_shared<LockBox<bool>>(false);
        deps.installID = deviceID;
        deps.displayName = [this] { return name; };
        deps.listenAt = ReceiverListenAddress{"127.0.0.1", 0};
        deps.finished = [this](bool success) { finished.push_back(success); };
        listener = std::make_unique<ReceiverPairingListener>(std::move(deps));
        listener->start();
        EXPECT_TRUE(listener->listening());
        return listener->port();
    }

    using Outcome = std::optional<PairingOutcome<PendingPairing>>;
    // Pairs as initiator over `connection` (or a dial of loopback `port`); the outcome fills in later.
    std::shared_ptr<Outcome> pairWith(uint16_t port, std::shared_ptr<PairingConnection> connection = nullptr) {
        if (!connection) connection = TcpPairingConnection::dial("127.0.0.1", port);
        PairingInitiatorInputs in;
        in.connection = connection;
        in.localDeviceID = deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &scheduler;
        in.queue = &scheduler;
        in.token = newInstallationID();
        in.trustStore = &store;
        auto outcome = std::make_shared<Outcome>();
        initiated.push_back(outcome);
        dialled.push_back(connection);
        pairAsInitiator(in, [outcome, connection](PairingOutcome<PendingPairing> result) {
            *outcome = std::move(result);
            connection->cancel();
        });
        return outcome;
    }

    FileKeychain keychain;
    MemoryDefaults defaults;
    TrustStore store;
    std::string name;
    ManualScheduler& scheduler;
    std::shared_ptr<PairingPromptModel> prompt;
    OwnerAnswer owner = OwnerAnswer::accepts;
    std::vector<std::string> shownCodes;
    std::string deviceID;
    std::string ownKey;
    std::unique_ptr<ReceiverPairingListener> listener;
    std::vector<bool> finished;
    std::vector<std::shared_ptr<Outcome>> initiated;
    std::vector<std::shared_ptr<PairingConnection>> dialled;
};

}  // namespace velkora::testing
