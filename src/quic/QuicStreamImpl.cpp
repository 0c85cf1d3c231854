/*
 * Carries the bytes of one QUIC stream between its user and the connection. Calls from the user
 * are posted to the strand, and completions and state handlers are posted too, so none runs inside
 * the code that triggers it. Sent bytes wait in `chunks_`, are offered by `unsentVectors`, counted
 * by `consumed` and freed by `onAcked`. Arriving bytes go through `onData` into the waiting read
 * or `received_`, and `deliverArrived` completes the read once per batch. `end` is the one way
 * into failed or cancelled, and it settles what still waits.
 */
#include <algorithm>
#include <cerrno>
#include <utility>

#include "quic/QuicEngine.h"

namespace velkora::quic {

std::string_view nameOf(StreamState state) {
    switch (state) {
        case StreamState::setup: return "setup";
        case StreamState::ready: return "ready";
        case StreamState::failed: return "failed";
        case StreamState::cancelled: return "cancelled";
    }
    return "unknown";
}

namespace detail {

StreamImpl::StreamImpl(Strand strand, std::weak_ptr<ConnectionImpl> connection, int64_t id)
    : strand_(std::move(strand)), connection_(std::move(connection)), id_(id) {
    // A stream made with an id already exists on the connection; one made with a negative id stays
    // in setup until `assignId`.
    if (id >= 0) state_ = StreamState::ready;
}

// Only stores the handler and does not replay the current state, so it belongs before `start`.
void StreamImpl::setStateHandler(StateHandler handler) {
    asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->handler_ = std::move(handler);
    });
}

void StreamImpl::start() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->started_) return;
        self->started_ = true;
        self->deliverState();
    });
}

void StreamImpl::deliverState() {
    // Silent before `start` and during setup; whichever of `start` and `assignId` comes second
    // reports ready.
    if (!started_ || !handler_ || state_ == StreamState::setup) return;
    asio::post(strand_, [handler = handler_, state = state_, error = error_] { handler(state, error); });
}

void StreamImpl::assignId(int64_t id) {
    id_ = id;
    if (state_ != StreamState::setup) return;
    state_ = StreamState::ready;
    deliverState();
}

void StreamImpl::receive(size_t minimum, size_t maximum, ReceiveCompletion completion) {
    asio::post(strand_, [self = shared_from_this(), minimum, maximum, completion = std::move(completion)]() mutable {
        if (self->pending_) {
            asio::post(self->strand_, [completion = std::move(completion)] {
                completion({}, false, Error{"a receive is already waiting on this stream", EBUSY});
            });
            return;
        }
        // A maximum of 0 is raised to 1, so that the read can take something.
        self->pending_ = PendingReceive{minimum, std::max<size_t>(maximum, 1), std::move(completion), {}};
        self->tryCompleteReceive();
    });
}

// Moves what waits in `received_` into the waiting read, as much as it takes.
void StreamImpl::takeBuffered() {
    std::string& taken = pending_->taken;
    const size_t available = received_.size() - readPosition_;
    const size_t take = std::min(available, pending_->maximum - taken.size());
    if (take == 0) return;
    // When the read wants the whole buffer, swapping hands it over without a copy.
    if (taken.empty() && readPosition_ == 0 && take == received_.size()) {
        taken.swap(received_);
    } else {
        taken.append(received_, readPosition_, take);
        readPosition_ += take;
    }
    // Resetting here keeps `received_.empty()` equal to "nothing unread", which `onData` and the
    // completeness check rely on.
    if (readPosition_ == received_.size()) {
        received_.clear();
        readPosition_ = 0;
    } else if (readPosition_ > (1u << 20) && readPosition_ * 2 > received_.size()) {
        // The read prefix is cut only when it exceeds 1 MiB and half the buffer: at 1.5 MiB read
        // of 2 MiB, 0.5 MiB is moved. Erasing on each read would move the tail again and again.
        received_.erase(0, readPosition_);
        readPosition_ = 0;
    }
}

void StreamImpl::tryCompleteReceive() {
    if (!pending_) return;
    takeBuffered();
    std::string& taken = pending_->taken;
    // A failed stream first hands over what it has: a read waiting for 100 bytes with 40 taken
    // gets those 40 without an error, and the next read gets the error.
    if (ended() && taken.empty()) {
        auto completion = std::move(pending_->completion);
        pending_.reset();
        Error error = error_.value_or(Error{"stream cancelled", ECANCELED});
        asio::post(strand_, [completion = std::move(completion), error] { completion({}, false, error); });
        return;
    }
    if (taken.size() < pending_->minimum && !finReceived_ && !ended()) {
        // The rest arrives straight into the read's own buffer, with room for it made now: a frame's
        // packets are copied once, into a buffer that does not move. A length a peer names reserves no
        // more than a stream window; a longer read grows as it fills.
        constexpr size_t kMostReserved = 4u << 20;
        const size_t room = std::min(pending_->minimum, kMostReserved);
        if (taken.capacity() < room) taken.reserve(room);
        return;
    }
    std::string data = std::move(taken);
    const size_t take = data.size();
    // Complete only with the last bytes: after a FIN, 300 buffered bytes read 100 at a time report
    // false, false, true.
    bool complete = finReceived_ && received_.empty();
    auto completion = std::move(pending_->completion);
    pending_.reset();
    // Flow control credit goes back only for bytes handed to the reader, so a slow reader holds
    // the peer back.
    if (take > 0) {
        if (auto connection = connection_.lock()) connection->streamConsumed(id_, take);
    }
    asio::post(strand_, [completion = std::move(completion), data = std::move(data), complete]() mutable {
        completion(std::move(data), complete, std::nullopt);
    });
}

bool StreamImpl::onData(const uint8_t* data, size_t length, bool fin) {
    if (ended()) return false;
    // Allowed only with nothing buffered, or new bytes would overtake older ones. With a maximum
    // of 1000 and 900 taken, 300 new bytes split into 100 for the read and 200 for `received_`.
    if (pending_ && received_.empty()) {
        // A waiting read with nothing buffered before these bytes takes its share of them directly.
        const size_t direct = std::min(length, pending_->maximum - pending_->taken.size());
        pending_->taken.append(reinterpret_cast<const char*>(data), direct);
        data += direct;
        length -= direct;
    }
    received_.append(reinterpret_cast<const char*>(data), length);
    if (fin) finReceived_ = true;
    // True only for the first data since `deliverArrived`, so the connection need list the stream
    // just once per batch.
    return !std::exchange(arrived_, true);
}

void StreamImpl::deliverArrived() {
    arrived_ = false;
    tryCompleteReceive();
}

void StreamImpl::send(std::string bytes, bool finish, SendCompletion completion) {
    asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), finish,
                         completion = std::move(completion)]() mutable {
        auto refuse = [&](const char* why, int code) {
            if (completion)
                asio::post(self->strand_, [completion = std::move(completion), e = Error{why, code}] { completion(e); });
        };
        if (self->ended() || self->writeClosed_) return refuse("stream is not open for sending", EPIPE);
        if (self->finQueued_) return refuse("stream already finished", EPIPE);
        self->queuedEnd_ += bytes.size();
        if (!bytes.empty()) self->chunks_.push_back(std::move(bytes));
        self->finQueued_ = finish;
        // The waiter records the stream offset its bytes end at: 100 bytes queued after 500 wait
        // for offset 600.
        self->sendWaiters_.push_back(SendWaiter{self->queuedEnd_, finish, std::move(completion)});
        // An empty send without a finish may have nothing to wait for and completes here.
        self->completeSends();
        if (auto connection = self->connection_.lock()) connection->scheduleWrite();
    });
}

bool StreamImpl::hasUnsent() const {
    if (ended() || writeClosed_ || blocked || id_ < 0) return false;
    // A FIN with no bytes left to send still counts as unsent.
    return sentOffset_ < queuedEnd_ || (finQueued_ && !finSent_);
}

size_t StreamImpl::unsentVectors(ngtcp2_vec* vectors, size_t capacity, size_t& total, bool& fin) const {
    size_t count = 0;
    total = 0;
    uint64_t offset = chunksBase_;
    bool coveredAll = true;
    for (const auto& chunk : chunks_) {
        uint64_t end = offset + chunk.size();
        // Chunks sent but not acked are passed over. With base 1000, chunks of 300 and 200 and
        // 1100 sent, the vectors are 200 and 200 bytes long.
        if (end > sentOffset_) {
            if (count == capacity) {
                coveredAll = false;
                break;
            }
            size_t skip = sentOffset_ > offset ? size_t(sentOffset_ - offset) : 0;
            vectors[count].base = reinterpret_cast<uint8_t*>(const_cast<char*>(chunk.data())) + skip;
            vectors[count].len = chunk.size() - skip;
            total += vectors[count].len;
            ++count;
        }
        offset = end;
    }
    // If the vectors ran out before the chunks did, the FIN must wait, as it would end the stream
    // too early.
    fin = coveredAll && finQueued_ && !finSent_;
    return count;
}

void StreamImpl::consumed(size_t bytes, bool finWritten) {
    sentOffset_ += bytes;
    if (finWritten) finSent_ = true;
    completeSends();
}

void StreamImpl::completeSends() {
    while (!sendWaiters_.empty()) {
        auto& waiter = sendWaiters_.front();
        // Ends never decrease along the queue, so the first unfinished waiter stops the loop. A
        // finishing send also waits for its FIN to be written.
        if (waiter.end > sentOffset_ || (waiter.fin && !finSent_)) break;
        if (waiter.completion) asio::post(strand_, [c = std::move(waiter.completion)] { c(std::nullopt); });
        sendWaiters_.pop_front();
    }
}

void StreamImpl::onAcked(uint64_t offset, uint64_t length) {
    uint64_t ackedEnd = offset + length;
    // Chunks are freed whole: with base 1000 and chunks of 300 and 200, an ack up to 1400 frees
    // the first and keeps the second. Popping the front of a deque leaves the others in place, so
    // pointers given to ngtcp2 stay valid.
    while (!chunks_.empty() && chunksBase_ + chunks_.front().size() <= ackedEnd) {
        chunksBase_ += chunks_.front().size();
        chunks_.pop_front();
    }
}

void StreamImpl::writeClosed() {
    // Only sending stops; the state is untouched and reading goes on.
    writeClosed_ = true;
    for (auto& waiter : sendWaiters_)
        if (waiter.completion)
            asio::post(strand_, [c = std::move(waiter.completion)] { c(Error{"the peer stopped this stream", EPIPE}); });
    sendWaiters_.clear();
}

void StreamImpl::onTransportClosed() {
    // ngtcp2 forgot the stream: both directions finished or were reset.
    bool cleanEnd = finReceived_ && (finSent_ || !finQueued_);
    // After a clean end the state stays as it is, so buffered bytes can still be read to
    // completion.
    if (!cleanEnd) end(StreamState::failed, Error{"stream closed by the peer", ECONNRESET});
    writeClosed_ = true;
}

void StreamImpl::end(StreamState state, std::optional<Error> error) {
    if (ended()) return;
    state_ = state;
    error_ = std::move(error);
    Error sendError = error_.value_or(Error{"stream cancelled", ECANCELED});
    for (auto& waiter : sendWaiters_)
        if (waiter.completion) asio::post(strand_, [c = std::move(waiter.completion), sendError] { c(sendError); });
    sendWaiters_.clear();
    chunks_.clear();
    // Bytes the peer sent before its end are still its message (a goodbye and the connection's close
    // often arrive together); only this end's own cancel drops what nobody read yet.
    if (state == StreamState::cancelled) {
        received_.clear();
        readPosition_ = 0;
        if (pending_) pending_->taken.clear();
    }
    // Runs after `state_` and `error_` are set, because it reads both, and before `deliverState`,
    // so the read's completion is posted ahead of the state change.
    tryCompleteReceive();
    deliverState();
}

void StreamImpl::cancel() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->ended()) return;
        // Without an id or a connection there is nothing to reset, and the stream ends only
        // locally.
        if (auto connection = self->connection_.lock(); connection && self->id_ >= 0) connection->resetStream(self->id_);
        self->end(StreamState::cancelled, std::nullopt);
    });
}

}  // namespace detail
}  // namespace velkora::quic
