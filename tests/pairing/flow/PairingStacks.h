/*
 * Runs real pairing flows for the tests and keeps what came of them. `pairWith` starts an
 * initiator and `listen` a responder for each accepted connection; both build on `inputs`, and
 * their completions store the result in a shared `FlowOutcome` and then close the connection. The
 * prompt callback records each code and, depending on `owner`, posts the answer to the scheduler.
 * Flow steps move only while the scheduler is driven, so a test starts a flow, pumps until its
 * outcome is done and then reads the stores. The scheduler must outlive the stack, whose
 * destructor pumps it once more.
 */
#pragma once
// Two complete pairing stacks in one process: each has its own keychain folder, defaults, trust store,
// prompt and owner, and every flow step, prompt and timer runs on one manually driven scheduler that the
// test pumps while real loopback sockets carry the bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pairing/identity/KeychainStore.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "pairing/trust/TrustStore.h"
#include "support/ManualScheduler.h"
#include "support/PairingPump.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {

// `value` stays empty until the flow's completion runs, so `succeeded` and `failedWith` are both
// false for a running attempt. Wait for `done` before reading a false `succeeded` as a failure.
struct FlowOutcome {
    std::optional<PairingOutcome<PendingPairing>> value;
    bool done() const { return value.has_value(); }
    bool succeeded() const { return value && value->ok(); }
    bool failedWith(PairingError error) const { return value && !value->ok() && isPairingError(value->error(), error); }
};

class PairingStack {
public:
    // With `waits` the code is recorded but not answered; the test answers or cancels through
    // `prompt` itself.
    enum class Owner { accepts, declines, waits };

    PairingStack(const std::filesystem::path& folder, TrustStore::Namespace ns, std::string name,
                 ManualScheduler& scheduler)
        : keychain(folder / "keychain"), store(ns, keychain, defaults), name(std::move(name)), scheduler(scheduler) {
        prompt = PairingPromptModel::make(scheduler);
        prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        // This callback and the next one hold `this`, so the stack has to stay at the address
        // where it was built.
        prompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = store.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        prompt->onPending = [this](const PendingPairing& pending) {
            shownCodes.push_back(pending.sas);
            shownClassifications.push_back(pending.classification);
            if (owner == Owner::waits) return;
            // Posted, so the prompt is not answered from inside its own callback. The decision is
            // fixed when the code is shown; changing `owner` afterwards affects only later codes.
            this->scheduler.post([p = prompt, accept = owner == Owner::accepts] { p->answer(accept); });
        };
        ownKey = store.ownSPKI().value_or("");
        deviceID = store.ensureInstallID().value_or("");
    }

    PairingFlowInputs inputs(std::shared_ptr<PairingConnection> connection) {
        PairingFlowInputs in;
        in.connection = std::move(connection);
        in.localDeviceID = deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &scheduler;
        in.queue = &scheduler;
        // The number has twelve digits, which fills the last group of the UUID form: the first
        // token ends in 100000000000, the next in 100000000001. Each call on one stack thus gets a
        // different token.
        in.token = "5D9E1C2A-0B7F-4E7A-9C1D-" + std::to_string(100000000000 + nextToken++);
        in.trustStore = &store;
        return in;
    }

    // Runs a responder for every connection the listener accepts (the remote entry when `validity` is
    // given); the outcomes collect in `responses`.
    void listen(PreAuthSlots& slots, PairingCommitThrottleGate& throttle,
                std::shared_ptr<PairingAttemptValidity> validity = nullptr) {
        auto made = TcpPairingListener::listen("127.0.0.1", 0, [this, &slots, &throttle, validity](std::shared_ptr<PairingConnection> c) {
            // Moves the work to the scheduler, so the responder starts and the lists grow only
            // when the test pumps.
            scheduler.post([this, c, &slots, &throttle, validity] {
                PairingResponderInputs in;
                // Assigns just the base part that both roles share; the responder's own fields are
                // set after it.
                static_cast<PairingFlowInputs&>(in) = inputs(c);
                in.throttle = &throttle;
                in.slots = &slots;
                auto outcome = std::make_shared<FlowOutcome>();
                responses.push_back(outcome);
                connections.push_back(c);
                auto done = [outcome, c](PairingOutcome<PendingPairing> result) {
                    outcome->value = std::move(result);
                    c->cancel();
                };
                if (validity) {
                    in.validity = validity;
                    pairAsRemoteResponder(in, done);
                } else {
                    pairAsResponder(in, done);
                }
            });
        });
        ASSERT_TRUE(made.ok());
        listener = *made;
    }

    std::shared_ptr<FlowOutcome> pairWith(uint16_t port, std::optional<std::string> expectedPeerID = std::nullopt,
                                          std::shared_ptr<PairingConnection> connection = nullptr) {
        // A connection passed in takes the place of the dial, and `port` is then not used.
        if (!connection) connection = TcpPairingConnection::dial("127.0.0.1", port);
        PairingInitiatorInputs in;
        static_cast<PairingFlowInputs&>(in) = inputs(connection);
        in.expectedPeerID = std::move(expectedPeerID);
        auto outcome = std::make_shared<FlowOutcome>();
        initiated.push_back(outcome);
        connections.push_back(connection);
        pairAsInitiator(in, [outcome, connection](PairingOutcome<PendingPairing> result) {
            outcome->value = std::move(result);
            connection->cancel();
        });
        return outcome;
    }

    // Ends every attempt still running, so that no completion outlives the scheduler.
    ~PairingStack() {
        // The listener stops first, so that it does not keep adding attempts while the running
        // ones are being ended.
        if (listener) listener->stop();
        pumpUntil(scheduler, [&] {
            // Cancelled again on each check, because an accept posted earlier may still add a
            // connection while the scheduler is pumped.
            for (auto& c : connections) c->cancel();
            for (auto* list : {&responses, &initiated})
                for (auto& outcome : *list)
                    if (!outcome->done()) return false;
            return true;
        });
    }

    // The keychain and the defaults come before `store`, which is built from both: members are
    // initialised in the order of their declaration.
    FileKeychain keychain;
    MemoryDefaults defaults;
    TrustStore store;
    std::string name;
    ManualScheduler& scheduler;
    std::shared_ptr<PairingPromptModel> prompt;
    std::string ownKey;
    std::string deviceID;
    // Read each time a code is shown, so a test can change it between two pairings.
    Owner owner = Owner::accepts;
    std::vector<std::string> shownCodes;
    std::vector<PairingClassification> shownClassifications;
    std::shared_ptr<TcpPairingListener> listener;
    std::vector<std::shared_ptr<FlowOutcome>> responses;
    std::vector<std::shared_ptr<FlowOutcome>> initiated;
    std::vector<std::shared_ptr<PairingConnection>> connections;
    int64_t nextToken = 0;
};

}  // namespace velkora::testing
