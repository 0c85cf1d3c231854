/*
 * Runs one TCP byte stream, either dialled by host name or taken over as an open socket. Public
 * calls that change it post to the connection's strand, so state, handler and write queue need no
 * lock, and the posted tasks keep the object alive. State changes go through `enter`. A dialled
 * connection goes from resolving through `connectNext` to ready, while an accepted one is ready as
 * soon as it starts. Sends wait in a queue drained by `writeNext`, one write at a time.
 */
#include "pairing/connection/TcpPairingConnection.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "pairing/connection/TcpPairingConnectionImpl.h"

namespace velkora {

using asio::ip::tcp;

namespace {

Error networkError(const std::error_code& ec) { return Error{ec.message(), ec.value()}; }

// Also given to a send made before the connection is ready, not just after it has closed.
Error closedError() { return Error{"connection closed", ECANCELED}; }

}  // namespace

// The inherited constructors let the list be built straight from the resolver's result range.
struct TcpPairingConnection::Endpoints : std::vector<tcp::endpoint> {
    using std::vector<tcp::endpoint>::vector;
};

TcpPairingConnection::TcpPairingConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpPairingConnection::~TcpPairingConnection() = default;

// Just stores the target; the name lookup and the connect wait for `start`.
std::shared_ptr<TcpPairingConnection> TcpPairingConnection::dial(std::string host, uint16_t port) {
    auto impl = std::make_unique<Impl>(asio::make_strand(sharedIoContext()));
    impl->host = std::move(host);
    impl->port = port;
    return std::make_shared<TcpPairingConnection>(std::move(impl));
}

// Takes ownership of `fd`, even on failure, when it is closed here. The object is still returned;
// with neither an accepted socket nor a host, `start` reports `EBADF`.
std::shared_ptr<TcpPairingConnection> TcpPairingConnection::adopt(int fd, int family) {
    auto impl = std::make_unique<Impl>(asio::make_strand(sharedIoContext()));
    std::error_code ec;
    impl->socket.assign(asio::generic::stream_protocol(family, 0), fd, ec);
    impl->accepted = !ec;  // a socket that cannot be taken over fails when started
    if (ec) ::close(fd);
    return std::make_shared<TcpPairingConnection>(std::move(impl));
}

// Must run on the strand. The first ending wins: a cancel after a failure changes nothing and
// isn't reported.
void TcpPairingConnection::enter(State next, std::optional<Error> error) {
    Impl& impl = *impl_;
    if (impl.ended()) return;
    impl.state = next;
    if (next == State::failed || next == State::cancelled) {
        std::error_code ignored;
        impl.resolver.cancel();
        // Closing aborts outstanding socket operations. Their callbacks run later and find the new
        // state, which was set beforehand.
        impl.socket.close(ignored);
    }
    if (impl.handler) {
        auto handler = impl.handler;  // the handler may replace itself
        handler(next, error);
    }
}

void TcpPairingConnection::setStateHandler(StateHandler handler) {
    // Tasks on the strand run in order, so a handler set before `start` is in place when preparing
    // is reported.
    asio::post(impl_->strand, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->impl_->handler = std::move(handler);
    });
}

void TcpPairingConnection::start() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        Impl& impl = *self->impl_;
        // Lets the first start through and ignores a repeated one, or one that follows a cancel.
        if (impl.state != State::setup) return;
        self->enter(State::preparing);
        if (impl.accepted) {
            std::error_code ec;
            impl.socket.set_option(tcp::no_delay(true), ec);  // fails harmlessly on other stream sockets
            return self->enter(State::ready);
        }
        if (impl.host.empty()) return self->enter(State::failed, Error{"no connection to take over", EBADF});
        impl.resolver.async_resolve(
            impl.host, std::to_string(impl.port), [self](const std::error_code& ec, tcp::resolver::results_type results) {
                // The connection may have been cancelled during the lookup; going on would open a
                // socket for it.
                if (self->impl_->state != State::preparing) return;
                if (ec) return self->enter(State::failed, networkError(ec));
                // The addresses are copied into a shared list that lives on across the connect
                // attempts.
                self->connectNext(std::make_shared<Endpoints>(results.begin(), results.end()), 0);
            });
    });
}

// Tries the addresses in order. With three, where the first two refuse, the calls run with index
// 0, 1 and 2; if the third fails as well, its error is the one reported.
void TcpPairingConnection::connectNext(std::shared_ptr<Endpoints> endpoints, size_t index) {
    Impl& impl = *impl_;
    // Reached when the lookup gave an empty list, since the callback below checks that another
    // address exists before moving on.
    if (index >= endpoints->size()) return enter(State::failed, Error{"host has no address", EHOSTUNREACH});
    std::error_code ignored;
    // Drops the socket of the failed attempt. `async_connect` opens a closed socket for the
    // target's own protocol, so an IPv6 address can be followed by an IPv4 one.
    impl.socket.close(ignored);
    asio::generic::stream_protocol::endpoint target((*endpoints)[index]);
    impl.socket.async_connect(target, [self = shared_from_this(), endpoints, index](const std::error_code& ec) {
        if (self->impl_->state != State::preparing) return;
        if (ec && index + 1 < endpoints->size()) return self->connectNext(endpoints, index + 1);
        if (ec) return self->enter(State::failed, networkError(ec));
        std::error_code ignored;
        self->impl_->socket.set_option(tcp::no_delay(true), ignored);
        self->enter(State::ready);
    });
}

void TcpPairingConnection::cancel() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        // The queue is emptied before the state changes, so a write callback arriving later finds
        // no entry to complete. The handler sees cancelled first, then the waiting sends fail.
        auto writes = std::move(self->impl_->writes);
        self->impl_->writes.clear();
        self->enter(State::cancelled);
        for (auto& w : writes)
            if (w.completion) w.completion(closedError());
    });
}

void TcpPairingConnection::send(std::string bytes, SendCompletion completion) {
    asio::post(impl_->strand, [self = shared_from_this(), bytes = std::move(bytes),
                               completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.state != State::ready) {
            if (completion) completion(closedError());
            return;
        }
        impl.writes.push_back({std::move(bytes), std::move(completion)});
        // A write already running picks up the new entry when it finishes. Starting a second one
        // could mix the bytes of two messages.
        if (!impl.writing) self->writeNext();
    });
}

void TcpPairingConnection::writeNext() {
    Impl& impl = *impl_;
    if (impl.writes.empty() || impl.state != State::ready) {
        impl.writing = false;
        return;
    }
    impl.writing = true;
    // The buffer only points at the front entry's bytes, so that entry stays queued until the
    // write completes.
    asio::async_write(impl.socket, asio::buffer(impl.writes.front().bytes),
                      [self = shared_from_this()](const std::error_code& ec, size_t) {
                          Impl& impl = *self->impl_;
                          if (impl.writes.empty()) {  // cancelled meanwhile; its completions already ran
                              impl.writing = false;
                              return;
                          }
                          // The completion is moved out and its entry removed before it is called,
                          // so the queue already shows the message as done.
                          auto done = std::move(impl.writes.front().completion);
                          impl.writes.pop_front();
                          if (done) done(ec ? std::optional<Error>(networkError(ec)) : std::nullopt);
                          self->writeNext();
                      });
}

std::string TcpPairingConnection::peerSource() const { return impl_->peerSource; }

void TcpPairingConnection::receive(size_t maximum, ReceiveCompletion completion) {
    asio::post(impl_->strand, [self = shared_from_this(), maximum, completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.state != State::ready) return completion(velkora::failure("connection closed", ECANCELED));
        // A zero-length read would finish at once with no bytes, which the caller would take for
        // the peer closing, so at least one byte is asked for.
        auto buffer = std::make_shared<std::string>(maximum == 0 ? 1 : maximum, '\0');
        impl.socket.async_read_some(asio::buffer(*buffer), [self, buffer, completion = std::move(completion)](
                                                               const std::error_code& ec, size_t count) {
            // The end of the stream is a success with an empty string, not an error.
            if (ec == asio::error::eof) return completion(std::string());
            if (ec) return completion(unexpected(networkError(ec)));
            // A read returns whatever has arrived: with room for 4096 bytes and 10 received, the
            // string is cut to 10.
            buffer->resize(count);
            completion(std::move(*buffer));
        });
    });
}

}  // namespace velkora
