#pragma once
// A receiver session on fakes: its queue and the main actor run only when the test drains them, the
// network facts are the test's, the user defaults live in memory and the trust store in a private folder.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "receiver/session/StreamReceiver.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {

struct ReceiverHarness {
    // Declared first so that it goes last: listener work still queued on it finds it there.
    SerialQueue network{"test.receiver.network"};
    TempHome home;
    MemoryDefaults defaults;
    FileKeychain keychain{home / "keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
    FakeInterfaces interfaces;
    FixedMetered metered;
    RelayRoutes relays;
    ThunderboltIPInterfaces cables{interfaces};
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    ManualExecutor main;

    StreamReceiverSettings settings() const {
        StreamReceiverSettings s;
        s.fallbackServiceName = "host";
        s.maxEncodeWide = 4096;
        s.maxEncodeHigh = 2304;
        s.installID = "11111111-2222-3333-4444-555555555555";
        return s;
    }

    StreamReceiverServices services() {
        StreamReceiverServices s;
        s.queue = queue;
        s.main = &main;
        s.defaults = &defaults;
        s.trust = &trust;
        s.interfaces = &interfaces;
        s.metered = &metered;
        s.relays = &relays;
        s.cables = &cables;
        s.network = &network;
        s.mediaListenAt = {"127.0.0.1", 0};
        s.quicPort = 0;
        return s;
    }
    ~ReceiverHarness() {
        network.sync([] {});
        network.sync([] {});
    }
    // Runs the receiver's queue and the main actor until `done` holds (or ten seconds pass).
    template <class Done>
    bool runUntil(Done done) {
        for (int i = 0; i < 2000; ++i) {
            queue->drain();
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::shared_ptr<StreamReceiver> make() { return StreamReceiver::make(settings(), services()); }
    std::shared_ptr<StreamReceiver> make(StreamReceiverSettings s) { return StreamReceiver::make(std::move(s), services()); }
};

// Admits the session of `receiver` as the owner's Allow does: `send` has the sender send its invitation,
// `runUntil` runs the receiver until its condition holds. False when the invitation was not shown.
inline bool admitAsTheOwnerAllows(StreamReceiver& receiver, const std::function<void(const nlohmann::json&)>& send,
                                  const std::function<bool(const std::function<bool()>&)>& runUntil) {
    send(nlohmann::json{{"type", "sessionInvite"}, {"id", "owner-allows"}, {"initiator", "sender"}, {"intent", "manual"},
                        {"mode", "extend"}});
    if (!runUntil([&] { return receiver.published().pendingSessionApproval.has_value(); })) return false;
    receiver.answerSessionInvite("owner-allows", ReceiverApprovalDecision::allow);
    return runUntil([&] { return !receiver.published().pendingSessionApproval.has_value(); });
}

// Runs `pump` (the receiver's queues and the peer's) while a pairing goes on, answering the receiver's prompt
// with yes once it asks, until `done` holds and a few more rounds let both ends finish (20 s at most).
inline void pumpPairing(const std::function<void()>& pump, PairingPromptModel& prompt, const std::function<bool()>& done) {
    bool answered = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int settle = 50;
    while ((!done() || settle-- > 0) && std::chrono::steady_clock::now() < limit) {
        pump();
        if (!answered && prompt.pending()) {
            answered = true;
            prompt.answer(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline InterfaceAddressEntry address(std::string name, std::string text, bool up = true, bool loopback = false) {
    InterfaceAddressEntry entry;
    entry.name = std::move(name);
    entry.up = entry.running = up;
    entry.loopback = loopback;
    entry.numericAddress = std::move(text);
    return entry;
}

}  // namespace velkora::testing
