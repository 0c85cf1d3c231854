/*
 * Records what the default output plays from its PulseAudio monitor and hands it on as float
 * samples. No thread is spent on the PulseAudio main loop: a timer on a serial queue runs tick(),
 * which handles pending events, opens the stream once the context is ready and drains what was
 * recorded. start() makes a fresh Loop for each recording, and stop() flags it and queues its
 * close() behind the work already there.
 */
#include "platform/linux/PulseMonitorAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "foundation/Executor.h"

namespace velkora {

namespace {

constexpr Duration kPollInterval = std::chrono::milliseconds(10);
constexpr Duration kConnectLimit = std::chrono::seconds(5);

double nowSeconds() { return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count(); }

}  // namespace

struct PulseMonitorAudioCapture::Loop : std::enable_shared_from_this<Loop> {
    std::weak_ptr<SerialQueue> queue;
    std::function<void(CapturedAudio)> onAudio;
    std::function<void(Error)> onFailure;
    int sampleRate = 48000;
    int channelCount = 2;
    pa_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Timer timer;
    Instant startedAt;
    // Atomic because stop() sets it from the caller's thread, while `failed` is set by the loop's
    // own steps.
    std::atomic<bool> stopped{false};
    bool failed = false;

    ~Loop() { close(); }

    void open() {
        mainloop = pa_mainloop_new();
        context = pa_context_new(pa_mainloop_get_api(mainloop), "Velkora");
        // NOAUTOSPAWN makes the connection fail when no sound server runs, instead of launching
        // one.
        if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            fail("cannot reach the sound server");
            return;
        }
        startedAt = ContinuousClock::now();
        schedule();
    }

    void schedule() {
        auto q = queue.lock();
        if (!q || stopped || failed) return;
        timer = q->schedule(kPollInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    void tick() {
        if (stopped || failed) return;
        // The 0 means not to block. The call returns how many events it handled, so the loop ends
        // at zero as well as on a negative error.
        while (pa_mainloop_iterate(mainloop, 0, nullptr) > 0) {
        }
        const auto contextState = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(contextState)) return fail("the sound server connection ended");
        // If openStream() fails, close() has already reset `stream`, and `failed` makes the calls
        // further down return at once.
        if (contextState == PA_CONTEXT_READY && !stream) openStream();
        if (stream) {
            const auto streamState = pa_stream_get_state(stream);
            if (!PA_STREAM_IS_GOOD(streamState)) return fail("the sound recording ended");
            if (streamState == PA_STREAM_READY) drain();
        } else if (ContinuousClock::now() - startedAt > kConnectLimit) {
            return fail("the sound server did not answer");
        }
        schedule();
    }

    void openStream() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channelCount)};
        stream = pa_stream_new(context, "Velkora capture", &spec, nullptr);
        if (!stream) return fail("cannot create a sound recording");
        pa_buffer_attr attributes;
        // All bits set is the value by which PulseAudio picks its own default for a field;
        // fragsize alone is then chosen here.
        std::memset(&attributes, 0xff, sizeof attributes);
        // Fragments of 10 ms match the poll interval: at 48000 Hz with two channels that is 480
        // frames of 8 bytes, 3840 bytes.
        attributes.fragsize = uint32_t(pa_usec_to_bytes(10'000, &spec));
        if (pa_stream_connect_record(stream, "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            fail("cannot record the default output's monitor");
    }

    void drain() {
        const size_t frameBytes = size_t(channelCount) * 4;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means the buffer is empty, and then nothing may be dropped. Null data
            // with a size is a hole and falls through to the drop.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            if (data && onAudio && !stopped) {
                CapturedAudio audio;
                audio.sampleRate = sampleRate;
                audio.channelCount = channelCount;
                audio.frameCount = bytes / frameBytes;
                // The time is that of the first frame: 480 frames at 48000 Hz are stamped 0.01 s
                // before now.
                audio.presentationSeconds = nowSeconds() - double(audio.frameCount) / sampleRate;
                const auto* begin = static_cast<const uint8_t*>(data);
                // Copied because the peeked memory is valid just until pa_stream_drop().
                audio.data.assign(begin, begin + audio.frameCount * frameBytes);
                if (audio.frameCount > 0) onAudio(std::move(audio));
            }
            pa_stream_drop(stream);  // a hole (no data) is dropped the same way
        }
    }

    // Reports at most one failure, and none after stop(). The PulseAudio objects are gone when
    // this returns, so callers must not use them afterwards.
    void fail(const char* text) {
        if (failed || stopped) return;
        failed = true;
        close();
        if (onFailure) onFailure(Error{text, 0});
    }

    // Stream, context and main loop go in that order, since each depends on the next. Nulling the
    // pointers lets the destructor call this again.
    void close() {
        if (timer) timer->cancel();
        timer.reset();
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (mainloop) {
            pa_mainloop_free(mainloop);
            mainloop = nullptr;
        }
    }
};

PulseMonitorAudioCapture::PulseMonitorAudioCapture() : queue_(std::make_shared<SerialQueue>("capture.audio")) {}

PulseMonitorAudioCapture::~PulseMonitorAudioCapture() { stop(); }

void PulseMonitorAudioCapture::start(int sampleRate, int channelCount, std::function<void(CapturedAudio)> onAudio,
                                     std::function<void(Error)> onFailure) {
    // The old loop's close is queued before the new loop's open, so the two recordings do not
    // overlap on the queue.
    stop();
    auto loop = std::make_shared<Loop>();
    loop->queue = queue_;
    loop->onAudio = std::move(onAudio);
    loop->onFailure = std::move(onFailure);
    loop->sampleRate = sampleRate;
    loop->channelCount = channelCount;
    loop_ = loop;
    queue_->post([loop] { loop->open(); });
}

void PulseMonitorAudioCapture::stop() {
    // Moving the pointer out leaves loop_ null, so a second stop() does nothing.
    auto loop = std::move(loop_);
    if (!loop) return;
    loop->stopped = true;
    queue_->post([loop] { loop->close(); });
}

}  // namespace velkora
