#include "platform/linux/pulse/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

namespace velkora {
namespace {

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class PulsePlayer final : public AudioPlayer {
public:
    PulsePlayer(double sampleRate, uint32_t channelCount) : rate_(sampleRate), channels_(channelCount) {}
    ~PulsePlayer() override;

    // Connects to the server and opens the stream; the error text when either fails.
    std::optional<std::string> open(const std::string& applicationName);

    void schedule(std::vector<float> samples, std::optional<double> atHostTime, std::function<void()> completion) override;
    void play() override;
    void stop() override;
    bool isPlaying() const override;

private:
    struct Entry {
        std::vector<float> samples;
        size_t offset = 0;  // samples already written
        std::optional<double> at;
        std::function<void()> completion;
    };
    struct Pending {
        uint64_t endFrame;  // the stream position at which the buffer has been played
        std::function<void()> completion;
    };

    // Library callbacks, on the main loop's thread with its lock held.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWriteRequest(pa_stream* stream, size_t bytes, void* self);

    void fill(size_t bytes);
    std::vector<std::function<void()>> takeFinished();
    // How long until a frame written next is heard; unknown while the server has not reported.
    std::optional<double> secondsUntilHeard() const;

    const double rate_;
    const uint32_t channels_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Under the main loop's lock:
    std::deque<Entry> queue_;
    std::deque<Pending> pending_;
    uint64_t writtenFrames_ = 0;
    size_t owedFrames_ = 0;  // silence written while the queue ran dry, not yet made up
    bool playing_ = false;

    // At most this much late sound is left out; a longer gap is a pause, not lateness.
    size_t maxOwedFrames() const { return size_t(rate_ * 0.5); }
};

std::optional<std::string> PulsePlayer::open(const std::string& applicationName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return "no PulseAudio main loop";
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName.c_str());
    if (!context_) return "no PulseAudio context";
    pa_context_set_state_callback(context_, &PulsePlayer::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::string("PulseAudio connection failed: ") + pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        return "PulseAudio main loop did not start";
    }
    std::optional<std::string> failure;
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            failure = std::string("PulseAudio connection failed: ") + pa_strerror(pa_context_errno(context_));
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    if (!failure) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(std::lround(rate_)), uint8_t(channels_)};
        if (!pa_sample_spec_valid(&spec)) failure = "unusable audio format";
        else stream_ = pa_stream_new(context_, "playback", &spec, nullptr);
        if (!failure && !stream_) failure = std::string("PulseAudio stream failed: ") + pa_strerror(pa_context_errno(context_));
    }
    if (!failure) {
        pa_stream_set_state_callback(stream_, &PulsePlayer::onStreamState, this);
        pa_stream_set_write_callback(stream_, &PulsePlayer::onWriteRequest, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(40'000, pa_stream_get_sample_spec(stream_)));
        // No pre-buffering: the stream never halts on an underrun, so its clock runs on and data written
        // late is placed where it belongs instead of pushing everything after it back.
        attr.prebuf = 0;
        attr.minreq = uint32_t(pa_usec_to_bytes(10'000, pa_stream_get_sample_spec(stream_)));
        attr.fragsize = uint32_t(-1);
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            failure = std::string("PulseAudio stream failed: ") + pa_strerror(pa_context_errno(context_));
    }
    while (!failure) {
        pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) failure = std::string("PulseAudio stream failed: ") + pa_strerror(pa_context_errno(context_));
        else pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
    return failure;
}

PulsePlayer::~PulsePlayer() {
    if (loop_) {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
}

void PulsePlayer::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayer*>(self)->loop_, 0);
}

void PulsePlayer::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayer*>(self)->loop_, 0);
}

void PulsePlayer::onWriteRequest(pa_stream*, size_t bytes, void* self) {
    auto* player = static_cast<PulsePlayer*>(self);
    player->fill(bytes);
    // Completions run outside nothing of ours: their owners only post to their queues.
    for (auto& completion : player->takeFinished()) completion();
}

// From the server's last timing report: what was written ahead of its read position then, plus the sink's
// own latency, less the time gone since (the stream never halts, so its read position moves on in real
// time). Negative once the server has played past what was written (an underrun): the frames written next
// are that much in the past, and the server drops them. The library's interpolated latency is not used: it
// strays 10-20 ms from this now and then, more on a busy machine, and a timed buffer would land that far off.
std::optional<double> PulsePlayer::secondsUntilHeard() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) return std::nullopt;
    const double bytesPerSecond = rate_ * double(channels_) * sizeof(float);
    return double(timing->write_index - timing->read_index) / bytesPerSecond + double(timing->sink_usec) / 1e6 -
           double(pa_timeval_age(&timing->timestamp)) / 1e6;
}

void PulsePlayer::fill(size_t bytes) {
    const size_t frameBytes = sizeof(float) * channels_;
    size_t frames = bytes / frameBytes;
    if (frames == 0) return;
    std::vector<float> chunk;
    chunk.reserve(frames * channels_);
    // Unknown only until the first report and for a moment after a flush, long before a timed buffer is due.
    const double heardBase = monotonicSeconds() + secondsUntilHeard().value_or(0);
    while (chunk.size() < frames * channels_) {
        size_t room = frames * channels_ - chunk.size();
        if (!playing_ || queue_.empty()) {
            // Silence in place of sound that has not come yet: the frames that follow owe that time.
            if (playing_) owedFrames_ = std::min(owedFrames_ + room / channels_, maxOwedFrames());
            chunk.resize(chunk.size() + room, 0.f);
            break;
        }
        Entry& head = queue_.front();
        if (head.at && head.offset == 0) owedFrames_ = 0;  // a timed buffer sets its own place
        if (!head.at && owedFrames_ > 0) {
            // Late sound keeps its place after what came before: the part whose time has passed is left out.
            size_t skip = std::min(owedFrames_, (head.samples.size() - head.offset) / channels_);
            head.offset += skip * channels_;
            owedFrames_ -= skip;
            if (head.offset == head.samples.size()) {
                pending_.push_back({writtenFrames_ + chunk.size() / channels_, std::move(head.completion)});
                queue_.pop_front();
            }
            continue;
        }
        if (head.at && head.offset == 0) {
            double heardAt = heardBase + double(chunk.size() / channels_) / rate_;
            auto gap = int64_t(std::floor((*head.at - heardAt) * rate_));
            if (gap > 0) {
                size_t silent = std::min(room, size_t(gap) * channels_);
                chunk.resize(chunk.size() + silent, 0.f);
                continue;
            }
            if (gap < 0) {
                // Its time has passed (the stream opened late, the thread was held up): it keeps its place
                // like any late sound, and what follows it back to back keeps its own.
                owedFrames_ = std::min(size_t(-gap), maxOwedFrames());
                head.at.reset();
                continue;
            }
        }
        size_t take = std::min(room, head.samples.size() - head.offset);
        chunk.insert(chunk.end(), head.samples.begin() + std::ptrdiff_t(head.offset),
                     head.samples.begin() + std::ptrdiff_t(head.offset + take));
        head.offset += take;
        if (head.offset == head.samples.size()) {
            uint64_t end = writtenFrames_ + chunk.size() / channels_;
            pending_.push_back({end, std::move(head.completion)});
            queue_.pop_front();
        }
    }
    if (pa_stream_write(stream_, chunk.data(), chunk.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) == 0)
        writtenFrames_ += chunk.size() / channels_;
}

std::vector<std::function<void()>> PulsePlayer::takeFinished() {
    std::vector<std::function<void()>> finished;
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream_, &played) < 0) return finished;
    auto playedFrames = uint64_t(double(played) * rate_ / 1e6);
    while (!pending_.empty() && pending_.front().endFrame <= playedFrames) {
        if (pending_.front().completion) finished.push_back(std::move(pending_.front().completion));
        pending_.pop_front();
    }
    return finished;
}

void PulsePlayer::schedule(std::vector<float> samples, std::optional<double> atHostTime, std::function<void()> completion) {
    pa_threaded_mainloop_lock(loop_);
    queue_.push_back({std::move(samples), 0, atHostTime, std::move(completion)});
    pa_threaded_mainloop_unlock(loop_);
}

void PulsePlayer::play() {
    pa_threaded_mainloop_lock(loop_);
    playing_ = true;
    pa_threaded_mainloop_unlock(loop_);
}

void PulsePlayer::stop() {
    pa_threaded_mainloop_lock(loop_);
    playing_ = false;
    owedFrames_ = 0;
    queue_.clear();
    pending_.clear();
    // What was written is dropped; the stream's position moves on as if it had played.
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
}

bool PulsePlayer::isPlaying() const {
    pa_threaded_mainloop_lock(loop_);
    bool playing = playing_;
    pa_threaded_mainloop_unlock(loop_);
    return playing;
}

}  // namespace

Result<std::unique_ptr<AudioPlayer>> PulseAudioOutput::start(double sampleRate, uint32_t channelCount) {
    auto player = std::make_unique<PulsePlayer>(sampleRate, channelCount);
    if (auto failed = player->open(applicationName_)) return failure(*failed);
    return std::unique_ptr<AudioPlayer>(std::move(player));
}

double PulseAudioOutput::hostTimeNow() const { return monotonicSeconds(); }

}  // namespace velkora
