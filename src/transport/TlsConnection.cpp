/*
 * Runs one TLS connection over asio, either dialled or accepted by a listener. The state goes from
 * setup through preparing to ready, and ends in failed or cancelled. Start, cancel, send and
 * receive post their work to one strand, which is what lets the write queue and the handler go
 * without a lock; the state is atomic and the peer key has a mutex because they can be read from
 * outside it. Pending operations hold a shared pointer to the connection, so it outlives them.
 */
#include "transport/TlsConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <asio/ssl.hpp>
#include <atomic>
#include <deque>
#include <mutex>

#include "foundation/AsioQueue.h"
#include "foundation/Log.h"
#include "transport/PeerPin.h"
#include "transport/TlsConnectionImpl.h"

namespace velkora {

using tcp = asio::ip::tcp;

// The stream is built from the member `this->context` because the parameter of the same name has
// already been moved from. This relies on `strand` and `context` being declared before `stream`.
TlsConnection::Impl::Impl(SerialQueue& queue, std::shared_ptr<TlsContext> context, bool server)
    : strand(strandOf(queue)), context(std::move(context)), server(server), stream(strand, this->context->context()),
      resolver(strand) {}

TlsConnection::TlsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsConnection::~TlsConnection() = default;

// Only creates the connection; nothing touches the network until `start`. A state handler set in
// between sees every transition.
std::shared_ptr<TlsConnection> TlsConnection::dial(SerialQueue& queue, NetworkEndpoint endpoint,
                                                   std::shared_ptr<TlsContext> context) {
    auto impl = std::make_unique<Impl>(queue, std::move(context), false);
    impl->endpoint = std::move(endpoint);
    return std::make_shared<TlsConnection>(std::move(impl));
}

// The connection stores the handler, so a handler that captures the connection strongly would keep
// it alive in a cycle.
void TlsConnection::setStateHandler(StateHandler handler) {
    asio::post(impl_->strand, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->impl_->handler = std::move(handler);
    });
}

TlsConnection::State TlsConnection::state() const { return impl_->state.load(); }

// Returns what certificateSPKI took from the peer's leaf certificate, not the certificate itself.
// It is empty until the handshake has succeeded.
std::optional<std::string> TlsConnection::peerCertificate() const {
    std::lock_guard lock(impl_->peerKeyMutex);
    return impl_->peerKey;
}

// Failed and cancelled are final, so the handler hears of one ending at most. The state is stored
// before the handler runs, so a handler that asks for the state sees the new one.
void TlsConnection::Impl::enter(State next, std::optional<Failure> failure) {
    State current = state.load();
    if (current == State::failed || current == State::cancelled) return;
    state.store(next);
    if (handler) handler(next, failure);
}

// Closing the socket aborts the operations still pending. Their handlers may call this again with
// the abort error, and the check on the state keeps the first reason.
void TlsConnection::Impl::fail(Failure failure) {
    State current = state.load();
    if (current == State::failed || current == State::cancelled) return;
    std::error_code ignored;
    stream.lowest_layer().close(ignored);
    enter(State::failed, std::move(failure));
}

void TlsConnection::start() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        Impl& impl = *self->impl_;
        // Only the first start acts; a repeated one, or one that follows a cancel, finds another
        // state and does nothing.
        if (impl.state.load() != State::setup) return;
        impl.enter(State::preparing);
        // An accepted connection already has its socket, so it skips resolving and connecting.
        if (impl.server) {
            self->handshake();
            return;
        }
        if (impl.endpoint.kind != NetworkEndpoint::Kind::hostPort) {
            impl.fail({"only host-and-port endpoints can be dialled", false, EINVAL});
            return;
        }
        impl.resolver.async_resolve(impl.endpoint.host, std::to_string(impl.endpoint.port),
                                    [self](const std::error_code& ec, tcp::resolver::results_type results) {
                                        if (ec) return self->impl_->fail({ec.message(), false, ec.value()});
                                        self->connectTo(std::move(results));
                                    });
    });
}

void TlsConnection::connectTo(asio::ip::basic_resolver_results<asio::ip::tcp> results) {
    asio::async_connect(impl_->stream.lowest_layer(), results,
                        [self = shared_from_this()](const std::error_code& ec, const tcp::endpoint&) {
                            // A cancel may have run while the connect was pending; its outcome no
                            // longer matters then.
                            if (self->impl_->state.load() != State::preparing) return;
                            if (ec) return self->impl_->fail({ec.message(), false, ec.value()});
                            self->handshake();
                        });
}

void TlsConnection::handshake() {
    Impl& impl = *impl_;
    std::error_code ignored;
    impl.stream.lowest_layer().set_option(tcp::no_delay(true), ignored);
    auto side = impl.server ? asio::ssl::stream_base::server : asio::ssl::stream_base::client;
    impl.stream.async_handshake(side, [self = shared_from_this()](const std::error_code& ec) {
        Impl& impl = *self->impl_;
        if (impl.state.load() != State::preparing) return;
        if (ec) {
            std::string reason = ec.message();
            if (ec.category() == asio::error::get_ssl_category()) {
                if (const char* text = ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) reason = text;
            }
            // OpenSSL reports a refused certificate as a general verification error. The verify
            // result tells a rejected peer key apart, so the log names the actual cause.
            if (SSL_get_verify_result(impl.stream.native_handle()) == X509_V_ERR_CERT_REJECTED)
                reason = "the peer's key is not pinned";
            log("SECURITY: TLS handshake refused (" + reason + ")");
            return impl.fail({reason, true, 0});
        }
        {
            // The key is stored before the state becomes ready, so a handler reacting to ready can
            // already read it.
            std::lock_guard lock(impl.peerKeyMutex);
            impl.peerKey = certificateSPKI(SSL_get0_peer_certificate(impl.stream.native_handle()));
        }
        impl.enter(State::ready);
    });
}

void TlsConnection::cancel() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        Impl& impl = *self->impl_;
        State current = impl.state.load();
        if (current == State::failed || current == State::cancelled) return;
        std::error_code ignored;
        impl.resolver.cancel();
        impl.stream.lowest_layer().close(ignored);
        impl.enter(State::cancelled);
        // Queued sends end with the connection.
        for (auto& pending : impl.writes)
            if (pending.completion) pending.completion(std::string("connection cancelled"));
        impl.writes.clear();
    });
}

// False means that nothing was queued and the completion will not be called. True promises only
// that the bytes were handed to the strand: if the connection ends before the posted part runs,
// the completion gets an error.
bool TlsConnection::send(std::string bytes, SendCompletion completion) {
    if (impl_->state.load() != State::ready) return false;
    asio::post(impl_->strand, [self = shared_from_this(), bytes = std::move(bytes),
                               completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.state.load() != State::ready) {
            if (completion) completion(std::string("connection not ready"));
            return;
        }
        impl.writes.push_back({std::move(bytes), std::move(completion)});
        // One write runs at a time, because overlapping writes on a TLS stream are not allowed. A
        // size of 1 after the push means that none was running; at 2 or more, the running write's
        // handler takes up the next entry. The entry stays at the front while it is written
        // because its bytes are the write's buffer, and appending to a deque does not move them.
        if (impl.writes.size() == 1) self->writeNext();
    });
    return true;
}

void TlsConnection::writeNext() {
    Impl& impl = *impl_;
    if (impl.writes.empty()) return;
    asio::async_write(impl.stream, asio::buffer(impl.writes.front().bytes),
                      [self = shared_from_this()](const std::error_code& ec, size_t) {
                          Impl& impl = *self->impl_;
                          if (impl.writes.empty()) return;  // cancelled meanwhile
                          auto done = std::move(impl.writes.front());
                          impl.writes.pop_front();
                          if (done.completion) done.completion(ec ? std::optional<std::string>(ec.message()) : std::nullopt);
                          // Also reached when a failed read has closed the socket: the aborted
                          // write then reports the error to everything still queued, and the call
                          // to `fail` changes nothing.
                          if (ec) {
                              for (auto& pending : impl.writes)
                                  if (pending.completion) pending.completion(ec.message());
                              impl.writes.clear();
                              impl.fail({ec.message(), false, ec.value()});
                              return;
                          }
                          self->writeNext();
                      });
}

// Delivers exactly `count` bytes or an error, never a partial result. The whole buffer is
// allocated before any byte arrives, so callers need to bound `count` first. A stream that ends
// early counts as an error and ends the connection.
void TlsConnection::receive(size_t count, ReceiveCompletion completion) {
    asio::post(impl_->strand, [self = shared_from_this(), count, completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.state.load() != State::ready) {
            completion(failure("connection not ready"));
            return;
        }
        auto buffer = std::make_shared<std::string>(count, '\0');
        asio::async_read(impl.stream, asio::buffer(*buffer), asio::transfer_exactly(count),
                         [self, buffer, completion = std::move(completion)](const std::error_code& ec, size_t) {
                             if (ec) {
                                 // The reader hears of the error before the state handler does.
                                 completion(failure(ec.message(), ec.value()));
                                 self->impl_->fail({ec.message(), false, ec.value()});
                                 return;
                             }
                             completion(std::move(*buffer));
                         });
    });
}

}  // namespace velkora
