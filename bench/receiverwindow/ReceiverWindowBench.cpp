// The receiver's video window on a private Xvfb (1440 x 875): 600 frames of 1920x1080@60 H.264 from the
// sender's encoder, each carrying its index in a mark along its top edge, fed as framed bytes into the
// frame pipeline, through the presenter and the decoding display layer into the window, which shows each
// picture in its 1008 x 567 content and draws the sender's pointer over it. Measured from the last byte of
// a frame handed over to the first paint that shows its picture (the mark read from the painted picture).
// Paced at 60 fps: p50 and p99, pictures painted and frames lost (never painted: not handed on by the
// display layer, or replaced in the window before a paint); beside it, in the same run, the same paced
// stream into a bare picture sink (the decode path alone), the window fed at full speed (frames decoded
// per second, from the first byte to the last frame decoded), and `ffmpeg -i clip.h264 -f null -` on the
// same bytes (and, for reading the figure, ffmpeg without frame threads as the receiver decodes).
// Targets: p99 < 16.7 ms, none lost, decode >= 0.9x ffmpeg.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ReceiverStreamFeed.h"
#include "TargetLine.h"
#include "foundation/Executor.h"
#include "receiver/media/DecodingDisplayLayer.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "sender/video/VideoEncoder.h"
#include "support/MemoryDefaults.h"
#include "support/TestXServer.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "views/qt/QtMainScheduler.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QApplication>
#include <QBuffer>
#include <QImage>

namespace velkora {
namespace {

using SteadyClock = std::chrono::steady_clock;
using bench::percentile;
constexpr int kWidth = 1920, kHeight = 1080, kRate = 60, kFrames = 600;

// When each frame finished decoding, in order, around the program's decode session.
class DecodeLog {
public:
    void note() {
        std::lock_guard guard(mutex_);
        done_.push_back(SteadyClock::now());
    }
    size_t count() {
        std::lock_guard guard(mutex_);
        return done_.size();
    }
    std::vector<SteadyClock::time_point> times() {
        std::lock_guard guard(mutex_);
        return done_;
    }

private:
    std::mutex mutex_;
    std::vector<SteadyClock::time_point> done_;
};

class LoggedSession final : public VideoDecodeSession {
public:
    LoggedSession(std::unique_ptr<VideoDecodeSession> inner, std::shared_ptr<DecodeLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    bool canAccept(const CompressedVideoFormat& format) const override { return inner_->canAccept(format); }
    Output decode(const CompressedVideoSample& sample) override {
        auto output = inner_->decode(sample);
        log_->note();
        return output;
    }

private:
    std::unique_ptr<VideoDecodeSession> inner_;
    std::shared_ptr<DecodeLog> log_;
};

VideoDecodeSession::Factory loggedFactory(std::shared_ptr<DecodeLog> log) {
    return [log](const CompressedVideoFormat& format) -> Result<std::unique_ptr<VideoDecodeSession>, int32_t> {
        auto made = VideoDecodeSession::open(format);
        if (!made) return unexpected(made.error());
        return std::unique_ptr<VideoDecodeSession>(std::make_unique<LoggedSession>(std::move(*made), log));
    };
}

// Passes the pictures the display layer hands on to `next` (none: dropped), noting which frame each is
// (the frames decoded so far: the layer hands a picture on right after decoding its frame), when it came
// and how long `next` took to take it.
class CountingSink final : public VideoPictureSink {
public:
    CountingSink(std::shared_ptr<VideoPictureSink> next, std::shared_ptr<DecodeLog> log)
        : next_(std::move(next)), log_(std::move(log)) {}
    void showPicture(DecodedPictureRef picture) override {
        const size_t frame = log_->count() - 1;
        const auto at = SteadyClock::now();
        if (next_) next_->showPicture(std::move(picture));
        std::lock_guard guard(mutex_);
        arrived_.emplace_back(frame, at);
        handOnMs_ += std::chrono::duration<double, std::milli>(SteadyClock::now() - at).count();
    }
    void removePicture() override {
        if (next_) next_->removePicture();
    }
    double meanHandOnMs() {
        std::lock_guard guard(mutex_);
        return arrived_.empty() ? 0 : handOnMs_ / double(arrived_.size());
    }
    std::vector<std::pair<size_t, SteadyClock::time_point>> arrivals() {
        std::lock_guard guard(mutex_);
        return arrived_;
    }

private:
    std::shared_ptr<VideoPictureSink> next_;
    std::shared_ptr<DecodeLog> log_;
    std::mutex mutex_;
    std::vector<std::pair<size_t, SteadyClock::time_point>> arrived_;
    double handOnMs_ = 0;
};

struct Run {
    std::vector<SteadyClock::time_point> handed;  // each frame's last byte handed over
    std::vector<SteadyClock::time_point> decoded;  // each frame decoded
    SteadyClock::time_point start;
};

// Feeds the payloads to a pipeline whose layer hands its pictures to `next` through a counting sink
// (paced at `interval`, or at once when zero) while `spin` runs on this thread, until every frame is
// decoded and `settled` (or two minutes pass).
Run feed(const std::vector<std::vector<uint8_t>>& payloads, std::chrono::nanoseconds interval, std::shared_ptr<CountingSink>& sink,
         std::shared_ptr<VideoPictureSink> next, const std::function<void()>& spin, const std::function<bool()>& settled) {
    auto log = std::make_shared<DecodeLog>();
    sink = std::make_shared<CountingSink>(std::move(next), log);
    bench::ReceiverDecodeChain chain(StreamCodec::h264, sink, loggedFactory(log));
    Run run;
    std::atomic<bool> fed{false};
    run.start = SteadyClock::now();
    std::thread feeder([&] {
        for (size_t i = 0; i < payloads.size(); ++i) {
            if (interval.count()) std::this_thread::sleep_until(run.start + interval * i);
            run.handed.push_back(chain.feedFrame(payloads[i]));
        }
        fed = true;
    });
    const auto limit = SteadyClock::now() + std::chrono::seconds(120);
    while ((!fed || log->count() < payloads.size() || !settled()) && SteadyClock::now() < limit) spin();
    feeder.join();
    chain.settle();
    run.decoded = log->times();
    return run;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace
}  // namespace velkora

int main() {
    using namespace velkora;
    using bench::percentile;
    auto server = testing::TestXServer::xvfb(1440, 875);
    if (server.display().empty()) {
        std::printf("Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkora-bench-bus", 1);
    int argc = 1;
    char name[] = "bench_receiver_window";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    std::vector<uint8_t> annexB;
    auto payloads = bench::encodePayloads(StreamCodec::h264, kWidth, kHeight, kRate, 18'000'000, kFrames, annexB, true);
    if (payloads.size() != size_t(kFrames)) {
        std::printf("the encoder gave %zu of %d frames\n", payloads.size(), kFrames);
        return 1;
    }
    auto folder = std::filesystem::temp_directory_path() / ("velkora-bench-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto clip = folder / "clip.h264";
    std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));

    auto spin = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); };
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / kRate);

    // The window, windowed, with the sender's pointer over the picture.
    testing::MemoryDefaults defaults;
    defaults.setBool("receiverFullscreen", false);
    QtMainScheduler main(&application);
    ReceiverVideoWindow window(main, defaults);
    window.setVideoSize(kWidth, kHeight);
    window.setStreamActivity(true);
    QImage sprite(32, 32, QImage::Format_ARGB32);
    sprite.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    sprite.save(&buffer, "PNG");
    ReceiverCursorImage cursor;
    cursor.png.assign(png.begin(), png.end());
    cursor.anchorX = cursor.anchorY = 0.5;
    cursor.normalizedWidth = 32.0 / kWidth;
    cursor.normalizedHeight = 32.0 / kHeight;
    window.setCursorImage(cursor);
    window.setCursor(0.25, 0.5, true);
    for (int i = 0; i < 200; ++i) spin();

    // Each paint shows the view's picture, whose frame its index mark tells.
    std::vector<std::pair<int, SteadyClock::time_point>> paints;
    auto* view = window.view();
    view->onPainted = [&] {
        const DecodedPictureRef& picture = view->picture();
        if (!picture) return;
        const int frame = bench::readIndexMark(*picture);
        if (paints.empty() || paints.back().first != frame) paints.emplace_back(frame, SteadyClock::now());
    };
    auto lastPainted = [&] { return !paints.empty() && paints.back().first == kFrames - 1; };
    const double loadBefore = loadAverage();
    std::shared_ptr<CountingSink> windowSink;
    auto paced = feed(payloads, interval, windowSink, window.pictureSink(), spin, lastPainted);
    view->onPainted = nullptr;
    // Arrival to the first paint of each frame's picture; a frame never painted is lost.
    // The same after the stream's first second, when the decoder has started.
    std::vector<double> latencies, laterLatencies;
    std::vector<bool> seen(kFrames, false);
    for (const auto& [frame, at] : paints) {
        if (frame < 0 || frame >= kFrames || seen[size_t(frame)] || size_t(frame) >= paced.handed.size()) continue;
        seen[size_t(frame)] = true;
        latencies.push_back(std::chrono::duration<double, std::milli>(at - paced.handed[size_t(frame)]).count());
        if (frame >= kRate) laterLatencies.push_back(latencies.back());
    }
    const size_t painted = latencies.size();
    // Pictures the display layer did not hand on (two newer frames already waited) are lost before the
    // window; the rest were replaced in the window before a paint showed them.
    const size_t handedOn = windowSink->arrivals().size();
    const double handOnPaced = windowSink->meanHandOnMs();
    std::vector<double> decodeLatencies;
    for (size_t i = 0; i < paced.decoded.size() && i < paced.handed.size(); ++i)
        decodeLatencies.push_back(std::chrono::duration<double, std::milli>(paced.decoded[i] - paced.handed[i]).count());

    // The decode path alone, paced the same: arrival to the picture reaching a bare sink.
    std::shared_ptr<CountingSink> bare;
    auto bareRun = feed(payloads, interval, bare, nullptr, spin, [] { return true; });
    std::vector<double> bareLatencies;
    for (const auto& [frame, at] : bare->arrivals())
        if (frame < bareRun.handed.size())
            bareLatencies.push_back(std::chrono::duration<double, std::milli>(at - bareRun.handed[frame]).count());

    // Full speed into the window: every frame handed over at once; frames decoded per second, from the
    // first byte to the last frame decoded.
    std::shared_ptr<CountingSink> fullSink;
    auto full = feed(payloads, std::chrono::nanoseconds(0), fullSink, window.pictureSink(), spin, [] { return true; });
    const double fullSeconds =
        std::chrono::duration<double>((full.decoded.empty() ? SteadyClock::now() : full.decoded.back()) - full.start).count();
    const double ours = double(full.decoded.size()) / fullSeconds;
    auto ffmpeg = bench::ffmpegSeconds(clip.string());
    auto ffmpegLowDelay = bench::ffmpegSeconds(clip.string(), {"-flags", "low_delay"});
    const double loadAfter = loadAverage();

    std::printf("1920x1080@60 H.264, %d frames, window content %dx%d, pointer drawn\n", kFrames, view->width(), view->height());
    std::printf("  window, paced: arrival to painted p50 %.2f ms, p99 %.2f ms (target < 16.7); painted %zu, lost %zu "
                "(target 0): %zu not handed on by the display layer, %zu replaced in the window before a paint\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), painted, size_t(kFrames) - painted,
                size_t(kFrames) - handedOn, handedOn - painted);
    std::printf("  after the first second (frames %d to %d): p50 %.2f ms, p99 %.2f ms, lost %zu\n", kRate, kFrames - 1,
                percentile(laterLatencies, 0.5), percentile(laterLatencies, 0.99), size_t(kFrames - kRate) - laterLatencies.size());
    const auto slowest = std::max_element(decodeLatencies.begin(), decodeLatencies.end());
    std::printf("  the same run, arrival to decoded: p50 %.2f ms, p99 %.2f ms, longest %.2f ms (frame %zd)\n",
                percentile(decodeLatencies, 0.5), percentile(decodeLatencies, 0.99),
                slowest == decodeLatencies.end() ? 0.0 : *slowest, slowest - decodeLatencies.begin());
    std::printf("  the window took each picture in %.2f ms on average (paced), %.2f ms (full speed)\n", handOnPaced,
                fullSink->meanHandOnMs());
    std::printf("  bare sink, paced: p50 %.2f ms, p99 %.2f ms, shown %zu\n", percentile(bareLatencies, 0.5),
                percentile(bareLatencies, 0.99), bare->arrivals().size());
    if (ffmpeg)
        std::printf("  full speed into the window: %.1f frames decoded/s; `ffmpeg -i clip.h264 -f null -` %.1f fps (its "
                    "start-up included); ratio %.2f (target >= 0.9)\n",
                    ours, double(kFrames) / *ffmpeg, ours / (double(kFrames) / *ffmpeg));
    else
        std::printf("  full speed into the window: %.1f frames decoded/s; ffmpeg did not run\n", ours);
    if (ffmpegLowDelay)
        std::printf("  beside it, ffmpeg without frame threads (-flags low_delay): %.1f fps; ratio %.2f\n",
                    double(kFrames) / *ffmpegLowDelay, ours / (double(kFrames) / *ffmpegLowDelay));
    std::printf("  targets:\n");
    bench::printTarget("arrival to painted p99 ms, paced", percentile(latencies, 0.99), "<", 16.7,
                       percentile(latencies, 0.99) < 16.7);
    bench::printTarget("frames lost, paced", double(size_t(kFrames) - painted), "<=", 0, painted == size_t(kFrames));
    if (ffmpeg)
        bench::printTarget("window decode rate / ffmpeg's", ours / (double(kFrames) / *ffmpeg), ">=", 0.9,
                           ours >= 0.9 * (double(kFrames) / *ffmpeg));
    else
        std::printf("    window decode rate against ffmpeg: ffmpeg did not run\n");
    std::printf("  load average: %.2f before, %.2f after\n", loadBefore, loadAfter);
    window.closeVideoWindow();
    std::filesystem::remove_all(folder);
    return 0;
}
