// A sender's bytes as the receiver reads them: over TCP, or over a QUIC control stream and its video
// and audio streams, cut into receives of any size. Whatever the frame pipeline hands on, video samples
// are decoded and, with their timing prefixes, go through the display path into the statistics (half
// a second apart, so windows close and "stats" messages are built, with sender figures taken
// from the input's first bytes as raw doubles); audio payloads go through the audio path (AAC and PCM,
// on a recording output). Nothing may fault, every number of a "stats" message is finite, and the
// pipeline only ever closes the group with one of its own three codes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "foundation/Executor.h"
#include "transport/quicreceiver/FakeQuic.h"
#include "receiver/media/ReceiverAudioPath.h"
#include "receiver/media/ReceiverDisplayPath.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverStatistics.h"
#include "receiver/media/VideoDecodeSession.h"
#include "support/FakeAudioOutput.h"
#include "support/FakeMediaByteStream.h"
#include "support/FakeVideoDisplayLayer.h"
#include "support/StillScheduler.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace {

using namespace velkora;

using testing::StillScheduler;

struct Sinks {
    explicit Sinks(Scheduler& queue)
        : engine(PCMPlaybackEngine::create(queue, output)),
          audio({[] { return true; }, [] { return std::optional<double>(12.5); }, [] { return 40; }, [] {
                     return std::optional<ReceiverAudioPresenter::VideoLatency>();
                 }},
                output, engine) {}
    std::unique_ptr<VideoDecodeSession> session;
    testing::FakeAudioOutput output;
    std::shared_ptr<PCMPlaybackEngine> engine;
    ReceiverAudioPath audio;
};

// The display path and the statistics behind it, on a clock that moves half a second per frame.
struct Display {
    Display(Scheduler& queue, bool admitted, SenderStreamFigures figures)
        : presenter(ReceiverVideoPresenter::create(queue, std::make_shared<testing::FakeVideoDisplayLayer>(), {})),
          statistics(
              {[] { return 1.7e12; }, [this] { return seconds; }, [] { return std::optional<double>(-2.5e11); },
               [] { return std::pair<std::string, std::string>("USB", "USB"); }, [figures] { return figures; },
               [] { return int64_t(0); }, [this] { return std::optional<double>(seconds - 3); }},
              std::make_shared<ReceiverVideoTelemetry>()) {
        ReceiverDisplayPath::Effects effects;
        effects.frameCounted = [this](size_t bytes, std::optional<double> captureMs, std::optional<double> sendMs) {
            seconds += 0.5;
            auto closed = statistics.noteFrame(bytes, captureMs, sendMs);
            if (!closed || !closed->message) return;
            for (const auto& [key, value] : closed->message->items())
                if (value.is_number_float() && !std::isfinite(value.get<double>())) std::abort();
        };
        path = ReceiverDisplayPath::create(queue, presenter, nullptr, {[admitted] { return admitted; }, [] { return -20; }},
                                           std::move(effects));
    }
    double seconds = 100;
    std::shared_ptr<ReceiverVideoPresenter> presenter;
    ReceiverStatistics statistics;
    std::shared_ptr<ReceiverDisplayPath> path;
};

// The sender figures: raw doubles (any bits, so infinities and NaN too) from the first bytes.
SenderStreamFigures figuresFrom(std::span<const uint8_t>& input) {
    auto take = [&input]() {
        double value = 0;
        if (input.size() >= sizeof value) {
            std::memcpy(&value, input.data(), sizeof value);
            input = input.subspan(sizeof value);
        }
        return value;
    };
    SenderStreamFigures figures;
    figures.rttMs = take();
    figures.inputP50 = take();
    figures.inputP95 = take();
    return figures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool quic = data[0] & 1;
    const bool admitted = data[0] & 2;
    std::span<const uint8_t> rest(data + 1, size - 1);
    const bool figures = data[0] & 4;

    StillScheduler queue;
    Sinks sinks(queue);
    Display display(queue, admitted, figures ? figuresFrom(rest) : SenderStreamFigures{});
    ReceiverFramePipeline::OutputEffects effects;
    effects.audioPayload = [&](std::vector<uint8_t> payload) { sinks.audio.handleAudioPayload(payload); };
    effects.presentationFrame = [&](CompressedVideoSampleRef sample, std::optional<double> captureMs,
                                    std::optional<double> sendMs) {
        display.path->handlePresentationFrame(sample, captureMs, sendMs);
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
    return 0;
}
