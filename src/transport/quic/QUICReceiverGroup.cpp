/*
 * Runs one accepted connection from its start to its close. Each incoming stream is counted and
 * started, then read for a fixed-size preface that names its channel. Once registered, the control
 * stream goes straight to its handler, while media streams wait in a list that takePendingMedia
 * empties. lock_ guards the shared state and is released before handlers or close are called,
 * because close takes it again. close does the teardown once, whether it follows a peer's breach,
 * a missed deadline, a transport failure or a goodbye.
 */
#include "transport/quic/QUICReceiverGroup.h"

#include <algorithm>
#include <span>

#include "foundation/Log.h"
#include "quic/QuicPeerCertificate.h"
#include "transport/tls/PeerPin.h"
#include "transport/quic/QUICReceiverGroupRegistry.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {

namespace {
std::string connectionLabel(int64_t id) { return "quicListener: connection " + std::to_string(id); }
}  // namespace

QUICReceiverGroup::QUICReceiverGroup(int64_t id, std::shared_ptr<quic::Connection> group,
                                     std::weak_ptr<QUICReceiverGroupRegistry> registry, Scheduler& queue,
                                     ControlStreamHandler onControlStream, MediaReadyHandler onMediaReady)
    : id_(id), group_(std::move(group)), registry_(std::move(registry)), queue_(queue),
      onControlStream_(std::move(onControlStream)), onMediaReady_(std::move(onMediaReady)) {}

// Kept apart from the constructor because weak_from_this gives an empty pointer until a shared_ptr
// owns the object.
void QUICReceiverGroup::start() {
    std::weak_ptr<QUICReceiverGroup> weak = weak_from_this();
    // The connection holds these handlers and the group holds the connection, so they capture the
    // group weakly. Both are set before the connection starts, so that no early event is missed.
    group_->setStateHandler([weak](quic::ConnectionState state, const std::optional<Error>& error) {
        if (auto self = weak.lock()) self->onGroupState(state, error);
    });
    group_->setNewStreamHandler([weak](std::shared_ptr<quic::Stream> stream) {
        if (auto self = weak.lock())
            self->onNewStream(std::move(stream));
        else
            stream->cancel();
    });
    group_->start();
    auto timer = queue_.schedule(kControlStreamDeadline, [weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock_);
            // control_ is set at registration, so a stream that is merely open, or still owes its
            // preface, does not meet this deadline.
            if (self->closed_ || self->control_) return;
        }
        log(connectionLabel(self->id_) + " presented no Control stream in time — closing");
        self->close(QUICApplicationError::protocolViolation);
    });
    // The connection is already running, so close may have emptied the list before this. The timer
    // then stays uncancelled, but its callback sees closed_ and returns.
    std::lock_guard guard(lock_);
    timers_.push_back(std::move(timer));
}

void QUICReceiverGroup::onGroupState(quic::ConnectionState state, const std::optional<Error>& error) {
    if (state == quic::ConnectionState::failed) {
        log(connectionLabel(id_) + " failed: " + (error ? error->message : std::string("unknown error")));
        close(std::nullopt);
    } else if (state == quic::ConnectionState::cancelled) {
        close(std::nullopt);
    }
}

void QUICReceiverGroup::onNewStream(std::shared_ptr<quic::Stream> stream) {
    // The verdict is reached under the lock and acted on after it, since close locks the same
    // mutex.
    enum class Verdict { admitted, groupClosed, overLimit } verdict;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            // This also covers the wait after a goodbye, when closed_ is set though the connection
            // is still up.
            verdict = Verdict::groupClosed;
        } else if (deliveredObjects_ >= kMaxDeliveredStreams) {
            // The count is not lowered when a stream ends, so the limit covers the connection's
            // whole life, not just streams open together.
            verdict = Verdict::overLimit;
        } else {
            ++deliveredObjects_;
            // This list keeps the stream alive; the callbacks below hold only weak references, as
            // a stream owning itself through its handler would never be freed.
            streams_.push_back(stream);
            verdict = Verdict::admitted;
        }
    }
    if (verdict != Verdict::admitted) {
        // A refused stream is not in streams_, so close would not reach it and it is cancelled
        // here.
        stream->cancel();
        if (verdict == Verdict::overLimit) close(QUICApplicationError::protocolViolation);
        return;
    }
    std::weak_ptr<QUICReceiverGroup> weak = weak_from_this();
    StreamRef ref = stream;
    stream->setStateHandler([weak, ref](quic::StreamState state, const std::optional<Error>& error) {
        auto self = weak.lock();
        auto stream = ref.lock();
        if (self && stream) self->onStreamState(stream, state, error);
    });
    stream->start();
}

// The caller must hold lock_. Pointers are compared for identity only and never dereferenced.
bool QUICReceiverGroup::isRegistered(const quic::Stream* stream) const {
    return std::find(registeredStreams_.begin(), registeredStreams_.end(), stream) != registeredStreams_.end();
}

void QUICReceiverGroup::onStreamState(const std::shared_ptr<quic::Stream>& stream, quic::StreamState state,
                                      const std::optional<Error>& error) {
    bool prefaceBegun = false;
    {
        std::lock_guard guard(lock_);
        if (closed_ || isRegistered(stream.get())) return;  // after registration the pipeline owns the stream
        prefaceBegun = opened_.count(stream.get()) > 0;
    }
    switch (state) {
        case quic::StreamState::failed:
            // Once the preface read has begun, a failure ends the whole connection; a stream that
            // fails before becoming ready is dropped alone.
            if (prefaceBegun)
                endAsTransportFailure("stream " + std::string(quic::nameOf(state)) + " before its preface: " +
                                      (error ? error->message : std::string("unknown error")));
            else
                stream->cancel();
            return;
        case quic::StreamState::ready: beginPrefaceRead(stream); return;
        default: return;
    }
}

void QUICReceiverGroup::beginPrefaceRead(const std::shared_ptr<quic::Stream>& stream) {
    {
        std::unique_lock guard(lock_);
        // A repeated ready must not start a second read or use up another place in the count.
        if (opened_.count(stream.get())) return;
        if (channels_.openedStreams >= kMaxPrefaceReads) {
            // Released by hand because close, two lines down, would otherwise deadlock on it.
            guard.unlock();
            stream->cancel();
            close(QUICApplicationError::protocolViolation);
            return;
        }
        ++channels_.openedStreams;
        opened_.insert(stream.get());
    }
    std::weak_ptr<QUICReceiverGroup> weak = weak_from_this();
    StreamRef ref = stream;
    auto timer = queue_.schedule(kPrefaceDeadline, [weak, ref] {
        auto self = weak.lock();
        auto stream = ref.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock_);
            // Registration is the test, not arrival of bytes: a stream that sends half a preface
            // and stalls still brings the connection down.
            if (self->closed_ || (stream && self->isRegistered(stream.get()))) return;
        }
        log(connectionLabel(self->id_) + " stream sent no valid preface in time — closing");
        self->close(QUICApplicationError::invalidStreamPreface);
    });
    {
        std::lock_guard guard(lock_);
        timers_.push_back(std::move(timer));
    }
    // Minimum and maximum are both the preface size, so the read does not take bytes that belong
    // to the channel's own data.
    stream->receive(kStreamPrefaceSize, kStreamPrefaceSize,
                    [weak, ref](std::string bytes, bool isComplete, std::optional<Error> error) {
                        auto self = weak.lock();
                        auto stream = ref.lock();
                        if (self && stream) self->onPrefaceRead(stream, bytes, isComplete, error);
                    });
}

void QUICReceiverGroup::onPrefaceRead(const std::shared_ptr<quic::Stream>& stream, const std::string& bytes,
                                      bool isComplete, const std::optional<Error>& error) {
    // The group may have closed while the read was pending; its result then no longer matters.
    if (isClosed()) return;
    if (error) return endAsTransportFailure("preface read failed: " + error->message);
    // The order of the checks sorts the cases. No bytes on an unfinished stream is a transport
    // failure, while a stream finished with 0 or 5 of its 8 bytes falls to the size check and
    // counts as an invalid preface.
    if (bytes.empty() && !isComplete) return endAsTransportFailure("preface read failed: no data");
    if (bytes.size() != kStreamPrefaceSize) return close(QUICApplicationError::invalidStreamPreface);
    auto parsed = parseStreamPreface(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (auto* failed = std::get_if<StreamPrefaceFailed>(&parsed)) return close(failed->error);
    if (auto* ok = std::get_if<StreamPrefaceParsed>(&parsed)) return registerChannel(stream, ok->channel);
    close(QUICApplicationError::invalidStreamPreface);  // eight bytes are never incomplete
}

void QUICReceiverGroup::registerChannel(const std::shared_ptr<quic::Stream>& stream, TransportChannel channel) {
    {
        std::unique_lock guard(lock_);
        if (closed_) return;
        // The channel table decides whether this channel may be added now; a refusal carries the
        // application error to close with.
        if (auto failure = channels_.registerChannel(channel)) {
            guard.unlock();
            close(*failure);
            return;
        }
        // Recorded in the same locked step as the channel, so from here on the state handler and
        // the preface deadline leave the stream alone.
        registeredStreams_.push_back(stream.get());
        if (channel != TransportChannel::control) {
            pendingMedia_.push_back(PendingMedia{channel, stream});
        } else {
            control_ = stream;
        }
    }
    // Handlers run without the lock because they may call control or takePendingMedia, which take
    // it.
    if (channel == TransportChannel::control) {
        if (onControlStream_) onControlStream_(stream);
    } else if (onMediaReady_) {
        // The handler gets the group, not the stream. If two media streams register before the
        // first call collects them, that call takes both and the second finds the list empty,
        // which the handler must accept.
        onMediaReady_(shared_from_this());
    }
}

void QUICReceiverGroup::endAsTransportFailure(const std::string& detail) {
    log(connectionLabel(id_) + " transport failure — " + detail);
    close(std::nullopt);
}

void QUICReceiverGroup::close(std::optional<QUICApplicationError> code) {
    std::vector<std::shared_ptr<quic::Stream>> taken;
    std::vector<Timer> timers;
    {
        std::lock_guard guard(lock_);
        // A second close returns here, with one exception: after a goodbye closed_ is already
        // true, and the awaiting flag lets a single real teardown through. Clearing the flag below
        // shuts that way again.
        if (closed_ && !awaitingGoodbyeDelivery_) return;
        closed_ = true;
        awaitingGoodbyeDelivery_ = false;
        // Swapped out so that streams and timers are cancelled, and their last references dropped,
        // outside the lock.
        taken.swap(streams_);
        pendingMedia_.clear();
        timers.swap(timers_);
    }
    // Leaving the registry first frees the place for a new connection before this one is torn
    // down.
    if (auto registry = registry_.lock()) registry->remove(id_);
    if (code) {
        log("quicListener: closing connection " + std::to_string(id_) + " appError=" + std::string(toString(*code)));
        if (!taken.empty()) log(closingWithApplicationErrorLogLine(*code));
    }
    for (auto& timer : timers)
        if (timer) timer->cancel();
    // The connection closes first, so that the peer reads its close rather than a reset of each stream,
    // whichever packet reaches it first. The code stays in this end's log: the peer sees the end only.
    group_->cancel();
    for (auto& stream : taken) stream->cancel();
}

// Marks the group closed, which refuses new streams and pending prefaces, but leaves the
// connection, its streams and its registry entry in place so the goodbye can still go out. The
// teardown comes from close, when the connection ends or the deadline passes. A second call
// changes nothing and keeps the first deadline.
void QUICReceiverGroup::closeQUICConnectionGracefully(Duration deadline) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        awaitingGoodbyeDelivery_ = true;
        pendingMedia_.clear();
    }
    log(connectionLabel(id_) + " goodbye queued — waiting for the sender to close");
    std::weak_ptr<QUICReceiverGroup> weak = weak_from_this();
    auto timer = queue_.schedule(deadline, [weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock_);
            // Cleared by close, so if the sender has already ended the connection nothing is left
            // to do.
            if (!self->awaitingGoodbyeDelivery_) return;
        }
        log(connectionLabel(self->id_) + " — the sender did not close after the goodbye; closing");
        self->close(std::nullopt);
    });
    std::lock_guard guard(lock_);
    timers_.push_back(std::move(timer));
}

std::shared_ptr<quic::Stream> QUICReceiverGroup::control() const {
    std::lock_guard guard(lock_);
    return control_;
}

std::vector<QUICReceiverGroup::PendingMedia> QUICReceiverGroup::takePendingMedia() {
    std::lock_guard guard(lock_);
    std::vector<PendingMedia> out;
    // The swap empties the list under the lock, so each media stream is handed out once even if
    // two callers compete.
    out.swap(pendingMedia_);
    return out;
}

bool QUICReceiverGroup::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

// Read from the connection at each call rather than stored; the result is empty when there is no
// peer certificate or no usable key in it.
std::optional<std::string> QUICReceiverGroup::peerKey() const {
    auto certificate = quic::peerCertificateOf(*group_);
    if (!certificate) return std::nullopt;
    return certificateSPKI(*certificate);
}

}  // namespace velkora
