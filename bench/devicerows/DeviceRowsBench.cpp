// The rows the pages and the tray read, as they are read after every change: the paired devices
// (`knownDevices`) and the devices in reach (`deviceEntries`), with 200 pins in the file keychain (listed
// as the program lists them), 100 receivers on the local link and 10 sessions. Each round makes one change
// (a session's status, or one receiver leaving and coming back) and then reads both lists; the time of
// each read is recorded.
// Target: p99 under 4 ms per read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevices.h"
#include "devices/paired/PinnedPeerList.h"
#include "devices/controller/SenderController.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"

namespace velkora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPins = 200;
constexpr int kReceivers = 100;
// Must not exceed kReceivers: session i connects to results[i].
constexpr int kSessions = 10;
// Gives 1000 status changes, 500 departures and 500 returns, and 2000 samples for each read, so 20
// samples lie above the p99 one.
constexpr int kRounds = 2000;

// Nearest-rank percentile for p from 0 to 1. It sorts its own copy, so the caller's samples keep
// their order. With 2000 samples, p 0.99 gives 0.99 * 1999 + 0.5 = 1979.51, hence index 1979; an
// empty list gives 0.
double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The id in the TXT record uses the same "peer-" prefix that run() passes to pinDevices and puts
// in the session identities; change them together.
BrowseResult receiverAt(int i) {
    TxtRecord txt;
    txt["id"] = "peer-" + std::to_string(i);
    return BrowseResult{ServiceInstance{"Receiver " + std::to_string(i), "_brindlemoss._tcp", "local.", std::nullopt}, txt};
}

int run() {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-device-rows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FileKeychain keychain(folder / "keychain");
    testing::MemoryDefaults trustDefaults;
    TrustStore trust(TrustStore::Namespace::sender(), keychain, trustDefaults);
    if (!bench::pinDevices(trust, kPins, "peer-")) return 1;

    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    testing::QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::vector<std::string> calls;
    std::vector<SenderHandlers> handlers;
    SenderController::Services services;
    // The service callbacks hold references to trust, pinned, handlers and calls. These are
    // declared before the controller, so they are destroyed after it.
    services.isPinned = [&](const std::string& peer) { return trust.hasPin(peer); };
    PinnedPeerList pinned(trust);  // as the program lists them
    services.pinnedPeers = [&] { return pinned.peers(); };
    services.networkTransport = [](const ConnectionTarget&) -> std::optional<SenderTransport> {
        return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("192.0.2.7", 9001), {}}};
    };
    services.makeSender = [&](const NewSenderSession&, SenderHandlers made) -> std::shared_ptr<SessionSender> {
        // Kept in the order the senders are made, so the rounds below can report a status through
        // a session's own sink by index.
        handlers.push_back(std::move(made));
        return std::make_shared<testing::RecordingSender>(calls);
    };
    SenderController controller(defaults, host, receiver, main, std::move(services));
    std::vector<BrowseResult> results;
    for (int i = 0; i < kReceivers; ++i) results.push_back(receiverAt(i));
    controller.setDiscovered(results);
    for (int i = 0; i < kSessions; ++i) {
        const std::string identity = "install:peer-" + std::to_string(i);
        if (!controller.connect({WifiTarget{results[i]}, identity, controller.autoConnectPolicy().replaceAttempt(identity)})) {
            std::fprintf(stderr, "session %d was not made\n", i);
            return 1;
        }
    }

    std::vector<double> known, nearby, listing;
    size_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            // Only even rounds come here, so with 10 sessions the index runs through 0, 2, 4, 6
            // and 8. The round number makes each status differ from the one before.
            handlers[round % kSessions].sink.onStatus("Streaming " + std::to_string(round));
        } else {
            // Works on a copy, so the full list stays at hand for the return. Round 1 announces 99
            // receivers, without number 1; round 3 announces all 100 again; round 5 leaves out
            // number 5.
            auto changed = results;
            changed.erase(changed.begin() + (round % kReceivers));
            controller.setDiscovered(round % 4 == 1 ? changed : results);
        }
        // Started after the change, so the samples hold the cost of reading and not that of
        // applying the change.
        auto start = Clock::now();
        rows += controller.knownDevices().size();
        known.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        // Asks the trust store directly, bypassing the PinnedPeerList that the controller was
        // given, as a yardstick for the other two reads.
        rows += trust.pinnedPeers().size();
        listing.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        rows += controller.deviceEntries().size();
        nearby.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("knownDevices  (%d pins, %d sessions): p50 %.3f ms  p99 %.3f ms\n", kPins, kSessions, percentileOf(known, 0.5),
                percentileOf(known, 0.99));
    std::printf("deviceEntries (%d receivers, %d sessions): p50 %.3f ms  p99 %.3f ms\n", kReceivers, kSessions,
                percentileOf(nearby, 0.5), percentileOf(nearby, 0.99));
    std::printf("for comparison, reading every pin from the keychain: p50 %.3f ms  p99 %.3f ms\n", percentileOf(listing, 0.5),
                percentileOf(listing, 0.99));
    // Printing the sum puts the results of the timed reads to use.
    std::printf("rows read: %zu\n", rows);
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace
}  // namespace velkora

// The exit code is 1 only when the setup fails; the timings are printed and do not affect it.
int main() { return velkora::run(); }
