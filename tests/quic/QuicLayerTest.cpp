/*
 * Both ends of each QUIC connection run in one process over loopback, sharing a serial queue,
 * while the test thread waits on arrivals and polls. Handlers write what they see into records
 * held by shared pointer, and the assertions read those records afterwards. Identities are made
 * fresh for each test, and an end accepts its peer by comparing public keys. Handlers go in before
 * a connection or listener is started, and a stream the peer opened is started by the test before
 * it is read.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/Executor.h"
#include "quic/Await.h"
#include "quic/QuicDialer.h"
#include "quic/QuicListener.h"
#include "quic/TestIdentity.h"

namespace velkora::quic {
namespace {

using testing::Arrival;
using testing::TestIdentity;

// Both ends offer this name unless a test passes another; the refusal test gives "h3" to the
// client alone, so the two have no protocol in common.
constexpr const char* kAlpn = "velkora-test/1";

// `own` is what this end presents and `acceptedSpki` the one peer key it lets through. A working
// pair is therefore built crosswise: the server takes the client's spkiDer and the client takes
// the server's.
TlsSettings tlsFor(const TestIdentity& own, const std::string& acceptedSpki, std::string alpn = kAlpn) {
    TlsSettings tls;
    tls.certificatePem = own.certificatePem;
    tls.privateKeyPem = own.privateKeyPem;
    tls.alpn = std::move(alpn);
    // The callback keeps its own copy of the key, since it runs during handshakes, after this
    // function has returned.
    tls.acceptPeer = [acceptedSpki](std::string_view leafDer) {
        // The tests compare whole certificates' keys by re-encoding them through OpenSSL.
        const auto* p = reinterpret_cast<const unsigned char*>(leafDer.data());
        // d2i_X509 moves the pointer it is given past the bytes it parsed, hence the separate `p`.
        // A leaf that does not parse is refused.
        X509* cert = d2i_X509(nullptr, &p, long(leafDer.size()));
        if (!cert) return false;
        unsigned char* der = nullptr;
        // With `der` null, i2d_PUBKEY allocates the buffer itself, so it has to go back through
        // OPENSSL_free once the bytes are copied.
        int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
        // A failed encoding returns a negative length; clamping it to 0 keeps the cast from
        // turning it into a huge size.
        std::string spki(reinterpret_cast<char*>(der), size_t(std::max(length, 0)));
        OPENSSL_free(der);
        X509_free(cert);
        return spki == acceptedSpki;
    };
    return tls;
}

// A listener that records every connection it hands on and the streams their peers open. The records
// are shared with the handlers, so that late reports after the server is gone find somewhere to go.
struct Server {
    struct Records {
        Arrival<bool> ready;
        // Handlers write these vectors while the test thread reads them, so they are touched under
        // this mutex. `ready` does its own locking.
        std::mutex mutex;
        std::vector<std::shared_ptr<Connection>> connections;
        std::vector<std::shared_ptr<Stream>> streams;
        // Pairs a connection's position in `connections` with a state it reported. Entries are
        // appended and not removed, so this is a history.
        std::vector<std::pair<size_t, ConnectionState>> states;
    };
    // When the listener cannot be made, for instance because the port is taken, the constructor
    // marks the test as failed and leaves `listener` null. The destructor allows for that, and a
    // test that depends on the listener has to check it.
    explicit Server(SerialQueue& queue, TlsSettings tls, uint16_t port = 0) {
        auto made = Listener::make(queue, ListenerSettings{std::move(tls), port, 4, 0});
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
        if (!made.ok()) return;
        listener = *made;
        // The init-capture copies the shared pointer. Using the member directly would capture
        // `this`, which dangles once the Server is destroyed.
        listener->setNewConnectionHandler([records = records](std::shared_ptr<Connection> connection) {
            size_t index;
            {
                // The index is read under the same lock as the push, so it is this connection's
                // own position. The lock ends before the connection is started, because the
                // handlers below take the same non-recursive mutex.
                std::lock_guard lock(records->mutex);
                records->connections.push_back(connection);
                index = records->connections.size() - 1;
            }
            connection->setNewStreamHandler([records](std::shared_ptr<Stream> stream) {
                std::lock_guard lock(records->mutex);
                records->streams.push_back(stream);
            });
            connection->setStateHandler([records, index](ConnectionState state, const std::optional<Error>&) {
                std::lock_guard lock(records->mutex);
                records->states.emplace_back(index, state);
            });
            // Started last, with both handlers in place, so that no early stream or state goes
            // unrecorded.
            connection->start();
        });
        listener->setStateHandler([records = records](ListenerState state, const std::optional<Error>&) {
            if (state == ListenerState::ready) records->ready.set(true);
        });
        listener->start();
        // Holds the constructor until the listener is ready, so that tests can read port()
        // straight away. Other listener states are not passed on, so one that never becomes ready
        // costs the full 20 seconds.
        records->ready.wait();
    }
    ~Server() {
        if (listener) listener->cancel();
        // The records hold the connections, whose handlers hold the records: let both go.
        std::vector<std::shared_ptr<Connection>> connections;
        std::vector<std::shared_ptr<Stream>> streams;
        {
            // The vectors are emptied under the lock but cancelled outside it, since a state
            // reported during cancel() needs this mutex. The local copies drop their references
            // when the destructor ends.
            std::lock_guard lock(records->mutex);
            connections.swap(records->connections);
            streams.swap(records->streams);
        }
        for (auto& connection : connections) connection->cancel();
    }
    size_t connectionCount() {
        std::lock_guard lock(records->mutex);
        return records->connections.size();
    }
    // Streams are numbered in order of arrival across all connections of this server. Null means
    // that the stream has not come yet, which is what the tests poll for.
    std::shared_ptr<Stream> stream(size_t index) {
        std::lock_guard lock(records->mutex);
        return index < records->streams.size() ? records->streams[index] : nullptr;
    }
    // Looks through the whole history, so a state that the connection has since left still counts.
    bool sawState(size_t index, ConnectionState state) {
        std::lock_guard lock(records->mutex);
        for (auto& [i, s] : records->states)
            if (i == index && s == state) return true;
        return false;
    }

    std::shared_ptr<Records> records = std::make_shared<Records>();
    std::shared_ptr<Listener> listener;
};

// Dials as soon as it is built but does not wait for the outcome; the test does that through
// `ready` and `ended`. `ready` gives true when the connection came up and false when it ended
// first.
struct Client {
    struct Reports {
        Arrival<bool> ready;
        Arrival<std::string> ended;
    };
    Client(SerialQueue& queue, TlsSettings tls, uint16_t port) {
        connection = dial(queue, DialSettings{std::move(tls), "127.0.0.1", port});
        connection->setStateHandler([reports = reports](ConnectionState state, const std::optional<Error>& error) {
            if (state == ConnectionState::ready) reports->ready.set(true);
            if (state == ConnectionState::failed || state == ConnectionState::cancelled) {
                // An Arrival keeps its first value. After a successful handshake this false is
                // dropped; before one it releases a waiting test at once instead of after 20
                // seconds.
                reports->ready.set(false);
                // Without an error the state's own name is stored, so a local cancel() can be
                // recognised as "cancelled".
                reports->ended.set(error ? error->message : std::string(nameOf(state)));
            }
        });
        connection->start();
    }
    ~Client() { connection->cancel(); }
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    // These references bind to objects inside `reports`, which must stay declared above them
    // because members are initialised in declaration order.
    Arrival<bool>& ready = reports->ready;
    Arrival<std::string>& ended = reports->ended;
    std::shared_ptr<Connection> connection;
};

// Reads until the peer finishes the stream; nothing when the stream fails.
std::optional<std::string> readAll(const std::shared_ptr<Stream>& stream) {
    // wait() returns an optional around this optional: the outer one is empty when time ran out,
    // the inner one when the stream failed. Callers get nullopt for both.
    Arrival<std::optional<std::string>> done;
    auto buffer = std::make_shared<std::string>();
    // The function captures the pointer that holds it, so that each read can start the next. That
    // is a reference cycle, broken by emptying the function after the wait.
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, buffer, step] {
        stream->receive(1, 65536, [&, buffer, step](std::string data, bool complete, std::optional<Error> error) {
            if (error) return done.set(std::nullopt);
            // Appending comes before the test for the end, because the last bytes and the end can
            // arrive in one call.
            buffer->append(data);
            if (complete) return done.set(*buffer);
            (*step)();
        });
    };
    (*step)();
    auto result = done.wait(std::chrono::seconds(30));
    *step = nullptr;
    return result ? *result : std::nullopt;
}

std::string pattern(size_t length) {
    std::string out(length, '\0');
    // The multiplier alone would repeat every 256 bytes; i / 977 adds one more after each 977
    // bytes, so lost or swapped blocks show up. Byte 1 is 131, byte 2 is 262 & 0xff = 6, and byte
    // 977 is 127988 & 0xff = 244 where the product alone gives 243. The whole sequence repeats
    // after 977 * 256 = 250112 bytes.
    for (size_t i = 0; i < length; ++i) out[i] = char((i * 131 + i / 977) & 0xff);
    return out;
}

class QuicLayer : public ::testing::Test {
protected:
    // Being a fixture member, the queue outlives the Server and Client objects that test bodies
    // create as locals.
    SerialQueue queue{"test.quic"};
    TestIdentity serverIdentity = TestIdentity::make("server");
    TestIdentity clientIdentity = TestIdentity::make("client");
};

TEST_F(QuicLayer, PinnedPeersExchangeLargePayloadsBothWaysOnOneStream) {
    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    Client client(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), server.listener->port());
    ASSERT_EQ(client.ready.wait(), true);

    // Several megabytes: more than every initial flow-control window, so windows must be reopened as
    // the reader takes data.
    const std::string upward = pattern(9 * 1024 * 1024 + 17);
    auto stream = client.connection->openStream();
    stream->start();
    // Only the second send carries the end mark. Splitting at 1000 bytes also checks that
    // consecutive sends join up in order.
    stream->send(upward.substr(0, 1000), false, nullptr);
    stream->send(upward.substr(1000), true, nullptr);

    ASSERT_TRUE(testing::eventually([&] { return server.stream(0) != nullptr; }));
    auto accepted = server.stream(0);
    accepted->start();
    auto received = readAll(accepted);
    ASSERT_TRUE(received.has_value());
    // Compared inside EXPECT_TRUE so that a mismatch prints a length and not 9,437,201 bytes of
    // text.
    EXPECT_TRUE(*received == upward) << "received " << received->size() << " bytes";

    const std::string downward = pattern(3 * 1024 * 1024 + 5);
    Arrival<bool> sent;
    // The error is empty on success, so `!error` stores true.
    accepted->send(downward, true, [&](std::optional<Error> error) { sent.set(!error); });
    auto back = readAll(stream);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == downward);
    EXPECT_EQ(sent.wait(), true);
}

// Receives of every shape, some waiting before the bytes arrive and some finding them buffered, take
// the stream's bytes in order, each within its bounds; only the last may fall short, with the end.
TEST_F(QuicLayer, ReceivesOfEveryShapeTakeTheBytesInOrder) {
    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    Client client(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), server.listener->port());
    ASSERT_EQ(client.ready.wait(), true);
    auto stream = client.connection->openStream();
    stream->start();
    // Five bytes for the first two shapes: {4, 4} takes "firs" and {1, 1} takes "t". That leaves
    // nothing buffered, so the third read really has to wait.
    stream->send("first", false, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return server.stream(0) != nullptr; }));
    auto accepted = server.stream(0);
    accepted->start();

    struct Shape {
        size_t minimum, maximum;
    };
    const std::vector<Shape> shapes = {{4, 4}, {1, 1}, {1, 65536}, {50'000, 50'000}, {3'000, 7'000}, {200'000, 200'000}, {1, 100}};
    const std::string body = pattern(1024 * 1024 + 3);
    struct Read {
        Shape shape;
        std::string data;
        bool complete;
    };
    std::vector<Read> reads;
    Arrival<bool> done;
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step] {
        // Each finished read is stored before the next one is issued, so the size is the number of
        // the read being made. With seven shapes, read 7 starts over at {4, 4}.
        const Shape shape = shapes[reads.size() % shapes.size()];
        accepted->receive(shape.minimum, shape.maximum, [&, step, shape](std::string data, bool complete, std::optional<Error> error) {
            // An error ends the chain with false, which fails the wait below at once instead of
            // after 30 seconds.
            if (error) return done.set(false);
            reads.push_back({shape, std::move(data), complete});
            if (complete) return done.set(true);
            if (reads.size() == 2) stream->send(body, true, nullptr);  // the next read waits for these bytes
            (*step)();
        });
    };
    (*step)();
    ASSERT_EQ(done.wait(std::chrono::seconds(30)), true);
    *step = nullptr;

    // `reads` needs no lock here: the last push comes before done.set(), and wait() has seen that
    // value through the same mutex.
    std::string joined;
    for (size_t i = 0; i < reads.size(); ++i) {
        const auto& read = reads[i];
        joined += read.data;
        EXPECT_LE(read.data.size(), read.shape.maximum) << "read " << i;
        if (i + 1 < reads.size()) EXPECT_GE(read.data.size(), read.shape.minimum) << "read " << i;
        EXPECT_EQ(read.complete, i + 1 == reads.size()) << "read " << i;
    }
    EXPECT_TRUE(joined == "first" + body) << "took " << joined.size() << " bytes";
}

// A refusal is checked from three sides: the client ends without having been ready, the server's
// new-connection handler does not run, and the log holds the expected number of refusal lines.
TEST_F(QuicLayer, HandshakeRefusalsNeverReachTheListener) {
    TestIdentity stranger = TestIdentity::make("stranger");
    // This client still checks the server's key but has no certificate of its own to present.
    TlsSettings anonymous = tlsFor(clientIdentity, serverIdentity.spkiDer);
    anonymous.certificatePem.clear();
    anonymous.privateKeyPem.clear();
    struct Case {
        const char* name;
        TlsSettings server;
        TlsSettings client;
        // The refusal line this layer logs; a peer refused by the pin check is logged by that check.
        const char* refusalLine;
    };
    // Each case spoils one thing and keeps the rest as in a working pair. In the first, the server
    // expects the stranger's key while the client presents its own.
    std::vector<Case> cases = {
        {"server does not accept the client's key", tlsFor(serverIdentity, stranger.spkiDer),
         tlsFor(clientIdentity, serverIdentity.spkiDer), nullptr},
        {"client does not accept the server's key", tlsFor(serverIdentity, clientIdentity.spkiDer),
         tlsFor(clientIdentity, stranger.spkiDer), nullptr},
        {"client offers another application protocol", tlsFor(serverIdentity, clientIdentity.spkiDer),
         tlsFor(clientIdentity, serverIdentity.spkiDer, "h3"), "SECURITY: QUIC handshake refused ("},
        {"client presents no certificate", tlsFor(serverIdentity, clientIdentity.spkiDer), anonymous,
         "SECURITY: QUIC handshake refused ("},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        {
            // The inner scope destroys the client, then the server, before the captured output is
            // collected.
            Server server(queue, c.server);
            Client client(queue, c.client, server.listener->port());
            EXPECT_EQ(client.ready.wait(), false);
            EXPECT_TRUE(client.ended.wait().has_value());
            EXPECT_EQ(server.connectionCount(), 0u);
            server.listener->cancel();
        }
        // Passes an empty block through the shared queue, so that work queued ahead of it can
        // still log before the capture is taken.
        queue.sync([] {});
        std::string log = ::testing::internal::GetCapturedStdout();
        size_t lines = 0;
        // Searching on from `at + 1` keeps the same hit from being counted twice. The text leaves
        // out the bracket, so a refusal line worded differently counts too, while the last check
        // wants the exact form.
        for (size_t at = log.find("SECURITY: QUIC handshake refused"); at != std::string::npos;
             at = log.find("SECURITY: QUIC handshake refused", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.refusalLine ? 1u : 0u) << log;
        if (c.refusalLine) EXPECT_NE(log.find(c.refusalLine), std::string::npos) << log;
    }
}

TEST_F(QuicLayer, CancellingOneEndShowsAsFailureOnTheOther) {
    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    Client client(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), server.listener->port());
    ASSERT_EQ(client.ready.wait(), true);
    auto stream = client.connection->openStream();
    stream->start();
    // Three of the ten bytes that the read below asks for, and no end mark, so it is the cancel
    // that ends the wait.
    stream->send("abc", false, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return server.stream(0) != nullptr; }));
    Arrival<std::string> readResult;
    auto accepted = server.stream(0);
    accepted->start();
    // The read waits for more than came; the end hands it what did come, and the next read fails.
    accepted->receive(10, 10, [&](std::string data, bool, std::optional<Error> error) {
        if (error) return readResult.set("error");
        // `data` is copied into the inner callback because the outer parameter is gone by the time
        // that runs. "abc" followed by an error gives "abc then error".
        accepted->receive(10, 10, [&, data](std::string, bool, std::optional<Error> next) {
            readResult.set(data + (next ? " then error" : " then more"));
        });
    });
    client.connection->cancel();
    EXPECT_EQ(client.ended.wait(), "cancelled");
    // The two ends report the same event differently: the one that cancelled ends as cancelled,
    // its peer as failed.
    ASSERT_TRUE(testing::eventually([&] { return server.sawState(0, ConnectionState::failed); }));
    EXPECT_EQ(readResult.wait(), "abc then error");
}

// A peer's last message and its close can reach this end together, before anyone reads the stream:
// the bytes the transport took in are still read, and the end follows them.
TEST_F(QuicLayer, BytesThatArrivedBeforeThePeerClosedAreStillRead) {
    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    Client client(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), server.listener->port());
    ASSERT_EQ(client.ready.wait(), true);
    auto stream = client.connection->openStream();
    stream->start();
    stream->send("last words", false, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return server.stream(0) != nullptr; }));
    client.connection->cancel();
    // Waiting for the failure first puts the read after the close; in the test above the read was
    // already pending.
    ASSERT_TRUE(testing::eventually([&] { return server.sawState(0, ConnectionState::failed); }));

    auto accepted = server.stream(0);
    accepted->start();
    Arrival<std::string> first;
    accepted->receive(1, 100, [&](std::string data, bool, std::optional<Error> error) {
        first.set(error ? "error: " + error->message : data);
    });
    EXPECT_EQ(first.wait(), "last words");
    Arrival<bool> endedWithError;
    accepted->receive(1, 100, [&](std::string, bool, std::optional<Error> error) { endedWithError.set(error.has_value()); });
    EXPECT_EQ(endedWithError.wait(), true);
}

// A UDP port of this computer where nothing listens (bound once to learn a free one, then let go).
uint16_t closedUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The braces leave sin_port at 0, which asks the kernel to pick a free port. getsockname then
    // writes the choice back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A dial hears when its peer's port has nothing listening (the peer's program went): the port's refusal
// comes back to the dial's own socket. A dial that reached its listener hears no such thing.
TEST_F(QuicLayer, ADialLearnsWhenNothingListensAtItsPeersPort) {
    // No handshake can complete here, so `ready` is not waited for; the polled flag is the result.
    Client nobody(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), closedUdpPort());
    EXPECT_TRUE(testing::eventually([&] { return nobody.connection->peerPortClosed(); }, std::chrono::seconds(5)));

    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    Client reached(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), server.listener->port());
    ASSERT_EQ(reached.ready.wait(), true);
    EXPECT_FALSE(reached.connection->peerPortClosed());
}

TEST_F(QuicLayer, ListenerStopKeepsLiveConnectionsAndANewListenerTakesThePort) {
    auto server = std::make_unique<Server>(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    uint16_t port = server->listener->port();
    Client first(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), port);
    ASSERT_EQ(first.ready.wait(), true);

    // Stops the listener alone. The Server object stays, because destroying it would also cancel
    // the connections it recorded.
    server->listener->cancel();
    // While the port is still in use by the live connection, a second listener of ours can take it over
    // and serves new connections.
    Server second(queue, tlsFor(serverIdentity, clientIdentity.spkiDer), port);
    ASSERT_NE(second.listener, nullptr);
    Client next(queue, tlsFor(clientIdentity, serverIdentity.spkiDer), port);
    ASSERT_EQ(next.ready.wait(), true);
    // A count of 1 shows that the new dial reached the second listener and that the older
    // connection was not handed to it as a new one.
    EXPECT_EQ(second.connectionCount(), 1u);

    // The first connection still carries data.
    auto stream = first.connection->openStream();
    stream->start();
    stream->send("still here", true, nullptr);
    ASSERT_TRUE(testing::eventually([&] { return server->stream(0) != nullptr; }));
    auto accepted = server->stream(0);
    accepted->start();
    EXPECT_EQ(readAll(accepted), std::optional<std::string>("still here"));
}

TEST_F(QuicLayer, NoOtherSocketMayShareTheListenersPort) {
    Server server(queue, tlsFor(serverIdentity, clientIdentity.spkiDer));
    uint16_t port = server.listener->port();
    // Another listener of ours is refused while this one serves the port.
    auto again = Listener::make(queue, ListenerSettings{tlsFor(serverIdentity, clientIdentity.spkiDer), port, 4, 0});
    EXPECT_FALSE(again.ok());
    // A foreign socket that asks for address reuse (as another program would) cannot bind it either.
    for (int family : {AF_INET, AF_INET6}) {
        int fd = socket(family, SOCK_DGRAM, 0);
        // A kernel without this address family, such as one with IPv6 turned off, has nothing to
        // test here.
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int rv;
        if (family == AF_INET) {
            // The zeroed address is the wildcard, so this asks for the port on all local IPv4
            // addresses.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            rv = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            rv = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        EXPECT_NE(rv, 0) << "family " << family;
        close(fd);
    }
    // Nor does a program we start inherit the socket.
    int found = 0;
    // Goes through this process's descriptor numbers; getsockname fails for closed ones and for
    // those that are not sockets.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in6 local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        if (ntohs(local.sin6_port) != port) continue;  // sin_port sits at the same offset
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // Zero matches would mean that the close-on-exec check above never ran, and more than one that
    // a second socket holds the port.
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace velkora::quic
