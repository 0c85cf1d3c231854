// Takes the steps of the end-to-end road that no page of the program takes yet, through the calls those
// pages make, on the program's own files:
//   pair <senderHome> <receiverHome>
//       the six-digit pairing over TCP on loopback: the sender's initiator (the sender's keychain and
//       defaults under <senderHome>) against a responder with the receiver role's keychain and install ID
//       (under <receiverHome>); the owner on each side says yes to the code shown (the pairing panel's
//       answer) and proves ownership. Prints "code=NNNNNN sender=<id> receiver=<id>"; exit status 0 only
//       when both sides pinned each other and showed the same code.
//   knock <host>
//       the receiver's request to be dialled back (its manual connect), with the identity of the
//       receiver whose folders the environment names, to the paired computer's connect-request port on
//       <host>. Prints "knock <result>"; exit status 0 when the request was delivered.
// Every home is laid out as the program's XDG folders: <home>/data/Velkora/keychain and
// <home>/config/Velkora/defaults.json.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/KeychainStore.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "pairing/PairingFlow.h"
#include "pairing/PairingPromptModel.h"
#include "pairing/RemoteKnock.h"
#include "pairing/TcpPairingConnection.h"
#include "pairing/TcpPairingListener.h"
#include "pairing/TrustStore.h"
#include "platform/OwnerAuthenticating.h"
#include "receiver/ReceiverIdentity.h"

using namespace velkora;
namespace fs = std::filesystem;

namespace {

// The owner at the keyboard: proves ownership when asked.
class PresentOwner final : public OwnerAuthenticating {
public:
    void authenticate(std::string, Completion done) override { done(OwnerAuthenticationResult::granted); }
    void cancel() override {}
};

// A value set once from any queue and waited for on the driver's thread.
template <class T>
class Outcome {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
        changed_.notify_all();
    }
    std::optional<T> wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

// One side of the pairing: the role's keychain, defaults and trust store, and its prompt with an owner
// who accepts the code it is shown.
struct PairingSide {
    PairingSide(const fs::path& home, std::string name, Scheduler& queue)
        : keychain(home / "data" / "Velkora" / "keychain"),
          defaults(home / "config" / "Velkora" / "defaults.json"),
          store(TrustStore::Namespace::sender(), keychain, defaults),
          name(std::move(name)) {
        prompt = PairingPromptModel::make(queue);
        prompt->ownerAuthenticator = std::make_shared<PresentOwner>();
        prompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = store.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        prompt->onPending = [this, &queue](const PendingPairing& pending) {
            shownCode = pending.sas;
            queue.post([p = prompt] { p->answer(true); });
        };
    }

    PairingFlowInputs inputs(std::shared_ptr<PairingConnection> connection, Scheduler& queue, std::string token) {
        PairingFlowInputs in;
        in.connection = std::move(connection);
        in.localDeviceID = deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &queue;
        in.queue = &queue;
        in.token = std::move(token);
        in.trustStore = &store;
        return in;
    }

    FileKeychain keychain;
    JsonDefaultsStore defaults;
    TrustStore store;
    std::string name;
    std::string deviceID;
    std::shared_ptr<PairingPromptModel> prompt;
    std::string shownCode;  // read after both flows ended
};

int pair(const fs::path& senderHome, const fs::path& receiverHome) {
    SerialQueue queue("driver.pairing");
    PairingSide sender(senderHome, "End-to-end sender", queue);
    PairingSide receiver(receiverHome, "End-to-end receiver", queue);
    // The sender's device ID is its trust store's; the receiver role's is the one its defaults keep.
    sender.deviceID = sender.store.ensureInstallID().value_or("");
    receiver.deviceID = receiverInstallID(receiver.defaults);
    if (sender.deviceID.empty() || !receiver.store.identity() || !sender.store.identity()) {
        std::cerr << "no identity\n";
        return 2;
    }

    Outcome<bool> responded, initiated;
    std::shared_ptr<PairingConnection> accepted;
    auto listener = TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> connection) {
        queue.post([&, connection] {
            accepted = connection;
            PairingResponderInputs in;
            static_cast<PairingFlowInputs&>(in) = receiver.inputs(connection, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000001");
            in.throttle = &PairingCommitThrottleGate::receiverRole();
            in.slots = &PreAuthSlots::pairing();
            pairAsResponder(in, [&, connection](PairingOutcome<PendingPairing> result) {
                responded.set(result.ok());
                connection->cancel();
            });
        });
    });
    if (!listener.ok()) {
        std::cerr << "no pairing listener\n";
        return 2;
    }
    auto dialled = TcpPairingConnection::dial("127.0.0.1", (*listener)->port());
    queue.post([&] {
        PairingInitiatorInputs in;
        static_cast<PairingFlowInputs&>(in) = sender.inputs(dialled, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000002");
        in.expectedPeerID = receiver.deviceID;
        pairAsInitiator(in, [&](PairingOutcome<PendingPairing> result) {
            initiated.set(result.ok());
            dialled->cancel();
        });
    });
    auto initiatorOk = initiated.wait(std::chrono::seconds(60));
    auto responderOk = responded.wait(std::chrono::seconds(60));
    (*listener)->stop();
    std::string senderCode, receiverCode;
    queue.sync([&] {
        senderCode = sender.shownCode;
        receiverCode = receiver.shownCode;
        if (accepted) accepted->cancel();
        dialled->cancel();
    });
    std::cout << "code=" << senderCode << " sender=" << sender.deviceID << " receiver=" << receiver.deviceID << std::endl;
    const bool pinned = sender.store.pin(receiver.deviceID) == receiver.store.ownSPKI() &&
                        receiver.store.pin(sender.deviceID) == sender.store.ownSPKI();
    const bool sameCode = std::count_if(senderCode.begin(), senderCode.end(), ::isdigit) == 6 && senderCode == receiverCode;
    if (!initiatorOk.value_or(false) || !responderOk.value_or(false) || !pinned || !sameCode) {
        std::cerr << "pairing failed: initiator=" << initiatorOk.value_or(false) << " responder=" << responderOk.value_or(false)
                  << " pinned=" << pinned << " codes " << senderCode << "/" << receiverCode << "\n";
        return 1;
    }
    return 0;
}

int knock(const std::string& host) {
    paths::useFolders(paths::Folders::fromEnvironment());
    TrustStore& trust = TrustStore::receiverRole();
    auto peers = trust.pinnedPeers();
    auto identity = trust.identity();
    if (peers.size() != 1 || !identity) {
        std::cerr << "the receiver must be paired with exactly one computer\n";
        return 2;
    }
    auto pinned = trust.pin(peers.front().first);
    SerialQueue queue("driver.knock");
    Outcome<RemoteKnockResult> result;
    RemoteKnockRequest request{host, 9003, {identity}, *pinned, RemoteConnectIntent::manual,
                               [&trust](const std::string& key) { return trust.pinsMatching(key); }};
    auto running = startRemoteKnock(std::move(request), queue, queue, [&](RemoteKnockResult r) { result.set(r); });
    auto answer = result.wait(std::chrono::seconds(20));
    queue.sync([] {});
    std::cout << "knock " << (answer ? remoteKnockResultName(answer->kind) : "unanswered") << std::endl;
    return answer && answer->kind == RemoteKnockResult::Kind::delivered ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pair" && argc == 4) return pair(argv[2], argv[3]);
    if (command == "knock" && argc == 3) return knock(argv[2]);
    std::cerr << "usage: endtoend_driver pair <senderHome> <receiverHome> | knock <host>\n";
    return 2;
}
