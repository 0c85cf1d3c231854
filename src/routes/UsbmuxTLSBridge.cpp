#include "routes/UsbmuxTLSBridge.h"

#include <array>
#include <concepts>
#include <deque>
#include <asio.hpp>

#include "foundation/AsioQueue.h"

namespace velkora {

namespace {

using asio::ip::tcp;
using Tunnel = asio::local::stream_protocol::socket;
using Chunk = std::array<char, UsbmuxTLSBridge::kChunk>;

USBBridgeError bridgeError(const UsbmuxError& error) {
    const auto* failure = std::get_if<UsbmuxFailure>(&error);
    return USBBridgeError{failure ? std::optional(*failure) : std::nullopt, describe(error)};
}

}  // namespace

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
        // Constrained, so that a completion that checks its handler's other call forms (asio's accept tries
        // the one that is handed the accepted socket) sees a handler that does not take them, instead of
        // instantiating the body with them.
        return [owner = owner, step = std::move(step)]<class... Args>(Args&&... args) mutable
                   requires std::invocable<F&, Impl&, Args&&...>
        {
            if (auto bridge = owner.lock()) step(*bridge->impl_, std::forward<Args>(args)...);
        };
    }

    void begin(StartCompletion completion) {
        if (cancelled) return completion(USBBridgeError{std::nullopt, kCancelledText});
        if (std::exchange(started, true)) return;  // a bridge starts once
        pending = std::move(completion);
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
        tunnel.assign(asio::local::stream_protocol(), (*result)->release(), ec);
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
        auto socket = std::make_shared<tcp::socket>(strand);
        listener.async_accept(*socket, whileAlive([socket](Impl& impl, const std::error_code& ec) {
            if (!ec) {
                impl.admit(std::move(*socket));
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
        if (cancelled || accepted || ec) return connection.close(ec);
        if (!expectedPeer) {
            held.push_back(std::move(connection));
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
        if (expectedPeer || cancelled || accepted) return;
        expectedPeer = sourcePort;
        auto waiting = std::move(held);
        held.clear();
        for (auto& connection : waiting) admit(std::move(connection));
    }

    void splice(tcp::socket connection) {
        std::error_code ignored;
        accepted = true;
        closeListener();
        for (auto& other : held) other.close(ignored);
        held.clear();
        loopback = std::move(connection);
        loopback.set_option(tcp::no_delay(true), ignored);
        spliced = true;
        pumpFrom(loopback, tunnel);
        pumpFrom(tunnel, loopback);
    }

    // One direction of the splice. A chunk of at most 64 KiB is read, then written whole before the next
    // read, so at most one chunk is in flight; an end or error is acted on once the chunk before it is
    // written. The sockets are non-blocking: the pump reads and writes at once and waits for readiness
    // only when a socket has nothing (or no room), and after a run of chunks it lets the queue's other
    // work go first.
    template <class From, class To>
    struct Pump {
        From& from;
        To& to;
        Chunk chunk;
        size_t filled = 0, written = 0;
    };
    static constexpr int kChunksPerTurn = 16;

    template <class From, class To>
    void pumpFrom(From& from, To& to) {
        std::error_code ignored;
        from.non_blocking(true, ignored);
        to.non_blocking(true, ignored);
        run(std::make_shared<Pump<From, To>>(Pump<From, To>{from, to, {}, 0, 0}));
    }

    template <class From, class To>
    void run(std::shared_ptr<Pump<From, To>> pump) {
        for (int turn = 0; turn < kChunksPerTurn; ++turn) {
            if (torn) return;
            std::error_code ec;
            while (pump->written < pump->filled) {
                pump->written += pump->to.write_some(asio::buffer(pump->chunk.data() + pump->written, pump->filled - pump->written), ec);
                if (ec == asio::error::would_block || ec == asio::error::try_again) return waitUntil(pump, pump->to, To::wait_write);
                if (ec) return spliceEnded();
            }
            pump->filled = pump->written = 0;
            pump->filled = pump->from.read_some(asio::buffer(pump->chunk), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return waitUntil(pump, pump->from, From::wait_read);
            if (ec) return spliceEnded();  // the end of the stream, or an error: nothing came with it
        }
        asio::post(strand, whileAlive([pump](Impl& impl) { impl.run(pump); }));
    }

    template <class From, class To, class Socket, class Wait>
    void waitUntil(const std::shared_ptr<Pump<From, To>>& pump, Socket& socket, Wait wait) {
        socket.async_wait(wait, whileAlive([pump](Impl& impl, const std::error_code& ec) {
            if (impl.torn) return;
            if (ec) return impl.spliceEnded();
            impl.run(pump);
        }));
    }

    void spliceEnded() {
        if (tearDown()) stop();
    }

    void stop() {
        if (std::exchange(cancelled, true)) return;
        resumePendingStart(USBBridgeError{std::nullopt, kCancelledText});
        closeListener();
        std::error_code ignored;
        for (auto& connection : held) connection.close(ignored);
        held.clear();
        tearDown();
        closeTunnel();
    }
};

std::shared_ptr<UsbmuxTLSBridge> UsbmuxTLSBridge::make(std::optional<std::string> udid, Scheduler& queue, DialTunnel dial) {
    auto* serial = dynamic_cast<SerialQueue*>(&queue);
    Strand strand = serial ? strandOf(*serial) : asio::make_strand(sharedIoContext());
    std::shared_ptr<UsbmuxTLSBridge> bridge(
        new UsbmuxTLSBridge(std::make_unique<Impl>(strand, std::move(udid), std::move(dial))));
    bridge->impl_->owner = bridge;
    return bridge;
}

UsbmuxTLSBridge::UsbmuxTLSBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UsbmuxTLSBridge::~UsbmuxTLSBridge() {
    // The sockets belong to the strand: they are closed there, which ends whatever still waits on them.
    std::shared_ptr<Impl> impl(std::move(impl_));
    Strand strand = impl->strand;
    asio::post(strand, [impl] {
        std::error_code ignored;
        impl->listener.close(ignored);
        impl->tunnel.close(ignored);
        impl->loopback.close(ignored);
        for (auto& connection : impl->held) connection.close(ignored);
    });
}

void UsbmuxTLSBridge::start(StartCompletion completion) {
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
    UsbmuxClient limited = client.withTimeLimit(limit);
    return [limited](std::optional<std::string> udid, Scheduler& queue) -> std::shared_ptr<USBTLSBridge> {
        return UsbmuxTLSBridge::make(std::move(udid), queue, [limited](std::optional<std::string> device, uint16_t port, auto done) {
            limited.connect(std::move(device), port, std::move(done));
        });
    };
}

}  // namespace velkora
