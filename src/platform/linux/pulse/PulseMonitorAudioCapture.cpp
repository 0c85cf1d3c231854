/*
 * Records sound from the PulseAudio server on one queue, either the default output's monitor or a
 * mix of chosen programs. start() builds a Loop and posts its open(); once the context is ready,
 * the filter decides between a single stream, whose blocks drain() passes on as they arrive, and
 * one stream per playing program, whose samples wait in a buffer until a timer mixes them.
 * setFilter() can switch a running Loop between the two. stop() and a failure both lead to
 * Loop::close(), which releases the PulseAudio objects.
 */
#include "platform/linux/pulse/PulseMonitorAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/Executor.h"
#include "platform/linux/pulse/PulseQueueLoop.h"

namespace velkora {

namespace {

constexpr Duration kMixEvery = std::chrono::milliseconds(10);
constexpr Duration kConnectLimit = std::chrono::seconds(5);
// Single programs' sound is mixed this far behind the clock, so a block that arrives a little late still
// counts; what a program played more than kMixBacklog ahead of the mix is dropped.
constexpr Duration kMixDelay = std::chrono::milliseconds(40);
constexpr Duration kMixBacklog = std::chrono::milliseconds(200);
constexpr Duration kMixGap = std::chrono::milliseconds(200);  // longer stalls are skipped, not made up

double nowSeconds() { return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count(); }

}  // namespace

// One recording, from start() to stop() or failure. Posted work holds it strongly and timers only
// weakly, while the PulseAudio callbacks carry a bare pointer to it, so close() must detach them
// before the object goes.
struct PulseMonitorAudioCapture::Loop : std::enable_shared_from_this<Loop> {
    std::weak_ptr<SerialQueue> queue;
    std::function<void(CapturedAudio)> onAudio;
    std::function<void(Error)> onFailure;
    int sampleRate = 48000;
    int channelCount = 2;
    std::unique_ptr<PulseQueueLoop> events;  // the library's waits, on the capture's queue
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;  // the default output's monitor (everything)
    // Single programs: one monitor stream per playing stream of a chosen process, mixed on the clock.
    struct ProgramStream {
        pa_stream* stream = nullptr;
        int32_t process = 0;
        std::vector<float> pending;  // interleaved samples not mixed yet
    };
    // Without a process set, everything is recorded from the default monitor; a set, even an empty
    // one, selects the mix.
    AudioSourceFilter filter;
    std::map<uint32_t, ProgramStream> programs;  // by the server's playing-stream index
    bool subscribed = false;
    bool connected = false;  // the server answered once
    // Zero point of the mix's clock; mixedFrames counts from here, so the two are reset together.
    Instant mixStart;
    uint64_t mixedFrames = 0;
    Timer mixTimer;      // the mix's clock, only while single programs are recorded
    Timer connectTimer;  // the sound server's time to answer
    // Written by stop() on the caller's thread and read on the queue, hence atomic.
    std::atomic<bool> stopped{false};
    bool failed = false;

    ~Loop() { close(); }

    void open() {
        auto q = queue.lock();
        if (!q) return;
        events = std::make_unique<PulseQueueLoop>(*q);
        context = pa_context_new(events->api(), "Velkora");
        if (!context) return fail("cannot reach the sound server");
        pa_context_set_state_callback(context, [](pa_context*, void* user) { static_cast<Loop*>(user)->contextChanged(); }, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail("cannot reach the sound server");
        // Without this limit, a server that never finishes the connection would leave the
        // recording waiting with no error. The weak reference keeps the timer from holding the
        // Loop alive.
        connectTimer = q->schedule(kConnectLimit, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->stopped || self->failed) return;
            if (pa_context_get_state(self->context) != PA_CONTEXT_READY) self->fail("the sound server did not answer");
        });
    }

    void contextChanged() {
        if (stopped || failed || !context) return;
        const auto state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
            return fail(connected ? "the sound server connection ended" : "cannot reach the sound server");
        if (state != PA_CONTEXT_READY) return;
        connected = true;
        if (connectTimer) connectTimer->cancel();
        if (!subscribed) subscribe();
        if (!filter.processes) {
            if (!stream) openStream();
        } else {
            startMixing();
        }
    }

    // ---- Single programs ----

    void applyFilter(const AudioSourceFilter& next) {
        // Closes what the old filter needed before opening what the new one needs. While the
        // context is not ready, storing the filter is enough, since contextChanged() reads it
        // later.
        filter = next;
        if (!filter.processes) {
            closePrograms();
            if (mixTimer) mixTimer->cancel();
            mixTimer.reset();
            if (context && pa_context_get_state(context) == PA_CONTEXT_READY && !stream) openStream();
            return;
        }
        closeStream();
        // A program that no longer qualifies goes; the listing adds those that do.
        for (auto it = programs.begin(); it != programs.end();) {
            if (filter.processes->count(it->second.process))
                ++it;
            else
                it = closeProgram(it);
        }
        // startMixing() leaves a mix that already runs alone, so its clock is restarted here when
        // one set of programs replaces another.
        mixStart = ContinuousClock::now();
        mixedFrames = 0;
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) {
            listPlaying();
            startMixing();
        }
    }

    // The chosen programs' sound is mixed on the clock, silence included, for as long as they are chosen.
    void startMixing() {
        if (mixTimer || stopped || failed) return;
        mixStart = ContinuousClock::now();
        mixedFrames = 0;
        scheduleMix();
    }

    // Each pass schedules the next, so the chain ends by itself once the Loop is stopped, has
    // failed or goes back to recording everything.
    void scheduleMix() {
        auto q = queue.lock();
        if (!q || stopped || failed || !filter.processes) return;
        mixTimer = q->schedule(kMixEvery, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->stopped || self->failed || !self->filter.processes) return;
            // Swept first, so that a stream that has ended no longer adds its leftover samples to
            // this pass.
            self->sweepPrograms();
            self->mixPrograms();
            self->scheduleMix();
        });
    }

    void subscribe() {
        subscribed = true;
        pa_context_set_subscribe_callback(context, [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* user) {
            auto* self = static_cast<Loop*>(user);
            // The kind of event and its index are not looked at: a new, changed or removed stream
            // leads to a full listing, which opens just the indexes not in programs yet.
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT && self->filter.processes)
                self->listPlaying();
        }, this);
        if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
        if (filter.processes) listPlaying();
    }

    void listPlaying() {
        pa_operation* op = pa_context_get_sink_input_info_list(context, [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
            auto* self = static_cast<Loop*>(user);
            if (eol || !info || !self->filter.processes) return;
            const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (!pid || !self->filter.processes->count(int32_t(std::atol(pid)))) return;
            if (!self->programs.count(info->index)) self->openProgram(info->index, int32_t(std::atol(pid)));
        }, this);
        if (op) pa_operation_unref(op);
    }

    void openProgram(uint32_t playingIndex, int32_t pid) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channelCount)};
        pa_stream* made = pa_stream_new(context, "Velkora program capture", &spec, nullptr);
        if (!made) return;
        // Has to come before the connect: it narrows the recording to this one playing stream,
        // where the monitor would otherwise carry everything its output plays.
        pa_stream_set_monitor_stream(made, playingIndex);
        pa_stream_set_read_callback(made, [](pa_stream* from, size_t, void* user) { static_cast<Loop*>(user)->readProgram(from); }, this);
        pa_buffer_attr attributes;
        // All bits set means uint32_t(-1) in each field, which asks for the server's default. Only
        // the fragment size is chosen: 10 ms, or 480 frames and 3840 bytes for stereo at 48000 Hz.
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(10'000, &spec));
        // No source named: the server records the monitor of the output that stream plays to.
        if (pa_stream_connect_record(made, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            pa_stream_unref(made);
            return;
        }
        programs[playingIndex] = ProgramStream{made, pid, {}};
    }

    // A program that stopped playing leaves the mix.
    void sweepPrograms() {
        for (auto it = programs.begin(); it != programs.end();) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(it->second.stream)))
                it = closeProgram(it);
            else
                ++it;
        }
    }

    void readProgram(pa_stream* from) {
        auto it = std::find_if(programs.begin(), programs.end(), [from](const auto& entry) { return entry.second.stream == from; });
        if (it == programs.end()) return;
        auto& pending = it->second.pending;
        while (pa_stream_readable_size(from) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means that nothing is left to read. A null pointer with a size is a hole,
            // which is filled with zeros so that later samples keep their place in time; it must
            // be dropped like data before the next peek can move on.
            if (pa_stream_peek(from, &data, &bytes) < 0 || bytes == 0) break;
            const size_t count = bytes / sizeof(float);
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                pending.insert(pending.end(), samples, samples + count);
            } else {
                pending.insert(pending.end(), count, 0.0f);  // a hole is silence
            }
            pa_stream_drop(from);
        }
        // For stereo at 48000 Hz the limit is 9600 frames, or 19200 samples. The oldest samples
        // are the ones erased.
        const size_t limit = size_t(seconds(kMixBacklog) * sampleRate) * size_t(channelCount);
        if (pending.size() > limit) pending.erase(pending.begin(), pending.end() - std::ptrdiff_t(limit));
    }

    // Emits the mix of the chosen programs up to the clock (less the mix delay); silence when none plays.
    void mixPrograms() {
        const Instant now = ContinuousClock::now();
        // Also keeps the difference below from being negative when it is turned into an unsigned
        // count.
        if (now - mixStart < kMixDelay) return;
        // The total comes from the start time, not from counting timer runs, so late runs cause no
        // drift. With 290 ms gone at 48000 Hz, 250 ms or 12000 frames are due; if 11520 are
        // already mixed, this pass makes 480.
        const uint64_t due = uint64_t(seconds(now - mixStart - kMixDelay) * sampleRate);
        if (due <= mixedFrames) return;
        uint64_t frames = due - mixedFrames;
        const uint64_t gap = uint64_t(seconds(kMixGap) * sampleRate);
        if (frames > gap) {  // the loop stalled: skip ahead instead of making up the time
            // For example, being 14400 frames behind at 48000 Hz exceeds the gap of 9600: only
            // 2400 frames (50 ms) are emitted, and the addition further down brings mixedFrames
            // back to due.
            mixedFrames = due - gap / 4;
            frames = gap / 4;
        }
        const size_t samples = size_t(frames) * size_t(channelCount);
        std::vector<float> mix(samples, 0.0f);
        for (auto& [index, program] : programs) {
            // A program with too few samples is silent for the rest of the block; one with more
            // keeps the surplus for the next pass.
            const size_t taken = std::min(samples, program.pending.size());
            for (size_t i = 0; i < taken; ++i) mix[i] += program.pending[i];
            program.pending.erase(program.pending.begin(), program.pending.begin() + std::ptrdiff_t(taken));
        }
        mixedFrames += frames;
        if (!onAudio || stopped) return;
        CapturedAudio audio;
        audio.sampleRate = sampleRate;
        audio.channelCount = channelCount;
        audio.frameCount = frames;
        // The time is that of the block's first frame, taken as one block length before now: 10 ms
        // for 480 frames at 48000 Hz.
        audio.presentationSeconds = nowSeconds() - double(frames) / sampleRate;
        const auto* begin = reinterpret_cast<const uint8_t*>(mix.data());
        audio.data.assign(begin, begin + samples * sizeof(float));
        onAudio(std::move(audio));
    }

    // Detaches the read callback before the entry goes, and returns the entry after it so that
    // callers can erase while iterating.
    std::map<uint32_t, ProgramStream>::iterator closeProgram(std::map<uint32_t, ProgramStream>::iterator it) {
        if (it->second.stream) {
            pa_stream_set_read_callback(it->second.stream, nullptr, nullptr);
            pa_stream_disconnect(it->second.stream);
            pa_stream_unref(it->second.stream);
        }
        return programs.erase(it);
    }

    void closePrograms() {
        for (auto it = programs.begin(); it != programs.end();) it = closeProgram(it);
    }

    void closeStream() {
        if (!stream) return;
        // Cleared first, because the disconnect ends the stream and the state callback would
        // report that as a failure.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // This stream is the whole recording, so an error here fails the Loop, whereas a program's
    // stream that cannot be opened is just passed over.
    void openStream() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channelCount)};
        stream = pa_stream_new(context, "Velkora capture", &spec, nullptr);
        if (!stream) return fail("cannot create a sound recording");
        pa_stream_set_state_callback(stream, [](pa_stream* from, void* user) {
            auto* self = static_cast<Loop*>(user);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(from))) self->fail("the sound recording ended");
        }, this);
        pa_stream_set_read_callback(stream, [](pa_stream*, size_t, void* user) { static_cast<Loop*>(user)->drain(); }, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(10'000, &spec));
        if (pa_stream_connect_record(stream, "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            fail("cannot record the default output's monitor");
    }

    // Passes each block on without mixing or delay. The samples are copied because the peeked
    // memory belongs to the library and is given back by the drop.
    void drain() {
        const size_t frameBytes = size_t(channelCount) * 4;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            if (data && onAudio && !stopped) {
                CapturedAudio audio;
                audio.sampleRate = sampleRate;
                audio.channelCount = channelCount;
                audio.frameCount = bytes / frameBytes;
                audio.presentationSeconds = nowSeconds() - double(audio.frameCount) / sampleRate;
                const auto* begin = static_cast<const uint8_t*>(data);
                audio.data.assign(begin, begin + audio.frameCount * frameBytes);
                if (audio.frameCount > 0) onAudio(std::move(audio));
            }
            pa_stream_drop(stream);  // a hole (no data) is dropped the same way
        }
    }

    // Called from the library's own callbacks too: the objects go once it has returned.
    void fail(const char* text) {
        // The same trouble can arrive through a state callback and a return value; only the first
        // is reported, and none after stop().
        if (failed || stopped) return;
        failed = true;
        if (auto q = queue.lock()) q->post([self = shared_from_this()] { self->close(); });
        else close();
        if (onFailure) onFailure(Error{text, 0});
    }

    // Can run more than once, after a failure, on stop() and from the destructor, so each part is
    // cleared once released. The order matters: the streams belong to the context, and the context
    // waits through events, which therefore goes last.
    void close() {
        for (Timer* timer : {&mixTimer, &connectTimer}) {
            if (*timer) (*timer)->cancel();
            timer->reset();
        }
        closeStream();
        closePrograms();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        events.reset();
    }
};

PulseMonitorAudioCapture::PulseMonitorAudioCapture() : queue_(std::make_shared<SerialQueue>("capture.audio")) {}

PulseMonitorAudioCapture::~PulseMonitorAudioCapture() { stop(); }

// Each start gets a Loop of its own, so work left over from an earlier one cannot touch its state.
// The old Loop's close() is posted before the new one's open().
void PulseMonitorAudioCapture::start(int sampleRate, int channelCount, std::function<void(CapturedAudio)> onAudio,
                                     std::function<void(Error)> onFailure) {
    stop();
    auto loop = std::make_shared<Loop>();
    loop->queue = queue_;
    loop->onAudio = std::move(onAudio);
    loop->onFailure = std::move(onFailure);
    loop->sampleRate = sampleRate;
    loop->channelCount = channelCount;
    loop->filter = filter_;
    loop_ = loop;
    queue_->post([loop] { loop->open(); });
}

// With no recording, done runs at once on the caller's thread; otherwise it runs on the queue
// after the switch, or with an error when the recording is over.
void PulseMonitorAudioCapture::setFilter(const AudioSourceFilter& filter, std::function<void(std::optional<Error>)> done) {
    filter_ = filter;
    auto loop = loop_;
    if (!loop) return done(std::nullopt);  // the next start begins with it
    queue_->post([loop, filter, done = std::move(done)] {
        if (loop->stopped || loop->failed) return done(Error{"the sound recording has ended", 0});
        loop->applyFilter(filter);
        done(std::nullopt);
    });
}

void PulseMonitorAudioCapture::stop() {
    auto loop = std::move(loop_);
    if (!loop) return;
    // Set before the close is posted, so that blocks handled in the meantime are no longer
    // delivered.
    loop->stopped = true;
    queue_->post([loop] { loop->close(); });
}

}  // namespace velkora
