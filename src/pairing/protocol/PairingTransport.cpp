/*
 * Moves pairing envelopes over a connection as frames, a 4-byte length followed by the body. The
 * readers build on each other: receiveRest() gathers chunks, receiveExactly() delivers an exact
 * count, and receiveEnvelope() reads header and body, optionally against a deadline. Results go to
 * a completion; connection errors are passed through, while bad lengths, empty chunks and
 * undecodable bodies become malformedMessage.
 */
#include "pairing/protocol/PairingTransport.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "foundation/Log.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

std::string pairingFailureDescription(const PairingFailure& failure) {
    if (auto* error = std::get_if<PairingError>(&failure)) return std::string(pairingErrorName(*error));
    return std::get<Error>(failure).message;
}

// False for any failure that carries a connection Error, whatever its message says.
bool isPairingError(const PairingFailure& failure, PairingError error) {
    auto* found = std::get_if<PairingError>(&failure);
    return found && *found == error;
}

void PairingTransport::receiveEnvelope(PairingCompletion<PairingEnvelope> done) {
    // The qualification is needed: inside the class the member's own name hides the free
    // functions.
    velkora::receiveEnvelope(connection_, std::move(done));
}

void sendEnvelope(const std::shared_ptr<PairingConnection>& connection, const PairingEnvelope& envelope,
                  PairingCompletion<std::monostate> done) {
    auto frame = envelope.encodedForWire();
    // An envelope that cannot be encoded is reported at once, on the caller's stack, and nothing
    // is sent.
    if (!frame) return done(pairingFailure(frame.error()));
    connection->send(std::string(frame->begin(), frame->end()), [done = std::move(done)](std::optional<Error> error) {
        if (error) return done(pairingFailure(std::move(*error)));
        done(std::monostate{});
    });
}

namespace {

// Asks again for what is still missing until `count` bytes are there. For 10 bytes arriving as 4
// and 6, it requests 10, then 6. The subtraction cannot wrap, as the function calls itself only
// while fewer than `count` are collected.
void receiveRest(std::shared_ptr<PairingConnection> connection, size_t count, std::shared_ptr<std::string> collected,
                 PairingCompletion<std::string> done) {
    size_t missing = count - collected->size();
    connection->receive(missing, [connection, count, collected, done = std::move(done)](Result<std::string> bytes) mutable {
        if (!bytes) return done(pairingFailure(bytes.error()));
        // An empty chunk brings the count no closer, so it ends the read instead of repeating it
        // forever.
        if (bytes->empty()) return done(pairingFailure(PairingError::malformedMessage));
        collected->append(*bytes);
        if (collected->size() >= count) return done(std::move(*collected));
        receiveRest(std::move(connection), count, std::move(collected), std::move(done));
    });
}

}  // namespace

void receiveExactly(const std::shared_ptr<PairingConnection>& connection, size_t count,
                    PairingCompletion<std::string> done) {
    // Zero bytes need no read; receiveRest() would treat the empty chunk as an error.
    if (count < 1) return done(std::string());
    receiveRest(connection, count, std::make_shared<std::string>(), std::move(done));
}

void receiveEnvelope(const std::shared_ptr<PairingConnection>& connection, PairingCompletion<PairingEnvelope> done) {
    receiveExactly(connection, 4, [connection, done = std::move(done)](PairingOutcome<std::string> header) mutable {
        if (!header) return done(pairingFailure(header.error()));
        const uint32_t length = readFrameLength(*header);
        // Checked before the body is requested, so a length claimed by the peer cannot make this
        // side collect more than the limit.
        if (checkFrameLength(length, kPairingMaxEnvelopeBytes) != FrameLengthVerdict::accepted)
            return done(pairingFailure(PairingError::malformedMessage));
        receiveExactly(connection, length, [done = std::move(done)](PairingOutcome<std::string> body) {
            if (!body) return done(pairingFailure(body.error()));
            auto envelope = PairingEnvelope::decode(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body->data()), body->size()));
            if (!envelope) return done(pairingFailure(PairingError::malformedMessage));
            done(std::move(*envelope));
        });
    });
}

// The deadline spans the whole envelope, header and body together, so a peer sending one byte at a
// time gains no extra time.
void receiveEnvelope(const std::shared_ptr<PairingConnection>& connection, Duration deadline, Scheduler& timers,
                     PairingCompletion<PairingEnvelope> done) {
    // Whichever of the reader and the watchdog finishes first decides; the other is stopped.
    struct Race {
        // exchange() returns the old value, so exactly one side sees false and goes on. Only that
        // winner touches `done`, which therefore needs no lock; `watchdog` is shared between
        // threads and is guarded by the mutex.
        std::atomic<bool> decided{false};
        PairingCompletion<PairingEnvelope> done;
        Timer watchdog;
        std::mutex mutex;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    // A waiting timer must not keep the connection alive.
    std::weak_ptr<PairingConnection> weakConnection = connection;
    Timer watchdog = timers.schedule(deadline, [race, weakConnection] {
        if (race->decided.exchange(true)) return;
        {
            std::lock_guard lock(race->mutex);
            race->watchdog.reset();  // the timer's job holds the race: no cycle may outlive it
        }
        log("pairDebug: reveal deadline missed");
        // A result the reader still delivers afterwards finds `decided` set and is dropped. The
        // caller sees a missed deadline as malformedMessage, the same as a bad envelope.
        if (auto c = weakConnection.lock()) c->cancel();
        std::exchange(race->done, nullptr)(pairingFailure(PairingError::malformedMessage));
    });
    {
        std::lock_guard lock(race->mutex);
        race->watchdog = watchdog;
    }
    receiveEnvelope(connection, [race](PairingOutcome<PairingEnvelope> envelope) {
        if (race->decided.exchange(true)) return;
        Timer timer;
        {
            std::lock_guard lock(race->mutex);
            // Taken out under the lock but cancelled after it, because the timer's own job locks
            // the same mutex.
            timer = std::move(race->watchdog);
        }
        if (timer) timer->cancel();
        // Emptying `done` frees what the completion captured, often a whole flow, even if the race
        // object lives on in a callback.
        std::exchange(race->done, nullptr)(std::move(envelope));
    });
}

// The first decisive report wins: ready followed by failed still counts as ready. Cancellation is
// reported as rejected, and other states just keep waiting, with no time limit here.
void waitUntilReady(const std::shared_ptr<PairingConnection>& connection, PairingCompletion<std::monostate> done) {
    auto completion = std::make_shared<OneShotCompletion<std::monostate>>(std::move(done));
    // The handler stays installed; reports after the first reach an empty completion.
    connection->setStateHandler([completion](PairingConnection::State state, const std::optional<Error>& error) {
        switch (state) {
        case PairingConnection::State::ready: completion->succeed(std::monostate{}); break;
        case PairingConnection::State::failed:
            completion->fail(error ? PairingFailure(*error) : PairingFailure(Error{"connection failed"}));
            break;
        case PairingConnection::State::cancelled: completion->fail(PairingError::rejected); break;
        default: break;
        }
    });
    // Started only after the handler is installed, so that no early state report is missed.
    connection->start();
}

}  // namespace velkora
