/*
 * Runs a TLS connection on one queue and hands its states, send results and reads to a session on
 * another, the sender queue. Each callback from the TLS layer first checks that the wrapper still
 * exists, then posts the converted result; if the wrapper is gone, the result is dropped. The
 * callbacks rely on weak references to the wrapper, so it must be owned by a shared_ptr, which the
 * factory at the end takes care of. Destroying the wrapper cancels the connection.
 */
#include "sender/SenderConnection.h"

#include <atomic>

#include "transport/TlsConnection.h"

namespace velkora {

std::string_view describe(SenderConnection::State state) {
    switch (state) {
    case SenderConnection::State::setup: return "setup";
    case SenderConnection::State::preparing: return "preparing";
    case SenderConnection::State::waiting: return "waiting";
    case SenderConnection::State::ready: return "ready";
    case SenderConnection::State::failed: return "failed";
    case SenderConnection::State::cancelled: return "cancelled";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state lacks a name.
    return "?";
}

namespace {

class TlsSenderConnection final : public SenderConnection, public std::enable_shared_from_this<TlsSenderConnection> {
public:
    TlsSenderConnection(std::shared_ptr<Scheduler> senderQueue, std::shared_ptr<SerialQueue> io, NetworkEndpoint endpoint,
                        std::shared_ptr<TlsContext> context)
        : senderQueue_(std::move(senderQueue)), io_(std::move(io)),
          connection_(TlsConnection::dial(*io_, std::move(endpoint), std::move(context))) {}

    // Once destruction has begun the weak references no longer lock, so the cancel made here is
    // reported to no handler.
    ~TlsSenderConnection() override { connection_->cancel(); }

    void start(StateHandler handler) override {
        // The TLS layer holds the handler; it reaches this object weakly so that the two do not keep
        // each other alive.
        connection_->setStateHandler([weak = weak_from_this(), handler = std::move(handler)](
                                         TlsConnection::State state, const std::optional<TlsConnection::Failure>& failure) {
            auto self = weak.lock();
            if (!self) return;
            State mapped = map(state);
            // Stored before the handler is posted, so state() can already say ready while the
            // handler for ready is still waiting in the sender queue.
            self->state_.store(mapped);
            std::optional<Failure> reported;
            if (failure) reported = Failure{failure->description, failure->tlsError, failure->posixError};
            self->senderQueue_->post([handler, mapped, reported] { handler(mapped, reported); });
        });
        connection_->start();
    }

    State state() const override { return state_.load(); }
    void cancel() override { connection_->cancel(); }

    bool send(std::string bytes, std::function<void(std::optional<std::string>)> completion) override {
        return connection_->send(std::move(bytes), [queue = senderQueue_, weak = weak_from_this(),
                                                    completion = std::move(completion)](std::optional<std::string> e) {
            // Tested when the TLS layer reports, not when the posted task runs: a completion
            // already queued still runs after the wrapper is gone.
            if (!weak.lock()) return;
            queue->post([completion, e] { completion(e); });
        });
    }

    void receive(size_t count, std::function<void(ControlReceiveOutcome)> completion) override {
        connection_->receive(count, [queue = senderQueue_, weak = weak_from_this(),
                                     completion = std::move(completion)](Result<std::string> bytes) {
            if (!weak.lock()) return;
            // One part is filled per outcome: content for bytes, isComplete for error code 0,
            // otherwise a posix error with its code and message.
            ControlReceiveOutcome outcome;
            if (bytes) {
                outcome.content = std::move(*bytes);
            } else if (bytes.error().code == 0) {
                outcome.isComplete = true;  // the peer closed the stream
            } else {
                outcome.error = NetworkError{NetworkError::Domain::posix, bytes.error().code, bytes.error().message};
            }
            queue->post([completion, outcome = std::move(outcome)] { completion(outcome); });
        });
    }

private:
    // No TLS state maps to waiting, so this connection never reports it; a value outside the enum
    // counts as failed.
    static State map(TlsConnection::State state) {
        switch (state) {
        case TlsConnection::State::setup: return State::setup;
        case TlsConnection::State::preparing: return State::preparing;
        case TlsConnection::State::ready: return State::ready;
        case TlsConnection::State::failed: return State::failed;
        case TlsConnection::State::cancelled: return State::cancelled;
        }
        return State::failed;
    }

    std::shared_ptr<Scheduler> senderQueue_;
    // Must stay declared ahead of connection_: members are initialised in declaration order, and
    // the constructor dereferences io_ to dial.
    std::shared_ptr<SerialQueue> io_;
    std::shared_ptr<TlsConnection> connection_;
    std::atomic<State> state_{State::setup};
};

}  // namespace

std::shared_ptr<SenderConnection> makeTlsSenderConnection(std::shared_ptr<Scheduler> senderQueue, std::shared_ptr<SerialQueue> io,
                                                          NetworkEndpoint endpoint, std::shared_ptr<TlsContext> context) {
    return std::make_shared<TlsSenderConnection>(std::move(senderQueue), std::move(io), std::move(endpoint), std::move(context));
}

}  // namespace velkora
