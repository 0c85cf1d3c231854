// How long a streaming session is dark after its receiver drops the connection: from the reset to the
// first picture the receiver decodes on the new connection, over TLS on TCP and over QUIC, 20 resets
// each, with the program's sender (mirroring a private X server) and the program's receiver role on
// loopback. Prints each run and the median against the 2.5 s goal on standard error (the program's log
// goes to standard output).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "receiver/admission/ReceiverRoleOnLoopback.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;
constexpr const char* kPeer = ReceiverRoleOnLoopback::kReceiverID;

struct Outcome {
    std::vector<double> seconds;  // one per reset that came back
    int lost = 0;                 // resets that never showed a picture again
    std::string error;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

Outcome measure(bool quic) {
    Outcome outcome;
    TestXServer server = TestXServer::xvfb(640, 480);
    if (server.display().empty()) return {{}, 0, "no X server"};
    XPainter painter(server.display(), 640, 480);
    painter.fill(100, 100, 64, 64, 0xff0000);
    ReceiverRoleOnLoopback* peer = nullptr;  // asked for its key only when the sender dials
    ProgramSender sender(server.display(), kPeer, [&peer] { return peer->key(); });
    ReceiverRoleOnLoopback receiver(sender.main);  // after the sender: it stops while the main actor is there
    peer = &receiver;
    if (!receiver.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false)) return {{}, 0, "no pin"};
    receiver.start();
    uint16_t port = 0;
    receiver.pump([&] {
        receiver.queue->sync([&] {
            port = quic ? receiver.receiver().mediaListeners().quicPort() : receiver.receiver().mediaListeners().tlsPort();
        });
        return port != 0;
    });
    if (port == 0) return {{}, 0, "the receiver does not listen"};
    if (quic) {
        // QUIC asked for explicitly: every redial stays on QUIC.
        sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
        sender.defaults.setString(kTransportPreferencePrefix + std::string(kPeer), "quic");
    }
    sender.build();
    auto session = sender.connect(port);
    if (!session) return {{}, 0, "no session"};
    auto pictures = [&] { return receiver.video.pictures->pictures().size(); };
    if (!sender.pump([&] { return pictures() > 0; }, 30s)) return {{}, 0, "no first picture"};

    for (int run = 0; run < kRuns; ++run) {
        // Let the stream settle, then drop the receiver's connection.
        sender.pump([] { return false; }, 500ms);
        std::shared_ptr<ReceiverSessionLink> old;
        receiver.queue->sync([&] { old = receiver.receiver().pipeline().connection(); });
        if (!old || old->isQUIC() != quic) return {outcome.seconds, outcome.lost, "the session is not on its protocol"};
        size_t seen = 0;
        const auto reset = Clock::now();
        receiver.queue->sync([&] {
            old->cancel();
            seen = pictures();
        });
        // A picture counts once the connection that carries the session is a new one.
        bool back = sender.pump([&] {
            bool fresh = false;
            receiver.queue->sync([&] {
                auto current = receiver.receiver().pipeline().connection();
                fresh = current && current != old && pictures() > seen;
            });
            return fresh;
        }, 15s);
        const double seconds = std::chrono::duration<double>(Clock::now() - reset).count();
        if (!back) {
            ++outcome.lost;
            std::fprintf(stderr, "  run %2d: no picture on a new connection within 15 s\n", run + 1);
            continue;
        }
        outcome.seconds.push_back(seconds);
        std::fprintf(stderr, "  run %2d: %.3f s\n", run + 1, seconds);
        std::fflush(stderr);
        if (session->failed) return {outcome.seconds, outcome.lost, "the session ended: " + session->status};
    }
    return outcome;
}

}  // namespace
}  // namespace velkora::testing

int main() {
    using namespace velkora::testing;
    TempHome home;
    const auto& folders = home.folders();
    setenv("XDG_STATE_HOME", folders.stateHome.c_str(), 1);
    setenv("XDG_DATA_HOME", folders.dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folders.configHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folders.runtimeBase.c_str(), 1);
    (void)velkora::logging::logDirectory();

    int missed = 0;
    for (bool quic : {false, true}) {
        const char* name = quic ? "QUIC" : "TLS/TCP";
        std::fprintf(stderr, "reset to first frame on the new connection, %s, %d runs\n", name, kRuns);
        std::fflush(stderr);
        Outcome outcome = measure(quic);
        if (!outcome.error.empty()) std::fprintf(stderr, "  stopped: %s\n", outcome.error.c_str());
        const double p50 = percentile(outcome.seconds, 0.5);
        const bool met = !outcome.seconds.empty() && p50 < 2.5 && outcome.lost == 0 && outcome.error.empty();
        std::fprintf(stderr, "%s: runs=%zu lost=%d p50=%.3f s p90=%.3f s max=%.3f s  target p50 < 2.5 s: %s\n", name,
                    outcome.seconds.size(), outcome.lost, p50, percentile(outcome.seconds, 0.9),
                    percentile(outcome.seconds, 1.0), met ? "MET" : "MISSED");
        std::fflush(stderr);
        missed += met ? 0 : 1;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::fprintf(stderr, "load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    velkora::logging::flush();
    return missed == 0 ? 0 : 1;
}
