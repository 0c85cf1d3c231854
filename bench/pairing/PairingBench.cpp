// Complete pairings per second over loopback TCP: a Mac-role initiator and a device-role responder,
// each with its own keychain folder, defaults and trust store, owners that accept at once and grant
// owner authentication. Pins are forgotten before each pairing, so every round is a first pairing with
// key agreement, owner authentication, both confirmations, the commit and two pins written.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "pairing/trust/TrustStore.h"

using namespace velkora;

namespace {

// The completion runs inside authenticate itself, so no request is left pending and cancel has
// nothing to undo.
class GrantingAuthenticator final : public OwnerAuthenticating {
public:
    void authenticate(std::string, Completion done) override { done(OwnerAuthenticationResult::granted); }
    void cancel() override {}
};

// Flows get raw pointers to main, flows and store, and the prompt callback captures this, so a
// Stack must outlive its pairings. keychain and defaults are declared before store because store
// is constructed from them.
struct Stack {
    Stack(const std::filesystem::path& folder, TrustStore::Namespace ns, std::string name)
        : keychain(folder / "keychain"), defaults(folder / "defaults.json"), store(ns, keychain, defaults),
          name(std::move(name)) {
        prompt = PairingPromptModel::make(main);
        prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        // The answer is posted to main instead of being given inside the callback; the copied
        // pointer keeps the prompt alive until then.
        prompt->onPending = [this](const PendingPairing&) { main.post([p = prompt] { p->answer(true); }); };
        deviceID = store.ensureInstallID().value_or("");
    }
    PairingFlowInputs inputs(std::shared_ptr<PairingConnection> connection) {
        PairingFlowInputs in;
        in.connection = std::move(connection);
        in.localDeviceID = deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &main;
        in.queue = &flows;
        // Adding the counter to a twelve-digit base keeps the last group at twelve digits: the
        // first token ends in 100000000000, the next in 100000000001.
        in.token = "B3C1F0A2-7D4E-4C59-8A61-" + std::to_string(100000000000 + nextToken++);
        in.trustStore = &store;
        return in;
    }
    FileKeychain keychain;
    JsonDefaultsStore defaults;
    TrustStore store;
    std::string name;
    SerialQueue main{"bench.main"};
    SerialQueue flows{"pairing.connection"};
    std::shared_ptr<PairingPromptModel> prompt;
    std::string deviceID;
    int64_t nextToken = 0;
};

// Counts outcomes from both ends. A failed pairing also counts as finished, so the waiting thread
// wakes and the failure is reported after the loop.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    int failures = 0;
    void done(bool ok) {
        std::lock_guard lock(mutex);
        ++finished;
        failures += !ok;
        changed.notify_all();
    }
    // count is a running total since construction, as finished is not reset between rounds.
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }
};

void BM_CompletePairing(benchmark::State& state) {
    char pattern[] = "/tmp/velkora-pairing-bench-XXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    {
        Stack sender(root / "sender", TrustStore::Namespace::sender(), "Studio");
        Stack device(root / "device", TrustStore::Namespace::receiver(), "Tablet");
        // The slots and the throttle are shared by all rounds, while each accepted connection gets
        // fresh inputs.
        PreAuthSlots slots(4);
        PairingCommitThrottleGate throttle;
        Rendezvous rendezvous;
        // Port 0 lets the system pick a free port, which the dial below reads back. The listener
        // is declared after everything its callback references, so it is destroyed first.
        auto listener = TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> c) {
            PairingResponderInputs in;
            // Assigns only the base part; the responder's own fields are set separately.
            static_cast<PairingFlowInputs&>(in) = device.inputs(c);
            in.throttle = &throttle;
            in.slots = &slots;
            pairAsResponder(in, [&, c](PairingOutcome<PendingPairing> result) {
                c->cancel();
                rendezvous.done(result.ok());
            });
        });
        if (!listener) {
            state.SkipWithError("pairing listener could not bind");
            return;
        }
        int expected = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Both sides must forget, since each stores a pin for the other. The previous round's
            // two outcomes are already in, and the clock is paused to keep this work out of the
            // result.
            sender.store.forget(device.deviceID);
            device.store.forget(sender.deviceID);
            state.ResumeTiming();
            auto connection = TcpPairingConnection::dial("127.0.0.1", (*listener)->port());
            PairingInitiatorInputs in;
            static_cast<PairingFlowInputs&>(in) = sender.inputs(connection);
            pairAsInitiator(in, [&, connection](PairingOutcome<PendingPairing> result) {
                connection->cancel();
                rendezvous.done(result.ok());
            });
            // Each round yields two outcomes, one per side, so the third round waits for a total
            // of 6.
            expected += 2;
            rendezvous.waitFor(expected);
        }
        (*listener)->stop();
        if (rendezvous.failures) state.SkipWithError("a pairing failed");
        state.counters["pairings_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    // The inner block has closed, so both stacks are destroyed before their folders are deleted.
    std::filesystem::remove_all(root);
}

}  // namespace

// Wall-clock time is needed because this thread mostly sleeps in waitFor while the pairing runs
// elsewhere; 200 rounds in 4 s would report 50 per second.
BENCHMARK(BM_CompletePairing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
