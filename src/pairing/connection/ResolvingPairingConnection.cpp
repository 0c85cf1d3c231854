/*
 * Resolves a service instance, then puts a TCP connection behind the same interface and forwards
 * sends, receives and cancellation to it. `start` asks the resolver, `resolved` turns the answer
 * into a dialled connection or a failure, and `report` passes states to the handler on this
 * object's strand. Calls may come from several threads, so `lock_` guards the flags, the handler,
 * the resolution handle and the connection. `finished_` settles whether the answer or a cancel
 * came first.
 */
#include "pairing/connection/ResolvingPairingConnection.h"

#include <cerrno>

#include "pairing/connection/TcpPairingConnection.h"
#include "transport/ConnectionEndpoint.h"

namespace velkora {

std::shared_ptr<ResolvingPairingConnection> ResolvingPairingConnection::make(ServiceInstance service,
                                                                             ServiceResolver& resolver) {
    return std::make_shared<ResolvingPairingConnection>(std::move(service), resolver);
}

ResolvingPairingConnection::ResolvingPairingConnection(ServiceInstance service, ServiceResolver& resolver)
    : service_(std::move(service)), resolver_(resolver), strand_(asio::make_strand(sharedIoContext())) {}

// The handle is moved out under the lock and destroyed after it is released, so its destructor
// runs without `lock_` held.
ResolvingPairingConnection::~ResolvingPairingConnection() {
    std::unique_ptr<ServiceResolutionHandle> resolution;
    {
        std::lock_guard guard(lock_);
        resolution = std::move(resolution_);
    }
}

void ResolvingPairingConnection::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void ResolvingPairingConnection::start() {
    {
        std::lock_guard guard(lock_);
        // A second start does nothing, and neither does a start after a cancel.
        if (started_ || finished_) return;
        started_ = true;
    }
    // Queued on the strand before the resolver is asked, so the handler sees preparing ahead of
    // any outcome.
    report(State::preparing);
    std::weak_ptr<ResolvingPairingConnection> weak = weak_from_this();
    Strand strand = strand_;
    // The answer comes on the resolver's own thread; it is handled on the strand, where the handle may go.
    auto handle = resolver_.resolve(service_, [weak, strand](ServiceResolution outcome) {
        asio::post(strand, [weak, outcome = std::move(outcome)]() mutable {
            if (auto self = weak.lock()) self->resolved(std::move(outcome));
        });
    });
    // The answer may already have been handled by now; `finished_` is then set and the handle
    // isn't stored. Since `handle` is declared before the guard, it is destroyed after the lock is
    // released.
    std::lock_guard guard(lock_);
    if (!finished_) resolution_ = std::move(handle);  // else cancelled meanwhile: the handle goes here
}

void ResolvingPairingConnection::resolved(ServiceResolution outcome) {
    std::unique_ptr<ServiceResolutionHandle> resolution;
    std::shared_ptr<PairingConnection> connection;
    std::optional<Error> failed;
    {
        std::lock_guard guard(lock_);
        // A cancel came first, so the late answer is dropped and nothing is dialled.
        if (finished_) return;
        finished_ = true;
        resolution = std::move(resolution_);
        if (const auto* address = std::get_if<ResolvedAddress>(&outcome)) {
            // Set under the same lock as `finished_`, so a later `cancel` finds the connection and
            // forwards to it. `dial` just builds the object; network work begins with `start`
            // below.
            connection_ = TcpPairingConnection::dial(scopedHost(address->address, address->interfaceName), address->port);
            connection = connection_;
        } else if (const auto* error = std::get_if<NetworkError>(&outcome)) {
            failed = Error{"the pairing service " + service_.name + " could not be resolved: " + error->description,
                           EHOSTUNREACH};
        } else {
            failed = Error{"the pairing service " + service_.name + " resolved to no address", EHOSTUNREACH};
        }
    }
    if (failed) return report(State::failed, std::move(failed));
    std::weak_ptr<ResolvingPairingConnection> weak = weak_from_this();
    // Held weakly because this object owns the connection, which holds the handler; a strong
    // pointer would make a cycle.
    connection->setStateHandler([weak](State state, const std::optional<Error>& error) {
        // Preparing was reported when the resolution began.
        if (state == State::setup || state == State::preparing) return;
        if (auto self = weak.lock()) self->report(state, error);
    });
    connection->start();
}

void ResolvingPairingConnection::cancel() {
    std::unique_ptr<ServiceResolutionHandle> resolution;
    std::shared_ptr<PairingConnection> connection;
    {
        std::lock_guard guard(lock_);
        connection = connection_;
        finished_ = true;
        resolution = std::move(resolution_);
    }
    resolution.reset();
    // Once a connection exists, its own cancelled state comes back through the forwarding handler,
    // so nothing is reported here.
    if (connection) return connection->cancel();
    report(State::cancelled);
}

// The handler is looked up when the task runs, so one replaced in the meantime isn't called. It is
// copied and called outside the lock, because it may call `setStateHandler` or `cancel`, which
// lock the same non-recursive mutex. `ended_` drops whatever follows an ending, such as a cancel
// after a failed resolution.
void ResolvingPairingConnection::report(State state, std::optional<Error> error) {
    auto self = shared_from_this();
    asio::post(strand_, [self, state, error = std::move(error)] {
        StateHandler handler;
        {
            std::lock_guard guard(self->lock_);
            if (self->ended_) return;
            self->ended_ = state == State::failed || state == State::cancelled;
            handler = self->handler_;
        }
        if (handler) handler(state, error);
    });
}

std::shared_ptr<PairingConnection> ResolvingPairingConnection::dialled() const {
    std::lock_guard guard(lock_);
    return connection_;
}

void ResolvingPairingConnection::send(std::string bytes, SendCompletion completion) {
    // Bytes sent before the dial aren't kept for later; the completion gets `ENOTCONN`, posted so
    // that it doesn't run inside this call.
    if (auto connection = dialled()) return connection->send(std::move(bytes), std::move(completion));
    asio::post(strand_, [completion = std::move(completion)] {
        if (completion) completion(Error{"the pairing service is not connected", ENOTCONN});
    });
}

void ResolvingPairingConnection::receive(size_t maximum, ReceiveCompletion completion) {
    if (auto connection = dialled()) return connection->receive(maximum, std::move(completion));
    asio::post(strand_, [completion = std::move(completion)] {
        completion(failure("the pairing service is not connected", ENOTCONN));
    });
}

}  // namespace velkora
