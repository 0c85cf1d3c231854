// A device on another network for the Pair over Remote test: with its own keychain folder it pairs as
// initiator with the computer at <host>:9004 (its owner accepts the code), then knocks on <host>:9003 and
// asks to be dialled back. Prints "paired <name>" and "knock <result>"; exits 0 when both succeeded.
#include <cstdio>
#include <future>
#include <string>

#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/remote/RemoteKnock.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/trust/TrustStore.h"
#include "support/MemoryDefaults.h"
#include "support/PairingPump.h"

using namespace velkora;

// This thread blocks on the two futures while `queue` does the work, so neither wait may be moved
// onto the queue: its callbacks could then not run. Exit code 2 means wrong arguments, 1 a failed
// pairing or knock.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <host> <name>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1], host = argv[2], name = argv[3];
    FileKeychain keychain(std::filesystem::path(folder) / "keychain");
    velkora::testing::MemoryDefaults defaults;
    TrustStore store(TrustStore::Namespace::receiver(), keychain, defaults);
    SerialQueue queue("remoteDevice");
    auto prompt = PairingPromptModel::make(queue);
    prompt->ownerAuthenticator = std::make_shared<velkora::testing::GrantingAuthenticator>();
    // The prompt owns this handler, so a strong reference inside it would keep the prompt alive
    // for good.
    std::weak_ptr<PairingPromptModel> weak = prompt;
    prompt->onPending = [weak, &queue](const PendingPairing&) {
        // Answers from a later turn of the queue, after the prompt has finished announcing the
        // code.
        queue.post([weak] {
            if (auto p = weak.lock()) p->answer(true);
        });
    };

    auto connection = TcpPairingConnection::dial(host, 9004);
    std::promise<PairingOutcome<PendingPairing>> paired;
    // Capturing by reference holds because the wait below does not return before the outcome is
    // set, and these locals stay in scope until then.
    queue.post([&] {
        PairingInitiatorInputs in;
        in.connection = connection;
        in.localDeviceID = store.ensureInstallID().value_or("");
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &queue;
        in.queue = &queue;
        in.token = newInstallationID();
        in.trustStore = &store;
        pairAsInitiator(in, [&](PairingOutcome<PendingPairing> outcome) {
            // Closed before the outcome is set, since main goes on as soon as it is.
            connection->cancel();
            paired.set_value(std::move(outcome));
        });
    });
    auto outcome = paired.get_future().get();
    if (!outcome.ok()) {
        std::printf("pairing failed %s\n", pairingFailureDescription(outcome.error()).c_str());
        return 1;
    }
    std::printf("paired %s\n", outcome->peerName.c_str());

    RemoteKnockRequest request;
    request.host = host;
    request.port = 9003;
    request.identity = SendableSecIdentity{store.identity()};
    // The pairing above stored this key, so the knock has to come after it.
    request.expectedKey = store.pin(outcome->peerID).value_or("");
    request.intent = SessionInvitationIntent::manual;
    request.otherPeer = [](const std::string&) { return std::optional<std::string>(); };
    std::promise<RemoteKnockResult> knocked;
    // The returned object is held until the result is in.
    auto knock = startRemoteKnock(request, queue, queue, [&](RemoteKnockResult result) { knocked.set_value(result); });
    auto result = knocked.get_future().get();
    std::printf("knock %s\n", std::string(remoteKnockResultName(result.kind)).c_str());
    std::fflush(stdout);
    // Main's reference is dropped on the queue the prompt works on, and `sync` waits for that
    // before main returns.
    queue.sync([&] { prompt.reset(); });
    return result.kind == RemoteKnockResult::Kind::delivered ? 0 : 1;
}
