#pragma once
// Framed pairing envelopes on one pairing connection: a 4-byte big-endian length of 1 to 65,536, then
// that many bytes of envelope JSON. Frames are read with exact-length requests, so a read never takes
// bytes of the next frame. Completions run on the connection's context.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "foundation/Executor.h"
#include "pairing/connection/PairingConnection.h"
#include "pairing/protocol/PairingCrypto.h"
#include "pairing/protocol/PairingMessages.h"

namespace velkora {

// Every way a pairing attempt can fail: a pairing error, or a network (or system) error.
using PairingFailure = PairingHandshakeFailure;
template <class T>
using PairingOutcome = Result<T, PairingFailure>;
template <class T>
using PairingCompletion = std::function<void(PairingOutcome<T>)>;

inline Unexpected<PairingFailure> pairingFailure(PairingError error) { return {PairingFailure(error)}; }
inline Unexpected<PairingFailure> pairingFailure(Error error) { return {PairingFailure(std::move(error))}; }
inline Unexpected<PairingFailure> pairingFailure(PairingFailure failure) { return {std::move(failure)}; }
// The error text for logs: the case name of a pairing error, the message of any other.
std::string pairingFailureDescription(const PairingFailure& failure);
bool isPairingError(const PairingFailure& failure, PairingError error);

inline constexpr Duration kResponderFirstEnvelopeDeadline = std::chrono::seconds(10);
inline constexpr Duration kResponderRevealDeadline = std::chrono::seconds(5);

// Resumes one waiter with the first of succeed or fail; every later call does nothing.
template <class T>
class OneShotCompletion {
public:
    explicit OneShotCompletion(PairingCompletion<T> continuation) : continuation_(std::move(continuation)) {}
    void succeed(T value) {
        if (auto c = take()) c(std::move(value));
    }
    void fail(PairingFailure failure) {
        if (auto c = take()) c(pairingFailure(std::move(failure)));
    }

private:
    PairingCompletion<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(continuation_, nullptr);
    }
    std::mutex mutex_;
    PairingCompletion<T> continuation_;
};

// What the frame pump reads from: the attempt's connection.
class PairingTransport {
public:
    explicit PairingTransport(std::shared_ptr<PairingConnection> connection) : connection_(std::move(connection)) {}
    virtual ~PairingTransport() = default;

    const std::shared_ptr<PairingConnection>& connection() const { return connection_; }
    virtual void receiveEnvelope(PairingCompletion<PairingEnvelope> done);

private:
    std::shared_ptr<PairingConnection> connection_;
};

// An envelope as one frame; `malformedMessage` (and nothing sent) when its JSON exceeds 65,536 bytes.
void sendEnvelope(const std::shared_ptr<PairingConnection>& connection, const PairingEnvelope& envelope,
                  PairingCompletion<std::monostate> done);
// Exactly `count` bytes; a closed peer side is `malformedMessage`, a network error passes through.
void receiveExactly(const std::shared_ptr<PairingConnection>& connection, size_t count,
                    PairingCompletion<std::string> done);
// One envelope; a length of 0 or above 65,536, or a body that is no envelope, is `malformedMessage`.
void receiveEnvelope(const std::shared_ptr<PairingConnection>& connection, PairingCompletion<PairingEnvelope> done);
// One envelope within `deadline` on `timers`; when the deadline passes first, logs
// "pairDebug: reveal deadline missed", cancels the connection and fails with `malformedMessage`.
void receiveEnvelope(const std::shared_ptr<PairingConnection>& connection, Duration deadline, Scheduler& timers,
                     PairingCompletion<PairingEnvelope> done);
// Starts the connection and resumes once: ready, its failure, or `rejected` when it was cancelled.
void waitUntilReady(const std::shared_ptr<PairingConnection>& connection, PairingCompletion<std::monostate> done);

}  // namespace velkora
