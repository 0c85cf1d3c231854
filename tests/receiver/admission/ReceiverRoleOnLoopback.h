#pragma once
// The receiver role as the program builds it (listeners, media pipeline, session admission with the
// program's policies read from its own user defaults), listening for pinned TLS on loopback with a
// private trust store. Its main actor is the test's thread: `pump` runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/StreamReceiverFactory.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/FakeReceiverVideoOutput.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {

struct ReceiverRoleOnLoopback {
    static constexpr char kReceiverID[] = "receiver-1";

    // Declared first so that it goes last: listener work still queued on it finds it there.
    SerialQueue network{"test.receiver.network"};
    TempHome home;
    ManualScheduler& main;
    MemoryDefaults defaults;
    FileKeychain keychain{home / "receiver-keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
    FakeInterfaces interfaces;
    FixedMetered metered;
    RelayRoutes relays;
    ThunderboltIPInterfaces cables{interfaces};
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.receiver.video");
    FakeReceiverVideoOutput video;
    std::shared_ptr<ReceiverRoleSession> role;
    // Where the listeners listen (0: a free port); set before `start`.
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;
    uint16_t quicListenPort = 0;
    // How the display layer opens its decode sessions (the program's unless a test gives its own); set before `start`.
    VideoDecodeSession::Factory decodeSessions = &VideoDecodeSession::open;

    explicit ReceiverRoleOnLoopback(ManualScheduler& mainActor) : main(mainActor) {}
    ~ReceiverRoleOnLoopback() { stop(); }

    void start() {
        StreamReceiverSettings settings;
        settings.fallbackServiceName = "host";
        settings.maxEncodeWide = 4096;
        settings.maxEncodeHigh = 2304;
        settings.installID = kReceiverID;
        StreamReceiverServices services;
        services.queue = queue;
        services.main = &main;
        services.defaults = &defaults;
        services.trust = &trust;
        services.interfaces = &interfaces;
        services.metered = &metered;
        services.relays = &relays;
        services.cables = &cables;
        services.network = &network;
        services.mediaListenAt = {listenHost, listenPort};
        services.quicPort = quicListenPort;
        services.sessionPolicies = receiverSessionPolicies(defaults, false);
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        media.audioQueue = std::make_shared<SerialQueue>("test.receiver.audio");
        media.decodeSessions = decodeSessions;
        role = ReceiverRoleSession::start(std::move(settings), std::move(services), std::move(media));
        role->receiver()->updateDisplayGeometry(1280, 800, 2.0);
    }
    void stop() {
        if (!role) return;
        bool stopped = false;
        role->stop([&] { stopped = true; });
        pump([&] { return stopped; }, std::chrono::seconds(10));
        role.reset();
        pump([] { return false; }, std::chrono::milliseconds(100));
        network.sync([] {});
    }
    StreamReceiver& receiver() { return *role->receiver(); }
    std::string key() { return keyOf(trust.identity()); }
    uint16_t port() {
        uint16_t port = 0;
        pump([&] {
            queue->sync([&] { port = role->receiver()->mediaListeners().tlsPort(); });
            return port != 0;
        }, std::chrono::seconds(10));
        return port;
    }
    // Runs the main actor while the receiver and its peers work on their own queues.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return drainUntil(main, done, limit);
    }
};

}  // namespace velkora::testing
