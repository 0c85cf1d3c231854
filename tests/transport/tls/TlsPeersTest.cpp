// TLS 1.3 with pinned keys against real foreign peers: `openssl s_server` answering our dial and
// `openssl s_client` connecting to our listener, each with certificates this test makes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "OpenSslPeer.h"
#include "TestCertificates.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Log.h"
#include "pairing/identity/DeviceIdentity.h"
#include "support/LogWatch.h"
#include "support/LoopbackTlsDial.h"
#include "support/TempHome.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace std::chrono_literals;
using velkora::testing::LogWatch;
using velkora::testing::makeTestCertificate;
using velkora::testing::OpenSslPeer;
using velkora::testing::PinnedDial;
using velkora::testing::TestCertificate;
using velkora::testing::TestKeyType;

namespace {

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class TlsPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        ASSERT_TRUE(made.ok());
        identity = *made;
        ownSpki = *certificateSPKI(identity->certificateDer());
        ownCert = write("own-cert.pem", identity->certificatePem());
        ownKey = write("own-key.pem", identity->privateKeyPem());
    }

    std::string write(const std::string& name, const std::string& text) {
        auto path = dir.path() / name;
        std::ofstream(path) << text;
        return path.string();
    }

    struct PeerFiles {
        std::string cert, key, spki;
    };
    PeerFiles files(const TestCertificate& cert, const std::string& name) {
        return {write(name + "-cert.pem", cert.certificatePem()), write(name + "-key.pem", cert.keyPem()),
                certificateSPKI(cert.der()).value_or("")};
    }

    // Dials 127.0.0.1:`port` with `pin` and waits for ready or an ending.
    PinnedDial dial(uint16_t port, const std::string& pin) {
        return velkora::testing::dialPinned(queue, identity, pin, port);
    }

    // A listener on 127.0.0.1 that accepts `keys`, counts the connections it hands on and closes them.
    Result<std::shared_ptr<TlsListener>> listenCounting(std::vector<std::string> keys, std::atomic<int>& handedOn,
                                                        TlsListener::PendingPolicy pending = {}) {
        auto context = TlsContext::forListener({identity}, [keys] { return keys; });
        if (!context) return failure(context.error().message);
        return TlsListener::listen(
            queue, "127.0.0.1", 0, *context,
            [&handedOn](std::shared_ptr<TlsConnection> connection) {
                ++handedOn;
                connection->cancel();
            },
            {}, std::move(pending));
    }

    std::filesystem::path output(const std::string& name) {
        return dir.path() / (name + "-" + std::to_string(++outputs) + ".txt");
    }

    static uint16_t acceptPort(const OpenSslPeer& server) {
        if (!server.waitForOutput("ACCEPT")) return 0;
        std::smatch match;
        std::string out = server.output();
        if (!std::regex_search(out, match, std::regex("ACCEPT [0-9.]+:([0-9]+)"))) return 0;
        return uint16_t(std::stoi(match[1]));
    }

    velkora::testing::TempHome dir;
    SerialQueue queue{"tls.test"};
    std::shared_ptr<const TlsIdentity> identity;
    std::string ownSpki, ownCert, ownKey;
    int outputs = 0;
};

TEST_F(TlsPeersTest, DialAcceptsOnlyThePinnedServer) {
    auto p256 = files(makeTestCertificate(TestKeyType::p256, "receiver"), "p256");
    auto rsa = files(makeTestCertificate(TestKeyType::rsa2048, "receiver"), "rsa");
    std::string oneByteOff = p256.spki;
    oneByteOff[70] ^= 0x01;

    struct Case {
        const char* name;
        PeerFiles server;
        std::string protocol;
        std::string pin;
        bool accepted;
        const char* refusal;  // the reason in the refusal line
    };
    const Case cases[] = {
        {"pinned P-256 server", p256, "-tls1_3", p256.spki, true, nullptr},
        {"key one byte off the pin", p256, "-tls1_3", oneByteOff, false, "the peer's key is not pinned"},
        {"RSA server", rsa, "-tls1_3", p256.spki, false, "the peer's key is not pinned"},
        {"TLS 1.2 only", p256, "-tls1_2", p256.spki, false, "tlsv1 alert protocol version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSslPeer server({"s_server", "-accept", "127.0.0.1:0", "-cert", c.server.cert, "-key", c.server.key,
                            c.protocol, "-verify", "1", "-naccept", "1"},
                           output("s_server"));
        uint16_t port = acceptPort(server);
        ASSERT_NE(port, 0) << server.output();
        LogWatch log;
        auto outcome = dial(port, c.pin);
        if (c.accepted) {
            EXPECT_EQ(outcome.state, TlsConnection::State::ready);
            EXPECT_EQ(outcome.connection->peerCertificate(), c.pin);
            EXPECT_EQ(log.since().find("SECURITY:"), std::string::npos);
        } else {
            EXPECT_EQ(outcome.state, TlsConnection::State::failed);
            ASSERT_TRUE(outcome.failure.has_value());
            EXPECT_TRUE(outcome.failure->tlsError) << outcome.failure->description;
            EXPECT_EQ(outcome.connection->peerCertificate(), std::nullopt);
            const std::string line = std::string("SECURITY: TLS handshake refused (") + c.refusal + ")";
            EXPECT_EQ(occurrences(log.since(), line), 1u) << log.since();
        }
        outcome.connection->cancel();
    }
}

// A peer whose process ends (no close_notify, the kernel closes its socket) ended the connection; that is
// not a TLS refusal, which would read as a key that is no longer trusted.
TEST_F(TlsPeersTest, APeerThatVanishesAfterTheHandshakeIsAConnectionLossNotATlsRefusal) {
    auto p256 = files(makeTestCertificate(TestKeyType::p256, "receiver"), "p256");
    auto server = std::make_unique<OpenSslPeer>(std::vector<std::string>{"s_server", "-accept", "127.0.0.1:0", "-cert", p256.cert, "-key",
                                                                         p256.key, "-tls1_3", "-verify", "1", "-naccept", "1"},
                                                output("s_server"));
    uint16_t port = acceptPort(*server);
    ASSERT_NE(port, 0) << server->output();
    auto outcome = dial(port, p256.spki);
    ASSERT_EQ(outcome.state, TlsConnection::State::ready);
    std::promise<std::optional<TlsConnection::Failure>> ended;
    outcome.connection->setStateHandler([&](TlsConnection::State state, const auto& failure) {
        if (state == TlsConnection::State::failed) ended.set_value(failure);
    });
    outcome.connection->receive(1, [](auto) {});
    LogWatch log;
    server.reset();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto failure = future.get();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->tlsError) << failure->description;
    EXPECT_EQ(log.since().find("SECURITY:"), std::string::npos) << log.since();
    outcome.connection->cancel();
}

TEST_F(TlsPeersTest, DialPresentsTheDeviceIdentity) {
    auto p256 = files(makeTestCertificate(TestKeyType::p256, "receiver"), "p256");
    // This s_server trusts only our certificate and fails the handshake on any verification error.
    OpenSslPeer server({"s_server", "-accept", "127.0.0.1:0", "-cert", p256.cert, "-key", p256.key, "-tls1_3",
                        "-Verify", "1", "-verify_return_error", "-CAfile", ownCert, "-naccept", "1"},
                       output("s_server"));
    uint16_t port = acceptPort(server);
    ASSERT_NE(port, 0);
    auto outcome = dial(port, p256.spki);
    ASSERT_EQ(outcome.state, TlsConnection::State::ready);

    std::promise<std::optional<std::string>> sent;
    ASSERT_TRUE(outcome.connection->send("hello from the sender\n", [&](auto error) { sent.set_value(error); }));
    EXPECT_EQ(sent.get_future().get(), std::nullopt);
    EXPECT_TRUE(server.waitForOutput("hello from the sender")) << server.output();
    outcome.connection->cancel();
}

TEST_F(TlsPeersTest, ListenerAcceptsOnlyPinnedClientCertificates) {
    auto pinned = files(makeTestCertificate(TestKeyType::p256, "sender"), "pinned");
    auto unpinned = files(makeTestCertificate(TestKeyType::p256, "stranger"), "unpinned");
    auto rsa = files(makeTestCertificate(TestKeyType::rsa2048, "sender"), "rsa");
    std::string oneByteOff = pinned.spki;
    oneByteOff[70] ^= 0x01;

    auto acceptedKeys = std::make_shared<LockBox<std::vector<std::string>>>();
    auto context = TlsContext::forListener({identity}, [acceptedKeys] { return acceptedKeys->get(); });
    ASSERT_TRUE(context.ok());
    std::promise<std::optional<std::string>> readyKey;
    std::atomic<int> readyCount{0};
    auto listener = TlsListener::listen(queue, "127.0.0.1", 0, *context, [&](std::shared_ptr<TlsConnection> connection) {
        if (readyCount++ == 0) readyKey.set_value(connection->peerCertificate());
        connection->cancel();
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    const std::string port = std::to_string((*listener)->port());

    struct Case {
        const char* name;
        std::vector<std::string> clientArgs;
        std::vector<std::string> accepted;
        const char* refusal;
    };
    const Case cases[] = {
        {"key one byte off the pin", {"-cert", pinned.cert, "-key", pinned.key}, {oneByteOff},
         "the peer's key is not pinned"},
        {"unpinned key", {"-cert", unpinned.cert, "-key", unpinned.key}, {pinned.spki}, "the peer's key is not pinned"},
        {"RSA certificate", {"-cert", rsa.cert, "-key", rsa.key}, {pinned.spki}, "the peer's key is not pinned"},
        {"no certificate", {}, {pinned.spki}, "peer did not return a certificate"},
        {"TLS 1.2 only", {"-tls1_2", "-cert", pinned.cert, "-key", pinned.key}, {pinned.spki}, "unsupported protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acceptedKeys->set(c.accepted);
        LogWatch log;
        std::vector<std::string> args = {"s_client", "-connect", "127.0.0.1:" + port, "-ign_eof"};
        args.insert(args.end(), c.clientArgs.begin(), c.clientArgs.end());
        OpenSslPeer client(args, output("s_client"));
        const std::string line = std::string("SECURITY: TLS handshake refused (") + c.refusal + ")";
        EXPECT_TRUE(log.waitFor(line)) << log.since() << client.output();
        EXPECT_NE(client.waitForExit(), -1);
        EXPECT_EQ(occurrences(log.since(), "SECURITY:"), 1u) << log.since();
        EXPECT_EQ(readyCount.load(), 0);
    }

    // A key pinned after the listener started is accepted at its next handshake.
    acceptedKeys->set({oneByteOff, pinned.spki});
    OpenSslPeer client({"s_client", "-connect", "127.0.0.1:" + port, "-ign_eof", "-cert", pinned.cert, "-key", pinned.key},
                       output("s_client"));
    auto future = readyKey.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << client.output();
    EXPECT_EQ(future.get(), pinned.spki);
    EXPECT_NE(client.waitForExit(), -1) << "our side closed the connection";
    (*listener)->stop();
}

TEST_F(TlsPeersTest, ListenerAgreesKeysOnlyOnX25519OrP256) {
    auto pinned = files(makeTestCertificate(TestKeyType::p256, "sender"), "pinned");
    std::atomic<int> readyCount{0};
    auto listener = listenCounting({pinned.spki}, readyCount);
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    const std::string port = std::to_string((*listener)->port());

    struct Case {
        const char* name;
        const char* groups;      // what the client offers, its first choice first
        const char* negotiated;  // the group agreed on; none: refused
    };
    const Case cases[] = {
        {"finite-field group only", "ffdhe8192", nullptr},
        {"finite-field group first, X25519 as well", "ffdhe8192:X25519", "X25519"},
        {"P-256 only", "P-256", "ECDH, prime256v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int readyBefore = readyCount.load();
        LogWatch log;
        OpenSslPeer client({"s_client", "-connect", "127.0.0.1:" + port, "-ign_eof", "-groups", c.groups, "-cert",
                            pinned.cert, "-key", pinned.key},
                           output("s_client"));
        if (c.negotiated) {
            EXPECT_TRUE(client.waitForOutput(std::string("Server Temp Key: ") + c.negotiated)) << client.output();
            for (auto until = std::chrono::steady_clock::now() + 10s;
                 readyCount.load() == readyBefore && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(readyCount.load(), readyBefore + 1);
            EXPECT_EQ(log.since().find("SECURITY:"), std::string::npos) << log.since();
        } else {
            EXPECT_TRUE(log.waitFor("SECURITY: TLS handshake refused (no suitable key share)")) << log.since() << client.output();
            EXPECT_NE(client.waitForExit(), -1);
            EXPECT_EQ(readyCount.load(), readyBefore);
        }
    }
    (*listener)->stop();
}

}  // namespace

// Clients that ask only for a costly finite-field group are refused without the work of that group, so
// a pinned peer dialling while two dozen of them try still connects.
TEST_F(TlsPeersTest, APinnedPeerConnectsWhileClientsAskingForFiniteFieldGroupsAreRefused) {
    auto stranger = files(makeTestCertificate(TestKeyType::p256, "stranger"), "stranger");
    std::atomic<int> readyCount{0};
    // Every client here comes from 127.0.0.1, so the share of unfinished handshakes one source may hold is
    // opened to all of them: whether the pinned peer gets through then rests on the askers' refusals being
    // cheap, not on how many of them happen to be in their first message when it dials.
    TlsListener::PendingPolicy pending;
    pending.limits.perSource = pending.limits.total;
    auto listener = listenCounting({ownSpki, stranger.spki}, readyCount, pending);
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    const std::string port = std::to_string((*listener)->port());

    LogWatch log;
    std::vector<std::unique_ptr<OpenSslPeer>> askers;
    for (int i = 0; i < 24; ++i)
        askers.push_back(std::make_unique<OpenSslPeer>(
            std::vector<std::string>{"s_client", "-connect", "127.0.0.1:" + port, "-ign_eof", "-groups", "ffdhe8192",
                                     "-cert", stranger.cert, "-key", stranger.key},
            output("ffdhe")));
    ASSERT_TRUE(log.waitFor("SECURITY: TLS handshake refused (no suitable key share)")) << log.since();

    auto outcome = dial((*listener)->port(), ownSpki);
    EXPECT_EQ(outcome.state, TlsConnection::State::ready) << (outcome.failure ? outcome.failure->description : "");
    outcome.connection->cancel();
    for (auto& asker : askers) {
        EXPECT_NE(asker->waitForExit(), -1) << asker->output();
        EXPECT_EQ(asker->output().find("Server Temp Key"), std::string::npos) << asker->output();
    }
    for (auto until = std::chrono::steady_clock::now() + 10s; readyCount.load() < 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(readyCount.load(), 1) << "only the pinned peer is handed on";
    (*listener)->stop();
}
