// One side of the cable-path migration test, run inside a network namespace.
//   cablepath_peer receiver <dir>  listens on 9001 with the receiver's identity at the Wi-Fi address and
//                                   the cable address fe80::2 (once a stranger's attempt has ended), and
//                                   with a stranger's identity at fe80::3;
//                                   prints "accepted <local address>" and "received <local> <text>".
//   cablepath_peer sender <dir>    dials the receiver over the Wi-Fi path, runs the transport controller
//                                   and prints "connected <interface>" for each transportDidConnect, then,
//                                   once on the cable, sends one frame and prints "sent".
// <dir> holds the PEM files the test wrote. Interfaces named "*-wifi" count as Wi-Fi and "*-cable" as
// wired Ethernet (veth pairs are neither to the system).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "foundation/Executor.h"
#include "platform/linux/net/LinuxNetworkInterfaces.h"
#include "transport/tls/PeerPin.h"
#include "transport/sender/SenderTransportController.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives an empty string without a report here, so it is left to the
// caller to judge the text.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends the process with status 2 when the pair does not load, so callers can use the identity
// without an error path of their own.
std::shared_ptr<const TlsIdentity> identity(const std::filesystem::path& dir, const std::string& name) {
    auto made = TlsIdentity::fromPem(readFile(dir / (name + ".crt")), readFile(dir / (name + ".key")));
    if (!made.ok()) {
        std::fprintf(stderr, "cannot load %s\n", name.c_str());
        std::exit(2);
    }
    return *made;
}

// A peer is pinned by the public key info (SPKI) in its certificate, not by the whole certificate.
// Each side reads the other's certificate from dir to learn that key.
std::string keyOf(const std::shared_ptr<const TlsIdentity>& id) { return certificateSPKI(id->certificateDer()).value_or(""); }

// The flush matters because stdout is fully buffered when it is not a terminal: without it the
// test, which waits for single lines while this process keeps running, would not see them in time.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The callbacks refer to this function's locals. Those stay alive because the function never
// returns once the last listener is up.
int receiver(const std::filesystem::path& dir) {
    SerialQueue queue("receiver.listen");
    auto own = identity(dir, "receiver"), stranger = identity(dir, "stranger"), sender = identity(dir, "sender");
    // All three listeners pin the sender's key, the stranger's one included. The stranger
    // therefore has no objection to the sender, and it is the sender's own pin check that refuses
    // the stranger.
    auto accepts = [sender] { return std::vector<std::string>{keyOf(sender)}; };
    std::vector<std::shared_ptr<TlsListener>> listeners;
    std::vector<std::shared_ptr<TlsConnection>> connections;
    // Shared by all three listeners; the local address in the printed line tells the test which of
    // them took the connection.
    auto onReady = [&](std::shared_ptr<TlsConnection> c) {
        auto local = c->socketAddresses() ? c->socketAddresses()->localAddress : std::string("?");
        say("accepted " + local);
        // Keeps the connection alive after this callback returns.
        connections.push_back(c);
        // Five is the length of "cable", the text the sender sends once it has moved, so the read
        // completes with exactly that word.
        c->receive(5, [local](Result<std::string> bytes) {
            if (bytes.ok()) say("received " + local + " " + *bytes);
        });
    };
    // The sender stops a probe round at its first answer. So that the stranger's answer is always judged,
    // the receiver's own cable address turns connections away until a stranger's attempt has ended; the
    // sender's next round then finds it.
    std::atomic<bool> strangerAttemptEnded = false;
    // Lets every connection in and only watches how it ends. Setting the flag on arrival instead
    // would open fe80::2 while the stranger's handshake is still running, and the round could then
    // end before the stranger was judged.
    auto watchStranger = [&](const std::shared_ptr<TlsConnection>&, const std::string&) -> TlsListener::StateObserver {
        return [&](TlsConnection::State state) {
            if (state == TlsConnection::State::failed || state == TlsConnection::State::cancelled)
                strangerAttemptEnded = true;
        };
    };
    // An empty observer turns the connection away; the one that does nothing admits it. The flag
    // is read anew for each connection, so the same listener refuses in one round and accepts in
    // the next.
    auto afterStranger = [&](const std::shared_ptr<TlsConnection>&, const std::string&) -> TlsListener::StateObserver {
        if (!strangerAttemptEnded) return {};
        return [](TlsConnection::State) {};
    };
    struct Spec {
        std::string address;
        std::shared_ptr<const TlsIdentity> id;
        TlsListener::AdmitHandler admit;
    };
    // Link-local addresses mean nothing without an interface, hence the %vkr-cable suffix. The
    // test has set both on that interface with nodad before this process starts, so they can be
    // bound at once.
    for (const auto& spec : {Spec{"10.77.1.2", own, {}}, Spec{"fe80::2%vkr-cable", own, afterStranger},
                             Spec{"fe80::3%vkr-cable", stranger, watchStranger}}) {
        auto context = TlsContext::forListener({spec.id}, accepts);
        if (!context.ok()) return 2;
        auto listener =
            TlsListener::listen(queue, spec.address, SenderTransportController::kProbePort, *context, onReady, spec.admit);
        if (!listener.ok()) {
            std::fprintf(stderr, "listen %s: %s\n", spec.address.c_str(), listener.error().message.c_str());
            return 2;
        }
        listeners.push_back(*listener);
    }
    // Printed only after all three listeners are up, because the test starts the sender as soon as
    // it sees this line.
    say("listening");
    // Runs until the test stops it.
    for (;;) pause();
}

// Types the test's veth interfaces by name and takes everything else from the system.
class NamedInterfaces final : public NetworkInterfaces {
public:
    std::vector<InterfaceAddressEntry> addresses() const override { return system_.addresses(); }
    InterfaceType type(const std::string& name) const override {
        if (name.ends_with("-wifi")) return InterfaceType::wifi;
        if (name.ends_with("-cable")) return InterfaceType::wiredEthernet;
        return system_.type(name);
    }
    // The veth pair is to count as ordinary wired Ethernet, not as a direct host-to-host cable.
    bool isHostToHostCable(const std::string&) const override { return false; }
    std::optional<std::string> nameOfIndex(unsigned index) const override { return system_.nameOfIndex(index); }
    std::vector<std::string> defaultGateways(const std::string& name) const override { return system_.defaultGateways(name); }
    std::optional<SourceAddress> sourceAddressToward(const std::string& remote, unsigned scope) const override {
        return system_.sourceAddressToward(remote, scope);
    }

private:
    LinuxNetworkInterfaces system_;
};

// A fixed answer keeps the outcome independent of the network settings of the machine running the
// test.
class NotMetered final : public MeteredStatusReader {
public:
    MeteredState metered() override { return MeteredState::no; }
};

// Answers the controller's questions with fixed values and prints each event it reports, which is
// what the test reads. The route must be filled in before the session becomes the delegate, since
// transport() hands it out as it stands.
class Session final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override { return route; }
    // Both addresses sit on the receiver's cable end. In the first round after plugging in,
    // fe80::3 fails the pin check and fe80::2 turns the sender away; a later round gets its answer
    // from fe80::2.
    std::vector<std::string> peerAddrs() override { return {"fe80::3", "fe80::2"}; }
    std::optional<std::string> lastHelloDevice() override { return std::string("Mac"); }
    NetworkTransportPreference networkPreference() override { return NetworkTransportPreference::automatic; }
    std::shared_ptr<InputInjector> inputInjector() override { return nullptr; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>&) override {}
    // Runs once for Wi-Fi and once more after the move, and names the first interface of the path
    // in use at that moment.
    void transportDidConnect() override {
        auto path = controller.lock()->connection()->currentPath();
        say("connected " + (path && !path->availableInterfaces.empty() ? path->availableInterfaces[0].name : "?"));
        // A promise takes a single value, so this counts on one wired connect per run, the number
        // the test also expects.
        if (path && path->usesInterfaceType(InterfaceType::wiredEthernet)) onCable.set_value();
    }
    void invalidateSession(const std::string& reason) override { say("invalidate " + reason); }
    void handleConnectionLoss(const std::string& reason) override { say("loss " + reason); }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override { say("quic failure " + failure.detail); }

    SenderTransport route;
    // Weak, so that the session does not keep the controller alive.
    std::weak_ptr<SenderTransportController> controller;
    std::promise<void> onCable;
};

// The calling thread only sets things up and waits on futures; the transport work runs on the
// queue.
int sender(const std::filesystem::path& dir) {
    SerialQueue queue("sender.video");
    // Main-actor work has to run on the queue, because the main thread blocks below and could not
    // serve it.
    MainActor::install(&queue);
    NamedInterfaces interfaces;
    NotMetered metered;
    auto own = identity(dir, "sender"), receiverIdentity = identity(dir, "receiver");
    TLSSessionConfig config{{own}, keyOf(receiverIdentity), "receiver"};
    auto endpoint = ConnectionEndpoint::hostPort("10.77.1.2", SenderTransportController::kProbePort);

    // The environment holds plain pointers. Both objects are declared before the controller and
    // the connection, so they are destroyed after them.
    SenderTransportEnvironment environment;
    environment.interfaces = &interfaces;
    environment.metered = &metered;
    auto controller = SenderTransportController::create(queue, "receiver", {}, environment);
    auto session = std::make_shared<Session>();
    session->route = SenderTransport{SenderTransport::Tcp{endpoint, config}};
    session->controller = controller;
    controller->setDelegate(session);

    auto context = TlsContext::forDial(config);
    if (!context.ok()) return 2;
    auto connection = std::make_shared<TlsTransportConnection>(TlsConnection::dial(queue, endpoint, *context),
                                                               endpoint, interfaces, metered);
    // The handler is stored in the connection itself; a strong pointer captured there would keep
    // the connection alive forever.
    std::weak_ptr<SenderTransportConnection> weak = connection;
    connection->setStateHandler([&, weak](SenderTransportConnection::State state, const auto& failure) {
        // Handled as a task of its own on the queue, by which time the connection may be gone,
        // hence the lock and the null check.
        queue.post([&, weak, state, failure] {
            auto c = weak.lock();
            if (!c) return;
            if (state == SenderTransportConnection::State::ready) controller->handleConnectionReady(c, session->route);
            if (state == SenderTransportConnection::State::failed) say("dial failed " + (failure ? failure->description : ""));
        });
    });
    // Adoption comes before the start, within one queue task. A posted ready state can run only
    // after this task, so the controller already knows the connection by then.
    queue.sync([&] {
        controller->adoptConnection(connection);
        connection->start();
    });
    // The move needs a second probe round, about 10 s after the first, so the wait has to span
    // more than one.
    if (session->onCable.get_future().wait_for(40s) != std::future_status::ready) {
        say("still on Wi-Fi");
        controller->stop();
        return 1;
    }
    std::promise<std::optional<std::string>> sent;
    // When send() returns false the promise is filled here, or get() below would wait forever.
    // That get() also keeps the promise alive until the completion has used it.
    queue.sync([&] {
        if (!controller->send(TransportChannel::control, "cable", [&](auto error) { sent.set_value(error); }))
            sent.set_value(std::string("refused"));
    });
    auto error = sent.get_future().get();
    say(error ? "send failed " + *error : "sent");
    controller->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string mode = argv[1];
    if (mode == "receiver") return receiver(argv[2]);
    if (mode == "sender") return sender(argv[2]);
    return 2;
}
