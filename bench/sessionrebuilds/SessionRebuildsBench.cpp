// A hundred display-mode switches, Mirror and Extend in turn, of one device session made the way the
// program makes it: the sender controller with the program's session factory captures a private Xorg on
// the dummy driver (where Extend adds a display) and streams to a receiver on loopback, over pinned TLS,
// built of the receiver's own media pieces (frame pipeline and video decoder; it keeps only its newest
// picture). Each switch rebuilds the session: a new sender session, connection, capture and encoder, and
// for Extend a display added and taken away again. Printed: the process's resident size after the first
// ten switches and after all hundred, and the rise between them against the target (at most 20 MB).
// The sender's and the receiver's pieces share this one process, whose allocator is kept to the heaps the
// program keeps; run it with a Release build.
// With "role" the receiver is the receiver role as the program builds it (listeners, media pipeline, session
// admission, the video output keeping only its newest picture) instead of the media pieces alone, and the
// rebuilds are streaming-quality changes (Extend is refused to that receiver's small screen). The two
// runs' rises tell the sender's share from the receiver's: the first is the sender's (and the media
// pieces'), the second's excess over it the receiver role's own.
// Usage: bench_sessionrebuilds [switches, default 100] [role]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LoopbackReceiverPeer.h"
#include "ReceiverRoleOnLoopback.h"
#include "ProcessMemory.h"
#include "TargetLine.h"
#include "platform/linux/process/MallocArenas.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

constexpr char kPeer[] = "receiver-rebuilds";
constexpr double kTargetMB = 20.0;

double residentMB() { return double(bench::statusKiB("VmRSS:")) / 1024.0; }

}  // namespace

// The rebuilds against the receiver role: each a streaming-quality change of the session.
int rebuildAgainstTheReceiverRole(int rebuilds) {
    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    if (server.display().empty()) {
        std::fprintf(stderr, "the dummy-driver Xorg did not start\n");
        return 1;
    }
    std::unique_ptr<ReceiverRoleOnLoopback> receiver;
    ProgramSender road(server.display(), ReceiverRoleOnLoopback::kReceiverID, [&] { return receiver->key(); });
    road.defaults.setString("mode", "mirror");
    receiver = std::make_unique<ReceiverRoleOnLoopback>(road.main);
    if (!receiver->trust.setPin("sender-rebuilds", keyOf(road.identity), "Bench", false)) return 1;
    receiver->video.pictures->keepNewest(1);
    receiver->start();
    road.build();
    auto first = road.connect(receiver->port());
    if (!first || !receiver->pump([&] { return receiver->video.pictures->shown() > 0; }, 30s)) {
        std::fprintf(stderr, "the first session never streamed\n");
        return 1;
    }
    first.reset();
    SenderController& controller = *road.controller;
    double afterTen = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int made = 1; made <= rebuilds; ++made) {
        const size_t shown = receiver->video.pictures->shown();
        int64_t generation = 0, now = 0;
        receiver->queue->sync([&] { generation = receiver->receiver().pipeline().sessionState().generation; });
        controller.setQuality(made % 2 ? StreamQuality::fast : StreamQuality::best);
        controller.restartIfStreamingSettingsChanged();
        if (!receiver->pump([&] {
                receiver->queue->sync([&] { now = receiver->receiver().pipeline().sessionState().generation; });
                return now > generation && receiver->video.pictures->shown() > shown;
            }, 30s)) {
            std::fprintf(stderr, "rebuild %d never streamed\n", made);
            return 1;
        }
        if (made == 10) {
            receiver->pump([] { return false; }, 1s);
            afterTen = residentMB();
        }
    }
    receiver->pump([] { return false; }, 1s);
    const double afterAll = residentMB();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("session rebuilds against the receiver role: %d quality changes in %.1f s (%.2f s a rebuild)\n", rebuilds,
                seconds, seconds / rebuilds);
    std::printf("    resident size after 10 rebuilds %.1f MB, after %d rebuilds %.1f MB (%.3f MB a rebuild)\n", afterTen, rebuilds,
                afterAll, (afterAll - afterTen) / (rebuilds - 10));
    bench::printTarget("rise from rebuild 10 to the last (MB)", afterAll - afterTen, "<=", kTargetMB, afterAll - afterTen <= kTargetMB);
    receiver->stop();
    return 0;
}

int main(int argc, char** argv) {
    // The allocator as the program keeps it, set before any thread starts.
    platform::limitMallocArenas();
    const int switches = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100;
    if (argc > 2 && std::string(argv[2]) == "role") {
        TempHome home;
        return rebuildAgainstTheReceiverRole(switches);
    }
    TempHome home;
    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    if (server.display().empty()) {
        std::fprintf(stderr, "the dummy-driver Xorg did not start\n");
        return 1;
    }
    auto receiverIdentity = newIdentity();
    ProgramSender road(server.display(), kPeer, [&] { return keyOf(receiverIdentity); });
    road.defaults.setString("mode", "mirror");
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity),
                              {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                               {"id", kPeer}, {"pv", 23}, {"device", "Test tablet"}});
    peer.keepNewestPictures(1);
    auto first = road.connect(peer.port());
    if (!first || !road.pump([&] { return first->invitationAdmitted && peer.samples() > 0; }, 30s)) {
        std::fprintf(stderr, "the first session never streamed\n");
        return 1;
    }
    const std::string id = first->id;
    first.reset();

    SenderController& controller = *road.controller;
    double afterTen = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int made = 1; made <= switches; ++made) {
        const bool extend = made % 2 == 1;
        const int connections = peer.connections();
        const int samples = peer.samples();
        controller.setMode(extend ? CaptureMode::extend : CaptureMode::mirror);
        auto next = controller.session(id);
        const bool streaming = next && road.pump([&] {
            return peer.connections() > connections && next->invitationAdmitted && next->mode == (extend ? CaptureMode::extend : CaptureMode::mirror) &&
                   peer.samples() > samples;
        }, 30s);
        if (!streaming) {
            std::fprintf(stderr, "switch %d to %s never streamed: %s\n", made, extend ? "Extend" : "Mirror",
                         next ? next->status.c_str() : "no session");
            return 1;
        }
        next.reset();
        if (made == 10) {
            road.pump([] { return false; }, 1s);  // the replaced sessions finish their tear-down
            afterTen = residentMB();
        }
    }
    road.pump([] { return false; }, 1s);
    const double afterAll = residentMB();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("session rebuilds: %d Mirror/Extend switches in %.1f s (%.2f s a switch)\n", switches, seconds, seconds / switches);
    std::printf("    resident size after 10 switches %.1f MB, after %d switches %.1f MB (%.3f MB a switch)\n", afterTen, switches,
                afterAll, (afterAll - afterTen) / (switches - 10));
    bench::printTarget("rise from switch 10 to the last (MB)", afterAll - afterTen, "<=", kTargetMB, afterAll - afterTen <= kTargetMB);
    return 0;
}
