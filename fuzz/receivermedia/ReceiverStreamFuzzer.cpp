// A sender's bytes as the receiver reads them: over TCP, or over a QUIC control stream and its video
// and audio streams, cut into receives of any size. Whatever the frame pipeline hands on, video samples
// are decoded and audio packets decoded as AAC; nothing may fault, and the pipeline only ever closes the
// group with one of its own three codes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "foundation/Executor.h"
#include "quicreceiver/FakeQuic.h"
#include "receiver/media/ReceiverAudioDecoder.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/VideoDecodeSession.h"
#include "support/FakeMediaByteStream.h"
#include "support/StillScheduler.h"
#include "transport/QUICReceiverGroup.h"

namespace {

using namespace velkora;

using testing::StillScheduler;

struct Sinks {
    std::unique_ptr<VideoDecodeSession> session;
    ReceiverAudioDecoder audio;
    const AACStreamFormat aac{48'000, 2, {0x11, 0x90}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool quic = data[0] & 1;
    const bool admitted = data[0] & 2;
    std::span<const uint8_t> rest(data + 1, size - 1);

    StillScheduler queue;
    Sinks sinks;
    ReceiverFramePipeline::OutputEffects effects;
    effects.audioPayload = [&](std::vector<uint8_t> payload) {
        if (payload.size() > 2) sinks.audio.decode(std::span(payload).subspan(2), sinks.aac);
    };
    effects.presentationFrame = [&](CompressedVideoSampleRef sample, auto, auto) {
        if (!sinks.session || !sinks.session->canAccept(*sample->format)) {
            auto opened = VideoDecodeSession::open(*sample->format);
            sinks.session = opened ? std::move(*opened) : nullptr;
        }
        if (sinks.session) sinks.session->decode(*sample);
    };
    effects.mediaAdmitted = [&](int64_t) { return admitted; };
    auto pipeline = ReceiverFramePipeline::create(queue, effects, std::make_shared<FramePipelineSyncState>(Instant{}));

    auto connection = std::make_shared<testing::FakeConnection>();
    auto group = quic ? std::make_shared<QUICReceiverGroup>(1, connection, std::weak_ptr<QUICReceiverGroupRegistry>(),
                                                            queue, [](auto) {}, [](auto) {})
                      : nullptr;
    auto control = std::make_shared<testing::FakeMediaByteStream>();
    auto video = std::make_shared<testing::FakeMediaByteStream>();
    auto audio = std::make_shared<testing::FakeMediaByteStream>();
    pipeline->reset(1);
    pipeline->start(control, 1, {}, group);
    if (quic) {
        pipeline->acceptMediaStream(video, TransportChannel::video, 1, group);
        pipeline->acceptMediaStream(audio, TransportChannel::audio, 1, group);
    }
    queue.drain();

    // Each piece: one byte picking the stream (low 2 bits) and the receive's length (the rest, scaled).
    size_t at = 0;
    while (at < rest.size()) {
        uint8_t head = rest[at++];
        size_t length = std::min<size_t>(rest.size() - at, size_t(head >> 2) * 37 + 1);
        std::string bytes(reinterpret_cast<const char*>(rest.data() + at), length);
        at += length;
        auto& target = !quic || (head & 3) == 0 ? control : (head & 3) == 1 ? video : audio;
        target->deliver(std::move(bytes), at >= rest.size() && (head & 3) == 3);
        queue.drain();
    }
    if (connection->closeCode && (*connection->closeCode < 0x103 || *connection->closeCode > 0x105)) std::abort();
    return 0;
}
