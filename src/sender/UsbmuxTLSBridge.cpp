/*
 * Joins a usbmux tunnel to one TCP connection on a loopback port and copies bytes both ways
 * without looking at them. start dials the tunnel, opens a listener and answers with its port; the
 * session connects there and names its source port through expectPeer, in either order. The
 * matching connection is spliced to the tunnel and the listener closes. An end or error in either
 * direction, a failing accept or stop closes everything. The state lives in Impl and is worked on
 * from its strand, so it needs no lock.
 */
#include "sender/UsbmuxTLSBridge.h"

#include <array>
#include <deque>
#include <asio.hpp>

#include "foundation/AsioQueue.h"

namespace velkora {

namespace {

using asio::ip::tcp;
using Tunnel = asio::local::stream_protocol::socket;
using Chunk = std::array<char, UsbmuxTLSBridge::kChunk>;

// The failure code is filled in only when the error holds a UsbmuxFailure; the description is
// filled in either way.
USBBridgeError bridgeError(const UsbmuxError& error) {
    const auto* failure = std::get_if<UsbmuxFailure>(&error);
    return USBBridgeError{failure ? std::optional(*failure) : std::nullopt, describe(error)};
}

}  // namespace

// Each flag goes from false to true once and never back, so a bridge serves one start and one
// session connection and cannot be used again after stop.
struct UsbmuxTLSBridge::Impl {
    Impl(Strand strand, std::optional<std::string> udid, DialTunnel dial)
        : strand(strand), udid(std::move(udid)), dial(std::move(dial)), tunnel(strand), listener(strand),
          loopback(strand) {}

    Strand strand;
    std::optional<std::string> udid;
    DialTunnel dial;
    Tunnel tunnel;
    tcp::acceptor listener;
    tcp::socket loopback;
    StartCompletion pending;
    // Empty until expect runs: admit holds connections while it is empty and compares ports
    // afterwards.
    std::optional<uint16_t> expectedPeer;
    std::deque<tcp::socket> held;  // connections before the session named its source port
    static constexpr size_t kMostHeld = 8;
    bool started = false;
    bool cancelled = false;
    bool accepted = false;
    bool spliced = false;
    bool torn = false;

    // Answers start at most once.
    void resumePendingStart(std::variant<uint16_t, USBBridgeError> result) {
        // pending is emptied before the call, so a second answer made from inside the completion
        // finds nothing left to run.
        if (auto completion = std::exchange(pending, nullptr)) completion(std::move(result));
    }
    void closeListener() {
        std::error_code ignored;
        listener.close(ignored);
    }
    void closeTunnel() {
        std::error_code ignored;
        tunnel.close(ignored);
    }
    // Ends the splice once, whichever direction (or stop) comes first; true when this call ended it.
    bool tearDown() {
        if (!spliced || std::exchange(torn, true)) return false;
        std::error_code ignored;
        loopback.close(ignored);
        tunnel.close(ignored);
        return true;
    }

    // Every handler holds the bridge weakly: the callbacks of a dropped bridge do nothing.
    std::weak_ptr<UsbmuxTLSBridge> owner;
    template <class F>
    auto whileAlive(F step) {
        // The lock keeps the bridge, and with it Impl, alive for the length of the step, even when
        // the last outside reference goes meanwhile.
        return [owner = owner, step = std::move(step)](auto&&... args) mutable {
            if (auto bridge = owner.lock()) step(*bridge->impl_, std::forward<decltype(args)>(args)...);
        };
    }

    void begin(StartCompletion completion) {
        // A stop that ran before start found nothing pending to answer, so the completion is
        // answered here and nothing is dialled.
        if (cancelled) return completion(USBBridgeError{std::nullopt, kCancelledText});
        if (std::exchange(started, true)) return;  // a bridge starts once
        pending = std::move(completion);
        // Whatever thread dial answers on, the post brings the answer to the strand before any
        // state is touched.
        dial(udid, kDevicePort, [strand = strand, done = whileAlive([](Impl& impl, Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> dialled) {
                                    impl.dialled(std::move(dialled));
                                })](Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> dialled) mutable {
            // A dropped bridge drops the tunnel with it, which closes it.
            asio::post(strand, [done, dialled = std::move(dialled)]() mutable { done(std::move(dialled)); });
        });
    }

    void dialled(Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> result) {
        if (cancelled) return;  // start was answered; the tunnel, if any, is closed as it goes
        if (!result) return resumePendingStart(bridgeError(result.error()));
        std::error_code ec;
        // Once assigned, the descriptor belongs to the asio socket, and closeTunnel is what closes
        // it.
        tunnel.assign(asio::local::stream_protocol(), (*result)->release(), ec);
        // Port 0 lets the system choose a free port, and the loopback address keeps other machines
        // out. ec carries the first failure onward: each later step is skipped once it is set.
        tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
        if (!ec) listener.open(where.protocol(), ec);
        if (!ec) listener.bind(where, ec);
        if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
        const tcp::endpoint bound = ec ? tcp::endpoint() : listener.local_endpoint(ec);
        if (ec) {
            closeListener();
            closeTunnel();
            return resumePendingStart(listenerFailed(ec));
        }
        acceptNext();
        resumePendingStart(bound.port());
    }

    static USBBridgeError listenerFailed(const std::error_code& ec) {
        return USBBridgeError{std::nullopt, std::string(kListenerFailedText) + ec.message()};
    }

    void acceptNext() {
        // The handler shares the socket because async_accept needs it to outlive this call.
        auto socket = std::make_shared<tcp::socket>(strand);
        listener.async_accept(*socket, whileAlive([socket](Impl& impl, const std::error_code& ec) {
            if (!ec) {
                impl.admit(std::move(*socket));
                // One accept is outstanding at a time; the loop goes on past held and foreign
                // connections until one is spliced.
                if (!impl.accepted && !impl.cancelled) impl.acceptNext();
                return;
            }
            if (impl.cancelled || impl.accepted) return;  // closed by stop, or after the session's connection
            impl.resumePendingStart(listenerFailed(ec));
            impl.stop();
        }));
    }

    // A connection to the loopback port is the session's only when it comes from the session's source
    // port; until the session said which that is, connections wait (the oldest closed beyond a few).
    void admit(tcp::socket connection) {
        std::error_code ec;
        const auto peer = connection.remote_endpoint(ec);
        // remote_endpoint fails when the peer has already gone; that connection is closed like one
        // that comes too late.
        if (cancelled || accepted || ec) return connection.close(ec);
        if (!expectedPeer) {
            held.push_back(std::move(connection));
            // With 8 held, a ninth makes the size 9, so the oldest is closed and 8 remain.
            if (held.size() > kMostHeld) {
                held.front().close(ec);
                held.pop_front();
            }
            return;
        }
        if (peer.port() != *expectedPeer) return connection.close(ec);
        splice(std::move(connection));
    }

    void expect(uint16_t sourcePort) {
        // The first port named is final; later calls change nothing.
        if (expectedPeer || cancelled || accepted) return;
        expectedPeer = sourcePort;
        // The connections are moved out first because admit can reach splice, which clears held
        // and would break a loop over it. After a match, admit closes the rest, since accepted is
        // then set.
        auto waiting = std::move(held);
        held.clear();
        for (auto& connection : waiting) admit(std::move(connection));
    }

    void splice(tcp::socket connection) {
        std::error_code ignored;
        // Set before the listener closes: when expect led here an accept is still waiting, and its
        // aborted handler would otherwise take the closing for a failure and stop the bridge.
        accepted = true;
        closeListener();
        for (auto& other : held) other.close(ignored);
        held.clear();
        loopback = std::move(connection);
        // Small writes go out at once instead of waiting to be gathered into larger packets.
        loopback.set_option(tcp::no_delay(true), ignored);
        spliced = true;
        // The two directions run at the same time, so each has a chunk of its own.
        readInto(loopback, tunnel, std::make_shared<Chunk>());
        readInto(tunnel, loopback, std::make_shared<Chunk>());
    }

    // One direction of the splice: a chunk is written whole before the next read, and an end or error
    // that came with a chunk is acted on once the chunk is written.
    template <class From, class To>
    void readInto(From& from, To& to, std::shared_ptr<Chunk> chunk) {
        // The chunk is reused for the whole direction. That works because a new read starts only
        // after the write has finished with the buffer.
        from.async_read_some(asio::buffer(*chunk), whileAlive([&from, &to, chunk](Impl& impl, const std::error_code& read, size_t count) {
            if (impl.torn) return;
            if (count == 0) {
                if (read) return impl.spliceEnded();
                return impl.readInto(from, to, chunk);
            }
            asio::async_write(to, asio::buffer(*chunk, count), impl.whileAlive([&from, &to, chunk, read](Impl& impl, const std::error_code& written, size_t) {
                if (impl.torn) return;
                if (written || read) return impl.spliceEnded();
                impl.readInto(from, to, chunk);
            }));
        }));
    }

    void spliceEnded() {
        if (tearDown()) stop();
    }

    void stop() {
        // Later calls return here, including the one spliceEnded makes after a stop.
        if (std::exchange(cancelled, true)) return;
        resumePendingStart(USBBridgeError{std::nullopt, kCancelledText});
        closeListener();
        std::error_code ignored;
        for (auto& connection : held) connection.close(ignored);
        held.clear();
        tearDown();
        // tearDown closes the tunnel only after a splice; a bridge stopped earlier has it closed
        // here.
        closeTunnel();
    }
};

std::shared_ptr<UsbmuxTLSBridge> UsbmuxTLSBridge::make(std::optional<std::string> udid, Scheduler& queue, DialTunnel dial) {
    // A SerialQueue supplies its own strand; another scheduler gets a new strand on the shared
    // context. Either way the handlers run one at a time.
    auto* serial = dynamic_cast<SerialQueue*>(&queue);
    Strand strand = serial ? strandOf(*serial) : asio::make_strand(sharedIoContext());
    std::shared_ptr<UsbmuxTLSBridge> bridge(
        new UsbmuxTLSBridge(std::make_unique<Impl>(strand, std::move(udid), std::move(dial))));
    // Must be set before the bridge is handed out: with an empty owner every whileAlive step would
    // do nothing.
    bridge->impl_->owner = bridge;
    return bridge;
}

UsbmuxTLSBridge::UsbmuxTLSBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UsbmuxTLSBridge::~UsbmuxTLSBridge() {
    // The sockets belong to the strand: they are closed there, which ends whatever still waits on them.
    std::shared_ptr<Impl> impl(std::move(impl_));
    Strand strand = impl->strand;
    // The handler owns Impl, so the sockets outlive the bridge until they are closed on the
    // strand.
    asio::post(strand, [impl] {
        std::error_code ignored;
        impl->listener.close(ignored);
        impl->tunnel.close(ignored);
        impl->loopback.close(ignored);
        for (auto& connection : impl->held) connection.close(ignored);
    });
}

void UsbmuxTLSBridge::start(StartCompletion completion) {
    // Like stop and expectPeer, start only posts: it may be called from any thread, and its
    // completion does not run inside the call.
    asio::post(impl_->strand, impl_->whileAlive([completion = std::move(completion)](Impl& impl) mutable {
        impl.begin(std::move(completion));
    }));
}

void UsbmuxTLSBridge::stop() {
    asio::post(impl_->strand, impl_->whileAlive([](Impl& impl) { impl.stop(); }));
}

void UsbmuxTLSBridge::expectPeer(uint16_t sourcePort) {
    asio::post(impl_->strand, impl_->whileAlive([sourcePort](Impl& impl) { impl.expect(sourcePort); }));
}

USBTLSBridgeFactory usbmuxBridges(UsbmuxClient client, Duration limit) {
    // The factory and each dial function keep their own copy of the limited client, so neither
    // depends on the caller's.
    UsbmuxClient limited = client.withTimeLimit(limit);
    return [limited](std::optional<std::string> udid, Scheduler& queue) -> std::shared_ptr<USBTLSBridge> {
        return UsbmuxTLSBridge::make(std::move(udid), queue, [limited](std::optional<std::string> device, uint16_t port, auto done) {
            limited.connect(std::move(device), port, std::move(done));
        });
    };
}

}  // namespace velkora
