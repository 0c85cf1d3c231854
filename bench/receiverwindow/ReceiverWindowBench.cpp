// The receiver's video window on a private Xvfb (1440 x 875): 600 frames of 1920x1080@60 H.264 from the
// sender's encoder, fed as framed bytes into the frame pipeline, through the presenter and the decoding
// display layer into the window, which scales each picture into its 1008 x 567 content and draws the
// sender's pointer over it. Measured from the last byte of a frame handed over to the paint that shows its
// picture. Paced at 60 fps: p50 and p99, pictures painted and frames lost (never painted, because a newer
// picture replaced them first); beside it, in the same run, the same paced stream into a bare picture sink
// (the decode path alone), the window fed at full speed (pictures decoded per second), and
// `ffmpeg -i clip.h264 -f null -` on the same bytes. Targets: p99 < 16.7 ms, none lost, decode >= 0.9x ffmpeg.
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
#include "foundation/Executor.h"
#include "receiver/media/DecodingDisplayLayer.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "sender/VideoEncoder.h"
#include "support/MemoryDefaults.h"
#include "support/TestXServer.h"
#include "transport/LengthPrefixedFrame.h"
#include "views/QtMainScheduler.h"
#include "views/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QApplication>
#include <QBuffer>
#include <QImage>

namespace velkora {
namespace {

using SteadyClock = std::chrono::steady_clock;
using bench::FeedStream;
using bench::percentile;
constexpr int kWidth = 1920, kHeight = 1080, kRate = 60, kFrames = 600;

// Counts the pictures the decoder hands on (and when), then passes them to `next` (none: dropped).
class CountingSink final : public VideoPictureSink {
public:
    explicit CountingSink(std::shared_ptr<VideoPictureSink> next) : next_(std::move(next)) {}
    void showPicture(DecodedPictureRef picture) override {
        const auto at = SteadyClock::now();
        if (next_) next_->showPicture(std::move(picture));
        std::lock_guard guard(mutex_);
        arrived_.push_back(at);
        handOnMs_ += std::chrono::duration<double, std::milli>(SteadyClock::now() - at).count();
    }
    // The mean time `next` took to take a picture (in the window: its conversion to RGB).
    double meanHandOnMs() {
        std::lock_guard guard(mutex_);
        return arrived_.empty() ? 0 : handOnMs_ / double(arrived_.size());
    }
    void removePicture() override {
        if (next_) next_->removePicture();
    }
    // Pictures handed on so far.
    size_t count() {
        std::lock_guard guard(mutex_);
        return arrived_.size();
    }
    std::vector<SteadyClock::time_point> arrivals() {
        std::lock_guard guard(mutex_);
        return arrived_;
    }

private:
    std::shared_ptr<VideoPictureSink> next_;
    std::mutex mutex_;
    std::vector<SteadyClock::time_point> arrived_;
    double handOnMs_ = 0;
};

// Feeds the payloads to a pipeline that ends in `sink` (paced at `interval`, or at once when zero) while
// `spin` runs on this thread; answers when each frame's last byte was handed over.
std::vector<SteadyClock::time_point> feed(const std::vector<std::vector<uint8_t>>& payloads, std::chrono::nanoseconds interval,
                                          const std::shared_ptr<CountingSink>& sink, const std::function<void()>& spin) {
    bench::ReceiverDecodeChain chain(StreamCodec::h264, sink);
    std::vector<SteadyClock::time_point> handed;
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        const auto start = SteadyClock::now();
        for (size_t i = 0; i < payloads.size(); ++i) {
            if (interval.count()) std::this_thread::sleep_until(start + interval * i);
            handed.push_back(chain.feedFrame(payloads[i]));
        }
        fed = true;
    });
    const auto limit = SteadyClock::now() + std::chrono::seconds(120);
    while ((!fed || sink->count() < payloads.size()) && SteadyClock::now() < limit) spin();
    // A little longer for the last paint.
    for (int i = 0; i < 20; ++i) spin();
    feeder.join();
    chain.settle();
    return handed;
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
    auto payloads = bench::encodePayloads(StreamCodec::h264, kWidth, kHeight, kRate, 18'000'000, kFrames, annexB);
    if (payloads.size() != size_t(kFrames)) {
        std::printf("the encoder gave %zu of %d frames\n", payloads.size(), kFrames);
        return 1;
    }
    auto folder = std::filesystem::temp_directory_path() / ("velkora-bench-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto clip = folder / "clip.h264";
    std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));

    auto spin = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); };
    const auto paced = std::chrono::nanoseconds(1'000'000'000 / kRate);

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

    auto windowSink = std::make_shared<CountingSink>(window.pictureSink());
    // Each paint shows the newest picture handed on before it.
    std::vector<std::pair<size_t, SteadyClock::time_point>> paints;
    window.view()->onPainted = [&] { paints.emplace_back(windowSink->count(), SteadyClock::now()); };
    const double loadBefore = loadAverage();
    auto handed = feed(payloads, paced, windowSink, spin);
    window.view()->onPainted = nullptr;
    std::vector<double> latencies;
    size_t lastShown = 0;
    for (const auto& [count, at] : paints) {
        if (count == 0 || count == lastShown || count > handed.size()) continue;
        lastShown = count;
        latencies.push_back(std::chrono::duration<double, std::milli>(at - handed[count - 1]).count());
    }
    const size_t painted = latencies.size();

    // The decode path alone, paced the same.
    auto bare = std::make_shared<CountingSink>(nullptr);
    auto bareHanded = feed(payloads, paced, bare, spin);
    std::vector<double> bareLatencies;
    auto arrivals = bare->arrivals();
    for (size_t i = 0; i < arrivals.size() && i < bareHanded.size(); ++i)
        bareLatencies.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - bareHanded[i]).count());

    // The window at full speed: pictures decoded and handed to it per second.
    auto fullSink = std::make_shared<CountingSink>(window.pictureSink());
    const auto fullStart = SteadyClock::now();
    feed(payloads, std::chrono::nanoseconds(0), fullSink, spin);
    auto fullArrivals = fullSink->arrivals();
    const double fullSeconds =
        std::chrono::duration<double>((fullArrivals.empty() ? SteadyClock::now() : fullArrivals.back()) - fullStart).count();
    const double ours = double(fullArrivals.size()) / fullSeconds;
    auto ffmpeg = bench::ffmpegSeconds(clip.string());
    const double loadAfter = loadAverage();

    std::printf("1920x1080@60 H.264, %d frames, window content %dx%d, pointer drawn\n", kFrames,
                window.view() ? window.view()->width() : 0, window.view() ? window.view()->height() : 0);
    std::printf("  window, paced: p50 %.2f ms, p99 %.2f ms (target < 16.7), painted %zu, lost %zu (target 0)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), painted, size_t(kFrames) - painted);
    std::printf("  the window took each picture in %.2f ms on average (paced), %.2f ms (full speed)\n",
                windowSink->meanHandOnMs(), fullSink->meanHandOnMs());
    std::printf("  bare sink, paced: p50 %.2f ms, p99 %.2f ms, shown %zu\n", percentile(bareLatencies, 0.5),
                percentile(bareLatencies, 0.99), arrivals.size());
    if (ffmpeg)
        std::printf("  full speed into the window: %.1f fps decoded; ffmpeg %.1f fps (its start-up included); ratio %.2f "
                    "(target >= 0.9)\n",
                    ours, double(kFrames) / *ffmpeg, ours / (double(kFrames) / *ffmpeg));
    else
        std::printf("  full speed into the window: %.1f fps decoded; ffmpeg did not run\n", ours);
    std::printf("  load average: %.2f before, %.2f after\n", loadBefore, loadAfter);
    window.closeVideoWindow();
    std::filesystem::remove_all(folder);
    return 0;
}
