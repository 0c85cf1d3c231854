// The driver's relay device: a device of the receiver whose folders the environment names, reaching its
// paired computer only through the relay service. It runs the receiver role as the program builds it,
// listening on 127.0.0.1:9001, registers at the relay with its identity, knocks on the computer through a
// dialled relay tunnel and waits to be dialled back over an accepted one.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <iostream>
#include <string>

#include "app/StreamReceiverFactory.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "pairing/remote/RemoteKnock.h"
#include "pairing/trust/TrustStore.h"
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "routes/RelayClient.h"
#include "routes/RelayNetworkTls.h"
#include "support/FakeReceiverVideoOutput.h"
#include "support/ManualScheduler.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

namespace {

// A TCP socket bound to 127.0.0.1 at a port the system picks, with that port; -1 when none.
std::pair<int, uint16_t> boundLoopbackSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return {-1, 0};
    }
    return {fd, ntohs(address.sin_port)};
}

// Writes `picture` (video range) as a binary PPM in full-range RGB.
bool writePicture(const DecodedPicture& picture, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    auto clamp = [](double v) { return char(uint8_t(std::lround(std::clamp(v, 0.0, 255.0)))); };
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const double l = 1.164 * (picture.lumaAt(x, y) - 16), cb = picture.cbAt(x, y) - 128.0, cr = picture.crAt(x, y) - 128.0;
            const char rgb[3] = {clamp(l + 1.596 * cr), clamp(l - 0.392 * cb - 0.813 * cr), clamp(l + 2.017 * cb)};
            out.write(rgb, 3);
        }
    }
    return bool(out);
}

}  // namespace

// relay-device <relayHost> <relayPort> <pictureFile>: prints "relay registered", "relay dialled",
// "knock <result>" and, once the computer's stream decodes, writes the picture it shows three seconds
// after the first one to <pictureFile> and prints "picture <width>x<height>"; exit status 0 then.
int relayDevice(const std::string& relayHost, const std::string& relayPort, const std::string& pictureFile) {
    paths::useFolders(paths::Folders::fromEnvironment());
    TrustStore& trust = TrustStore::receiverRole();
    if (trust.pinnedPeers().size() != 1 || !trust.identity()) {
        std::cerr << "the device must be paired with exactly one computer\n";
        return 2;
    }
    const std::string computer = trust.pinnedPeers().front().first;
    const auto computerRelayID = RelayTrust::relayID(trust.pin(computer).value_or(""));
    if (!computerRelayID) return 2;

    // The receiver role, its main actor on this thread.
    testing::ManualScheduler main;
    SerialQueue network("driver.relay.network");
    UserDefaults& defaults = JsonDefaultsStore::standard();
    ThunderboltIPInterfaces cables{systemNetworkInterfaces()};
    testing::FakeReceiverVideoOutput video;
    StreamReceiverSettings settings;
    settings.fallbackServiceName = "Tablet";
    settings.maxEncodeWide = 4096;
    settings.maxEncodeHigh = 2304;
    settings.installID = defaults.string("installID", "");
    StreamReceiverServices services;
    services.queue = std::make_shared<SerialQueue>("driver.relay.receiver");
    services.main = &main;
    services.defaults = &defaults;
    services.trust = &trust;
    services.interfaces = &systemNetworkInterfaces();
    services.metered = &systemMeteredStatus();
    services.relays = &RelayRoutes::shared();
    services.cables = &cables;
    services.network = &network;
    services.mediaListenAt = {"127.0.0.1", RelayTrust::kMediaPort};
    services.sessionPolicies = receiverSessionPolicies(defaults, false);
    ReceiverRoleSession::Media media;
    media.video = &video;
    media.frameQueue = std::make_shared<SerialQueue>("driver.relay.frames");
    media.decodeQueue = std::make_shared<SerialQueue>("driver.relay.decode");
    media.audioQueue = std::make_shared<SerialQueue>("driver.relay.audio");
    media.decodeSessions = &VideoDecodeSession::open;
    auto role = ReceiverRoleSession::start(std::move(settings), std::move(services), std::move(media));
    role->receiver()->updateDisplayGeometry(1280, 800, 2.0);

    // Registered at the relay as this device, taking the computer's media tunnels only.
    SerialQueue relayQueue("driver.relay");
    RelayConfiguration configuration{relayHost, uint16_t(std::stoi(relayPort)), std::nullopt};
    std::atomic<bool> registered{false};
    RelayClientEvents events;
    events.portForIncoming = [&trust](const RelayIncoming& incoming) {
        return RelayTrust::localPort(incoming, RelayRole::receiver, trust.pinnedKeys());
    };
    events.onRegistered = [&registered](bool value) { registered = value; };
    auto client = RelayClient::make(configuration, RelayRole::receiver,
                                    makeRelayNetworkTls(relayQueue, configuration, trust.identity()), relayQueue,
                                    std::move(events), RelayRoutes::shared());
    client->start();
    int status = 1;
    auto finish = [&](int code) {
        client->stop();
        relayQueue.sync([] {});
        bool stopped = false;
        role->stop([&] { stopped = true; });
        testing::drainUntil(main, [&] { return stopped; }, std::chrono::seconds(10));
        return code;
    };
    if (!testing::drainUntil(main, [&] { return registered.load(); }, std::chrono::seconds(30))) {
        std::cout << "relay unregistered" << std::endl;
        return finish(1);
    }
    std::cout << "relay registered" << std::endl;

    // The computer registers when its program has started: a dial before that finds it offline.
    std::shared_ptr<RelayTunnel> tunnel;
    for (int attempt = 0; attempt < 60 && !tunnel; ++attempt) {
        std::promise<RelayDialResult> dialled;
        client->dial(*computerRelayID, RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
        auto result = dialled.get_future().get();
        if (auto* made = std::get_if<std::shared_ptr<RelayTunnel>>(&result)) {
            tunnel = *made;
        } else {
            std::cout << "relay dial " << relayFailureName(std::get<RelayFailure>(result)) << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    if (!tunnel) return finish(1);
    std::cout << "relay dialled" << std::endl;

    auto [source, sourcePort] = boundLoopbackSocket();
    if (source < 0) return finish(1);
    tunnel->expectPeer(sourcePort);
    SerialQueue knockQueue("driver.relay.knock");
    std::promise<RemoteKnockResult> knocked;
    RemoteKnockRequest request{"127.0.0.1", tunnel->localPort(), {trust.identity()}, *trust.pin(computer),
                               SessionInvitationIntent::manual,
                               [&trust](const std::string& key) { return trust.pinsMatching(key); }, source};
    auto knock = startRemoteKnock(std::move(request), knockQueue, knockQueue, [&](RemoteKnockResult r) { knocked.set_value(r); });
    auto answer = knocked.get_future().get();
    std::cout << "knock " << remoteKnockResultName(answer.kind) << std::endl;
    if (answer.kind != RemoteKnockResult::Kind::delivered) return finish(1);

    // The computer dials back through the relay; its stream decodes into pictures. The encoder refines
    // a still picture over its next frames.
    if (testing::drainUntil(main, [&] { return !video.pictures->pictures().empty(); }, std::chrono::seconds(90))) {
        testing::drainUntil(main, [] { return false; }, std::chrono::seconds(3));
        const auto latest = video.pictures->pictures().back();
        if (writePicture(*latest, pictureFile)) {
            std::cout << "picture " << latest->width << "x" << latest->height << std::endl;
            status = 0;
        }
    }
    return finish(status);
}

}  // namespace velkora
