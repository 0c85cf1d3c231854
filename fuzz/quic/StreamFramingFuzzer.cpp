// The bytes a sender sends on the streams of a QUIC connection once the handshake is over, as the receiver
// reads them: each stream opens with its 8-byte preface and the connection claims its channel, the control
// stream goes to the frame pipeline and the media streams follow it, and every stream is then cut into
// length-prefixed frames. The input's first byte says whether the session's media is admitted (bit 0) and
// whether the streams end after their last bytes (bit 1); the rest is pieces, each a byte that picks the
// stream (the low three bits; a new number opens the next stream) and the piece's length (the rest),
// then that many bytes, arriving as one receive.
// Nothing faults; every control message handed on is a control payload and every audio payload an audio
// frame of an admitted session; nothing is handed on once the connection is closed; and the messages and
// audio frames handed on, framed again behind their own streams' prefaces and sent in one piece each, are
// handed on again the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../PrivateFolders.h"
#include "quic/QuicConnection.h"
#include "receiver/media/MediaByteStream.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "support/StillScheduler.h"
#include "transport/framing/FramePayloadRules.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/framing/StreamPreface.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace {

using namespace velkora;
using Payload = std::vector<uint8_t>;

void require(bool holds) {
    if (!holds) std::abort();
}

// A peer's stream: what the peer sent waits here until a receive asks for it, and a receive completes, as
// the QUIC layer's does, once it has its minimum, or with what is left when the stream has ended.
class PeerStream final : public quic::Stream {
public:
    explicit PeerStream(int64_t id) : id_(id) {}
    int64_t id() const override { return id_; }
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override {
        if (handler_) handler_(quic::StreamState::ready, std::nullopt);
    }
    void receive(size_t minimum, size_t maximum, ReceiveCompletion completion) override {
        minimum_ = std::max<size_t>(minimum, 1);
        maximum_ = maximum;
        pending_ = std::move(completion);
        pump();
    }
    void send(std::string, bool, SendCompletion completion) override {
        if (completion) completion(std::nullopt);
    }
    void cancel() override {
        cancelled_ = true;
        pending_ = nullptr;
    }

    void arrive(std::string bytes) {
        waiting_ += bytes;
        pump();
    }
    void finish() {
        ended_ = true;
        pump();
    }

private:
    void pump() {
        if (!pending_ || cancelled_) return;
        if (waiting_.size() < minimum_ && !ended_) return;
        const size_t take = std::min(waiting_.size(), maximum_);
        std::string bytes = waiting_.substr(0, take);
        waiting_.erase(0, take);
        auto completion = std::move(pending_);
        pending_ = nullptr;
        completion(std::move(bytes), ended_ && waiting_.empty(), std::nullopt);
    }

    int64_t id_;
    StateHandler handler_;
    ReceiveCompletion pending_;
    size_t minimum_ = 1, maximum_ = 0;
    std::string waiting_;
    bool ended_ = false;
    bool cancelled_ = false;
};

class PeerConnection final : public quic::Connection {
public:
    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
    void setNewStreamHandler(NewStreamHandler handler) override { streamHandler_ = std::move(handler); }
    void start() override {}
    void cancel() override { cancelled = true; }
    std::shared_ptr<quic::Stream> openStream() override { return nullptr; }

    std::shared_ptr<PeerStream> peerOpens() {
        auto stream = std::make_shared<PeerStream>(int64_t(4 * streams.size()));
        streams.push_back(stream);
        streamHandler_(stream);
        return stream;
    }

    bool cancelled = false;
    std::vector<std::shared_ptr<PeerStream>> streams;

private:
    StateHandler stateHandler_;
    NewStreamHandler streamHandler_;
};

struct HandedOn {
    std::vector<Payload> control;
    std::vector<Payload> audio;
    bool afterClose = false;
};

// One connection read from start to end: `pieces` are (stream number, bytes) in arrival order.
HandedOn readConnection(const std::vector<std::pair<size_t, std::string>>& pieces, bool admitted, bool endStreams) {
    testing::StillScheduler queue;
    HandedOn handed;
    auto connection = std::make_shared<PeerConnection>();
    ReceiverFramePipeline::OutputEffects effects;
    effects.controlMessage = [&](Payload payload) {
        handed.afterClose = handed.afterClose || connection->cancelled;
        handed.control.push_back(std::move(payload));
    };
    effects.audioPayload = [&](Payload payload) {
        handed.afterClose = handed.afterClose || connection->cancelled;
        handed.audio.push_back(std::move(payload));
    };
    effects.mediaAdmitted = [admitted](int64_t) { return admitted; };
    auto pipeline = ReceiverFramePipeline::create(queue, effects, std::make_shared<FramePipelineSyncState>(Instant{}));
    pipeline->reset(1);

    // As the receiver adopts a connection: the control stream starts the pipeline's reading, and the media
    // streams the connection holds follow it once it has a control stream.
    std::weak_ptr<QUICReceiverGroup> weakGroup;
    bool controlStarted = false;
    auto handOverMedia = [&](const std::shared_ptr<QUICReceiverGroup>& group) {
        if (!controlStarted) return;
        for (auto& media : group->takePendingMedia())
            pipeline->acceptMediaStream(MediaByteStream::overQuic(std::move(media.stream)), media.channel, 1, group);
    };
    auto group = std::make_shared<QUICReceiverGroup>(
        1, connection, std::weak_ptr<QUICReceiverGroupRegistry>(), queue,
        [&](std::shared_ptr<quic::Stream> control) {
            controlStarted = true;
            auto self = weakGroup.lock();
            pipeline->start(MediaByteStream::overQuic(std::move(control)), 1, {}, self);
            if (self) handOverMedia(self);
        },
        [&](std::shared_ptr<QUICReceiverGroup> self) { handOverMedia(self); });
    weakGroup = group;
    group->start();
    queue.drain();

    for (const auto& [number, bytes] : pieces) {
        while (connection->streams.size() <= number && !connection->cancelled) connection->peerOpens();
        queue.drain();
        if (number < connection->streams.size()) connection->streams[number]->arrive(bytes);
        queue.drain();
    }
    if (endStreams)
        for (auto& stream : connection->streams) {
            stream->finish();
            queue.drain();
        }
    group->close(std::nullopt);
    queue.drain();
    return handed;
}

std::string preface(TransportChannel channel) {
    const auto bytes = makeStreamPreface(channel);
    return std::string(bytes.begin(), bytes.end());
}

std::string framed(const std::vector<Payload>& payloads) {
    std::string out;
    for (const auto& payload : payloads) {
        auto frame = makeLengthPrefixedFrameString(std::span<const uint8_t>(payload));
        require(frame.has_value());
        out += *frame;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto folders = fuzzing::usePrivateFolders("quic-streams");  // the log's lines go here
    (void)folders;
    if (size == 0) return 0;
    const bool admitted = data[0] & 1, endStreams = data[0] & 2;
    std::vector<std::pair<size_t, std::string>> pieces;
    for (size_t at = 1; at < size;) {
        const uint8_t head = data[at++];
        const size_t length = std::min<size_t>(size - at, size_t(head >> 3) * 97 + 1);
        pieces.emplace_back(size_t(head & 7) % 5, std::string(reinterpret_cast<const char*>(data + at), length));
        at += length;
    }

    const HandedOn handed = readConnection(pieces, admitted, endStreams);
    require(!handed.afterClose);
    for (const auto& message : handed.control) require(isControlPayload(message));
    for (const auto& frame : handed.audio) require(admitted && !frame.empty() && frame[0] == 1);

    // Framed again: the control messages on a control stream, the audio frames on an audio stream.
    std::vector<std::pair<size_t, std::string>> again{{0, preface(TransportChannel::control) + framed(handed.control)}};
    if (!handed.audio.empty()) again.emplace_back(1, preface(TransportChannel::audio) + framed(handed.audio));
    const HandedOn reread = readConnection(again, admitted, false);
    require(reread.control == handed.control && reread.audio == handed.audio);
    return 0;
}
