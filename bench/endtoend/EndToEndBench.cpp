// The end-to-end stream: a moving test scene with a frame counter on the sender's X server (Xorg, dummy
// driver), streamed to the receiver's X server (Xvfb) in another network namespace over one veth link, and
// read back off the receiver's screen by a probe that reads the counter about every millisecond.
//   velkora: two `velkora` programs (sender, and receiver role), paired and connected as in the end-to-end
//            tests, Mirror of the sender's screen.
//   ffmpeg:  `ffmpeg -f x11grab` -> libx264 ultrafast/zerolatency at 18 Mbit/s with a 600 kbit VBV (ours'
//            rate and about two frames' buffer) -> MPEG-TS over UDP -> `ffmpeg` decoding into an SDL window on
//            the receiver's screen: the reference for frames and CPU (its receiver keeps a start-up queue
//            that never drains, so it is no latency reference).
//   gstreamer: `ximagesrc` -> videoconvert on three threads -> x264enc ultrafast/zerolatency at 18 Mbit/s
//            with a 33 ms VBV and no forced key frames -> RTP over UDP (unsynchronised) -> avdec_h264 ->
//            videoconvert on three threads -> `ximagesink`: the latency reference.
// The anchors' settings are printed at the start.
// Two scenes: the test scene that moves little, and full motion (the whole picture scrolls on every frame).
// The benchmark and everything it starts (both X servers, both programs) run on three cores.
// Per pipeline: draw-to-presented latency per frame (p50, p99; the frame is on the sender's screen when its
// drawing returns, presented when the probe first reads its counter), frames presented per second, CPU in
// cores and peak resident memory of the sending and the receiving process, and the bit rate on the link.
// For velkora also capture-to-decoded latency per decoded frame (p50, p99): the benchmark build of the
// receiver writes each decoded frame's capture stamp (the sender's wall clock when it handed the captured
// frame to its encoder) and the wall-clock time its picture was decoded; both ends share this machine's clock.
// Capture to decoded is printed by stage too (p50 and p99 each): handed to the encoder -> encoded, encoded ->
// arrived at the receiver, arrived -> decoded; beside them drawn -> captured (the frame on the sender's
// screen -> handed to the encoder), where the capture's grid of grabs falls against the drawing: it is set
// when the stream starts and moves the draw-to-presented figures by up to an interval from run to run.
// velkora runs once over TLS/TCP and once over QUIC, against the same ffmpeg and GStreamer figures; QUIC's
// p99 is held against TLS/TCP's (target: at most 1 ms more).
// Targets, each printed MET or MISSED: 1080p60: at least 59.5 fps presented, p99 under 1.5x p50, p50 no more
// than GStreamer's, sender CPU at most 0.9x ffmpeg's, receiver CPU under 0.3 cores, and with full motion p50
// at most 12 ms; 2160p30: at least 29.5 fps presented, p99 under 2x p50, receiver CPU under 1.5 cores. The
// 1080p60 stream also runs into a receiver window that scales it (a screen whose window area is 1600 x 1000,
// the picture fitted in it), velkora alone: receiver CPU under 0.3 cores. Needs root (network namespaces).
// The still page of text, which replaces another page: the PSNR of the receiver's picture against the
// screen, read every 50 ms from +50 ms to +3 s after the change (targets: 35 dB at +100 ms, exact by +1 s:
// 56 dB, within a grey level), and at +3 s (target: 56 dB) against the same of an independent key frame
// (libx264 veryslow at QP 10), decoded and converted as the window does (target: at least as good); the
// refinement's own is printed beside them; then, while the screen stays unchanged, the sender's CPU
// (target: under 1% of a core), the bytes on the link and the video frames the receiver decoded (target:
// pings only, so none); then, as long again, with a clock in the page's corner ticking once a second: the
// sender's CPU (target: under 1.5% of a core) and the bytes on the link.
// Last, the Wi-Fi case ("Wi-Fi link", WifiLinkCase.h): both programs over a shaped link like home Wi-Fi,
// clean and then at 1 % and 5 % loss, over both transports in Mirror and Window mode: freezes, the shown
// picture's age and typed -> echo.
// Usage: bench_endtoend [seconds at 1080p, default 30] [only the scenarios whose name holds this text]
//        ["velkora": only velkora's pipelines, without the anchors and the targets held against them]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "BenchProgramHomes.h"
#include "EndToEndRig.h"
#include "LoadAverage.h"
#include "ReceiverStreamFeed.h"
#include "TargetLine.h"
#include "TestScene.h"
#include "TextPage.h"
#include "WifiLinkCase.h"
#include "receiver/media/PictureRgbConverter.h"
#include "support/FakeLogind.h"
#include "support/TestXServer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace velkora::testing;
using velkora::DecodedPictureRef, velkora::EncodedSample, velkora::PictureRgbConverter, velkora::PixelBuffer,
    velkora::SenderVideoEncoder, velkora::StreamCodec, velkora::VideoEncoderSession, velkora::VideoPictureSink;
namespace bench = velkora::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";

struct Scenario {
    const char* name;
    int width, height, fps, seconds;
    TestScene::Motion motion = TestScene::Motion::little;
    // The moving scene gives way to a still page of text: how the picture refines and what the stream
    // then costs, instead of the moving figures.
    bool still = false;
    // The receiver's window area, when it is to scale the picture into it; none: the picture's own size.
    std::optional<std::pair<int, int>> receiverWindow = std::nullopt;
};

// A still page of text, and what the stream does once it stops changing.
struct StillFigures {
    // The receiver's picture read every kReadEveryMs after the page replaced the one before, up to
    // kReadUntilMs, against the screen.
    static constexpr int kReadEveryMs = 50, kReadUntilMs = 3000;
    static constexpr size_t kReadings = kReadUntilMs / kReadEveryMs;
    static constexpr int readAtMs(size_t i) { return int(i + 1) * kReadEveryMs; }
    double readPsnr[kReadings] = {};
    double psnrAt(int ms) const { return ms % kReadEveryMs || ms < kReadEveryMs ? NAN : readPsnr[size_t(ms / kReadEveryMs - 1)]; }
    // The first reading at `dB` or more, in ms after the change; NaN when none was.
    double firstAtLeast(double dB) const {
        for (size_t i = 0; i < kReadings; ++i)
            if (readPsnr[i] >= dB) return readAtMs(i);
        return NAN;
    }
    double shownPsnr = NAN;      // the receiver's picture 3 s after the last change, against the screen
    double keyFramePsnr = NAN;   // the encoder's key frame at its best quality, decoded and converted as shown
    double anchorPsnr = NAN;     // the independent key frame's (kStillAnchor), decoded and converted as shown
    double idleSeconds = 0, senderCores = NAN, linkBytesPerSecond = NAN;
    size_t idleFramesDecoded = 0;  // video frames the receiver decoded while the screen stayed unchanged
    // Then a clock in the corner of the page ticks once a second: the sender's CPU and the link meanwhile.
    double clockSeconds = 0, clockSenderCores = NAN, clockLinkBytesPerSecond = NAN;
    std::string note;
};

struct Figures {
    bool ran = false;
    std::string note;
    std::vector<double> latenciesMs;
    std::vector<double> decodedMs;  // capture to decoded, per frame decoded in the probe's window
    // Its stages, per frame: handed to the encoder -> encoded, encoded -> arrived at the receiver (the send
    // queue, the link and the frame's reassembly), arrived -> decoded (the decode queue and the decode).
    static constexpr const char* kStages[] = {"encode", "send+link", "decode"};
    std::vector<double> stageMs[3];
    // Drawn on the sender's screen -> handed to the encoder, per frame decoded in the window. The capture
    // grabs on a grid of intervals whose place against the drawing is set when the stream starts, so this
    // moves the whole latency by up to an interval from one run to the next, whatever the transport. The
    // capture stamps are whole milliseconds: each counts as the middle of its millisecond.
    std::vector<double> drawnToCapturedMs;
    std::vector<double> drawnWallMs;  // when the scene's frames were on the sender's screen, oldest first
    // The gaps between the capture times of frames decoded one after the other: a frame lost anywhere
    // on the way shows as a gap of two intervals or more.
    std::vector<double> capturedGapsMs;
    // The rasters the sender's encoder-overload brake stepped to, in order; each one makes the encoder again
    // at another size (the X11 capture keeps running).
    std::vector<std::string> rasterSteps;
    double windowStartWallMs = 0, windowEndWallMs = 0;
    size_t drawn = 0, presented = 0;
    double seconds = 0, senderCores = 0, receiverCores = 0, senderRssMB = 0, receiverRssMB = 0, mbps = 0;
    std::optional<StillFigures> still;
    static double percentile(const std::vector<double>& values, double p) {
        if (values.empty()) return NAN;
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    double percentile(double p) const { return percentile(latenciesMs, p); }
};

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One line the receiver writes per decoded frame: "<capture> <decoded> <encoded> <arrived>", wall-clock ms.
struct DecodeLine {
    double captured = 0, decoded = 0, encoded = 0, arrived = 0;
};

std::vector<DecodeLine> decodeLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<DecodeLine> lines;
    for (DecodeLine line; in >> line.captured >> line.decoded >> line.encoded >> line.arrived;) lines.push_back(line);
    return lines;
}

// When the scene's frames were on the screen (as many as it remembers), in wall-clock milliseconds, oldest first.
std::vector<double> drawnWallTimes(const TestScene& scene) {
    using Ms = std::chrono::duration<double, std::milli>;
    const double steadyToWall = wallMs() - Ms(std::chrono::steady_clock::now().time_since_epoch()).count();
    const uint32_t last = scene.counter();
    std::vector<double> times;
    for (uint32_t n = last > 4095 ? last - 4095 : 1; n <= last; ++n)
        if (auto at = scene.drawnAt(n)) times.push_back(Ms(at->time_since_epoch()).count() + steadyToWall);
    return times;
}

// Capture-to-decoded of the frames decoded in the window, the stages it is made of, the time from each
// frame's drawing to its capture (with `out.drawnWallMs`), and the gaps between their capture times.
void readDecodeTimes(const std::filesystem::path& file, Figures& out) {
    std::vector<double> captured;
    for (const auto& line : decodeLines(file)) {
        if (line.decoded < out.windowStartWallMs || line.decoded > out.windowEndWallMs) continue;
        out.decodedMs.push_back(line.decoded - line.captured);
        out.stageMs[0].push_back(line.encoded - line.captured);
        out.stageMs[1].push_back(line.arrived - line.encoded);
        out.stageMs[2].push_back(line.decoded - line.arrived);
        captured.push_back(line.captured);
        const double grabbed = line.captured + 0.5;
        auto drawn = std::upper_bound(out.drawnWallMs.begin(), out.drawnWallMs.end(), line.captured + 1);
        if (drawn != out.drawnWallMs.begin()) out.drawnToCapturedMs.push_back(std::max(0.0, grabbed - *std::prev(drawn)));
    }
    std::sort(captured.begin(), captured.end());
    for (size_t i = 1; i < captured.size(); ++i) out.capturedGapsMs.push_back(captured[i] - captured[i - 1]);
}

// The rasters the sender's log says its encoder-overload brake chose, in order.
std::vector<std::string> rasterSteps(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> steps;
    const std::string marker = "adaptive: the encoder ";
    for (std::string line; std::getline(in, line);) {
        if (line.find(marker) == std::string::npos) continue;
        if (auto at = line.rfind("raster "); at != std::string::npos) steps.push_back(line.substr(at + 7));
    }
    return steps;
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a process, in MB.
double peakRssMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Bytes the sender's end of the link has sent so far.
double linkBytes(const NetworkPair& net) {
    std::string command = "ip -n " + net.sender + " -s -j link show | grep -o '\"tx\":{\"bytes\":[0-9]*' | grep -o '[0-9]*$' | sort -n | tail -1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char buffer[64] = {};
    fgets(buffer, sizeof buffer, pipe);
    pclose(pipe);
    return std::atof(buffer);
}

// Whether a socket in network namespace `netns` is bound to UDP `port`.
bool udpPortBound(const std::string& netns, const std::string& port) {
    const std::string command = "ip netns exec " + netns + " ss -Hlun 'sport = :" + port + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[256] = {};
    const bool bound = fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    return bound;
}

// The probe: reads the counter off `picture` on the receiver's screen until `seconds` have passed.
void probe(xcb_connection_t* c, uint32_t root, const Rect& picture, const TestScene& scene, int seconds, Figures& out) {
    uint32_t last = 0;
    const uint32_t firstDrawn = scene.counter();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
        auto now = Clock::now();
        if (auto value = row ? TestScene::readCounter(*row) : std::nullopt; value && *value > last && *value < last + 10000) {
            if (*value > firstDrawn) {
                if (auto drawn = scene.drawnAt(*value)) {
                    out.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - *drawn).count());
                    ++out.presented;
                }
            }
            last = *value;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(800));
    }
    out.drawn = scene.counter() - firstDrawn;
    out.seconds = seconds;
}

// The viewable window named `name`, once it shows the scene.
std::optional<Rect> waitForScene(xcb_connection_t* c, const std::string& name, int width, int height) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int i = 0; i < 600; ++i) {
        if (auto window = findWindow(c, name)) {
            Rect picture = fitted(videoArea(*window), width, height);
            auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
            if (row && TestScene::readCounter(*row).value_or(0) > 0) return picture;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

struct Measured {
    pid_t senderPid, receiverPid;
};

// Runs the measurement once both ends run: warm-up, then the probe, CPU and link counters.
void measure(const Scenario& s, const NetworkPair& net, xcb_connection_t* receiverScreen, const std::string& windowName,
             const TestScene& scene, Measured pids, Figures& out) {
    auto picture = waitForScene(receiverScreen, windowName, s.width, s.height);
    if (!picture) {
        out.note = "the scene never appeared on the receiver's screen";
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double sender0 = cpuSeconds(pids.senderPid), receiver0 = cpuSeconds(pids.receiverPid), bytes0 = linkBytes(net);
    const auto start = Clock::now();
    out.windowStartWallMs = wallMs();
    probe(receiverScreen, xcb_setup_roots_iterator(xcb_get_setup(receiverScreen)).data->root, *picture, scene, s.seconds, out);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.windowEndWallMs = wallMs();
    out.senderCores = (cpuSeconds(pids.senderPid) - sender0) / wall;
    out.receiverCores = (cpuSeconds(pids.receiverPid) - receiver0) / wall;
    out.mbps = (linkBytes(net) - bytes0) * 8 / wall / 1e6;
    out.senderRssMB = peakRssMB(pids.senderPid);
    out.receiverRssMB = peakRssMB(pids.receiverPid);
    out.ran = true;
}

// Takes the one picture the receiver's decode chain hands on.
class PictureCatch final : public VideoPictureSink {
public:
    void showPicture(DecodedPictureRef picture) override {
        std::lock_guard guard(lock_);
        if (picture_) return;
        picture_ = std::move(picture);
        arrived_.notify_all();
    }
    void removePicture() override {}
    DecodedPictureRef wait() {
        std::unique_lock guard(lock_);
        arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return picture_ != nullptr; });
        return picture_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    DecodedPictureRef picture_;
};

double decodedPsnr(const Image& screen, StreamCodec codec, const std::vector<uint8_t>& annexB);

// The PSNR against `screen` of what the sender's encoder makes of it as a key frame at its best quality
// (the still screen's refinement), decoded by the receiver's decode chain and converted as its window
// converts pictures; NaN when a step failed.
double keyFramePsnr(const Image& screen, StreamCodec codec) {
    uint8_t* pixels = nullptr;
    auto picture = PixelBuffer::allocate(screen.width, screen.height, &pixels);
    for (size_t i = 0; i < size_t(screen.width) * size_t(screen.height); ++i) {
        pixels[i * 4] = screen.rgb[i * 3 + 2];
        pixels[i * 4 + 1] = screen.rgb[i * 3 + 1];
        pixels[i * 4 + 2] = screen.rgb[i * 3];
        pixels[i * 4 + 3] = 255;
    }
    auto [status, session] = VideoEncoderSession::create({screen.width, screen.height, 60, 20'000'000, codec, false});
    if (!session) return NAN;
    // Shared with the encoder's answers, which may still come after a wait that gave up.
    struct Answers {
        std::mutex lock;
        std::condition_variable answered;
        std::vector<std::optional<EncodedSample>> samples;
    };
    auto answers = std::make_shared<Answers>();
    auto collect = [answers](int32_t, std::optional<EncodedSample> sample) {
        std::lock_guard guard(answers->lock);
        answers->samples.push_back(std::move(sample));
        answers->answered.notify_all();
    };
    // As on a still screen: the stream's own key frame, then its refinement.
    if (session->encodeFrame(picture, 1, true, collect) != 0 || session->refineFrame(picture, 2, collect) != 0) return NAN;
    std::vector<std::optional<EncodedSample>> samples;
    {
        std::unique_lock guard(answers->lock);
        answers->answered.wait_for(guard, std::chrono::seconds(20), [&] { return answers->samples.size() == 2; });
        samples = std::move(answers->samples);
    }
    session->invalidate();
    if (samples.size() != 2 || !samples[1]) return NAN;
    auto bytes = SenderVideoEncoder::annexB(*samples[1], codec);
    return bytes ? decodedPsnr(screen, codec, *bytes) : NAN;
}

// The independent key frame the refinement is held against: libx264 at its best compression at a constant
// quantiser that keeps text within about a grey level, from a picture libswscale converts.
const char* const kStillAnchor =
    "libx264 veryslow, constant QP 10, High profile, no B frames, 4:2:0 by libswscale (BT.601, studio range)";

// Annex-B `bytes` with every NAL unit behind a four-byte start code, as the stream carries them (libx264
// writes three-byte ones within an access unit).
std::vector<uint8_t> withLongStartCodes(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out;
    auto startCodeAt = [&](size_t i) { return i + 2 < size && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1; };
    size_t i = 0;
    while (i < size && !startCodeAt(i)) ++i;
    while (i < size) {
        const size_t begin = i + 3;
        size_t next = begin;
        while (next < size && !startCodeAt(next)) ++next;
        size_t end = next;
        while (end > begin && bytes[end - 1] == 0) --end;  // the zero of a four-byte start code that follows
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), bytes + begin, bytes + end);
        i = next;
    }
    return out;
}

// The PSNR against `screen` of that key frame, decoded and converted as the receiver's window does.
double anchorKeyFramePsnr(const Image& screen) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* context = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = sws_getContext(screen.width, screen.height, AV_PIX_FMT_RGB24, screen.width, screen.height,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    double value = NAN;
    if (context && frame && packet && scaler) {
        context->width = screen.width;
        context->height = screen.height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, 60};
        // No B frames: a stream that may reorder has its decoder hold the picture back for the frames after it.
        context->max_b_frames = 0;
        context->colorspace = AVCOL_SPC_SMPTE170M;
        context->color_range = AVCOL_RANGE_MPEG;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "veryslow", 0);
        av_dict_set(&options, "profile", "high", 0);
        av_dict_set_int(&options, "qp", 10, 0);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = screen.width;
        frame->height = screen.height;
        const uint8_t* source[4] = {screen.rgb.data(), nullptr, nullptr, nullptr};
        const int sourceStride[4] = {screen.width * 3, 0, 0, 0};
        if (avcodec_open2(context, encoder, &options) >= 0 && av_frame_get_buffer(frame, 0) >= 0 &&
            sws_scale(scaler, source, sourceStride, 0, screen.height, frame->data, frame->linesize) == screen.height) {
            frame->pict_type = AV_PICTURE_TYPE_I;
            // The encoder holds pictures back for its look-ahead: the end of the stream lets the one out.
            if (avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0 &&
                avcodec_receive_packet(context, packet) >= 0)
                value = decodedPsnr(screen, StreamCodec::h264, withLongStartCodes(packet->data, size_t(packet->size)));
        }
        av_dict_free(&options);
    }
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return value;
}

// The PSNR against `screen` of one key frame (Annex-B, with its parameter sets), decoded by the receiver's
// decode chain and converted as its window converts pictures; NaN when a step failed.
double decodedPsnr(const Image& screen, StreamCodec codec, const std::vector<uint8_t>& annexB) {
    const std::string prefix = "{\"cap\":1000,\"snd\":1005}";
    std::vector<uint8_t> payload(prefix.begin(), prefix.end());
    payload.insert(payload.end(), annexB.begin(), annexB.end());
    auto caught = std::make_shared<PictureCatch>();
    bench::ReceiverDecodeChain chain(codec, caught);
    chain.feedFrame(payload);
    auto decoded = caught->wait();
    chain.settle();
    if (!decoded) return NAN;
    std::vector<uint8_t> bgra(size_t(screen.width) * size_t(screen.height) * 4);
    PictureRgbConverter converter;
    if (!converter.convert(*decoded, bgra.data(), screen.width * 4)) return NAN;
    Image shown{screen.width, screen.height, std::vector<uint8_t>(screen.rgb.size())};
    for (size_t i = 0; i < size_t(screen.width) * size_t(screen.height); ++i)
        for (int k = 0; k < 3; ++k) shown.rgb[i * 3 + size_t(k)] = bgra[i * 4 + size_t(2 - k)];
    return psnr(screen, shown);
}

// The video frames the receiver decoded between two wall-clock times, from its "<capture> <decoded>" lines.
size_t framesDecodedBetween(const std::filesystem::path& file, double fromWallMs, double toWallMs) {
    size_t count = 0;
    for (const auto& line : decodeLines(file)) count += line.decoded >= fromWallMs && line.decoded <= toWallMs;
    return count;
}

// The codec the sender streams in (the last "effective codec: <codec>" in its log).
StreamCodec streamedCodec(const ProgramHome& sender) {
    const std::string log = sender.log();
    const auto at = log.rfind("effective codec: ");
    return at != std::string::npos && log.compare(at + 17, 4, "hevc") == 0 ? StreamCodec::hevc : StreamCodec::h264;
}

// Once the moving scene shows: a still page of text goes over it, and once that one is refined another
// page replaces it. The receiver's picture is read every `StillFigures::kReadEveryMs` after that change
// and compared with the screen; 3 s after it, beside the refinement's own key frame of it and an
// independent one. Then, for `s.seconds`, the sender's CPU, the bytes on the link and the video frames
// decoded while nothing changes; then as long again with a clock in the page's corner ticking once a second.
void measureStill(const Scenario& s, const NetworkPair& net, xcb_connection_t* receiverScreen, const std::string& senderDisplay,
                  TestScene& scene, pid_t senderPid, const ProgramHome& sender,
                  const std::filesystem::path& decodeTimes, Figures& out) {
    StillFigures still;
    auto picture = waitForScene(receiverScreen, "Velkora", s.width, s.height);
    if (!picture) return void(out.note = "the scene never appeared on the receiver's screen");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    scene.pause(true);
    TextPage first(senderDisplay, s.width, s.height, 0);
    if (!first.ok()) return void(out.note = "the page of text could not be drawn");
    // The first page is refined a second after it is drawn at the latest, and stands a while after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    TextPage page(senderDisplay, s.width, s.height, 1);
    if (!page.ok()) return void(out.note = "the page of text could not be drawn");
    const auto changed = Clock::now();
    const uint32_t receiverRoot = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen)).data->root;
    std::vector<std::optional<Image>> readings;
    for (size_t i = 0; i < StillFigures::kReadings; ++i) {
        std::this_thread::sleep_until(changed + std::chrono::milliseconds(StillFigures::readAtMs(i)));
        readings.push_back(grab(receiverScreen, receiverRoot, picture->x, picture->y, picture->width, picture->height));
    }
    const auto& shown = readings.back();
    auto* senderScreen = xcb_connect(senderDisplay.c_str(), nullptr);
    auto screen = grab(senderScreen, xcb_setup_roots_iterator(xcb_get_setup(senderScreen)).data->root, 0, 0, s.width, s.height);
    xcb_disconnect(senderScreen);
    if (!shown || !screen) return void(out.note = "a screen could not be read");
    const Image asShown = resample(*screen, shown->width, shown->height);
    for (size_t i = 0; i < readings.size(); ++i) still.readPsnr[i] = readings[i] ? psnr(asShown, *readings[i]) : NAN;
    readings.clear();
    still.shownPsnr = still.readPsnr[StillFigures::kReadings - 1];
    still.keyFramePsnr = keyFramePsnr(asShown, streamedCodec(sender));
    still.anchorPsnr = anchorKeyFramePsnr(asShown);

    const double sender0 = cpuSeconds(senderPid), bytes0 = linkBytes(net), from = wallMs();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
    still.idleSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    still.senderCores = (cpuSeconds(senderPid) - sender0) / still.idleSeconds;
    still.linkBytesPerSecond = (linkBytes(net) - bytes0) / still.idleSeconds;
    // The receiver writes a frame's line once it is decoded: a moment's grace for the last ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    still.idleFramesDecoded = framesDecodedBetween(decodeTimes, from, from + still.idleSeconds * 1000);

    // The clock: a small page of its own in the corner, drawn anew each second.
    const double clockCpu0 = cpuSeconds(senderPid), clockBytes0 = linkBytes(net);
    const auto clockStart = Clock::now();
    std::unique_ptr<TextPage> clock;
    for (int tick = 1; tick <= s.seconds; ++tick) {
        auto next = std::make_unique<TextPage>(senderDisplay, 80, 16, tick);
        clock = std::move(next);
        std::this_thread::sleep_until(clockStart + std::chrono::seconds(tick));
    }
    still.clockSeconds = std::chrono::duration<double>(Clock::now() - clockStart).count();
    still.clockSenderCores = (cpuSeconds(senderPid) - clockCpu0) / still.clockSeconds;
    still.clockLinkBytesPerSecond = (linkBytes(net) - clockBytes0) / still.clockSeconds;
    out.seconds = still.idleSeconds;
    out.still = still;
    out.ran = true;
}

// Over QUIC when `quic`: the sender knows the receiver speaks it, as a first TLS session would have recorded.
Figures runVelkora(const Scenario& s, const std::filesystem::path& folder, bool quic) {
    Figures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(s.width, s.height);
    // The receiver's window shows the picture unscaled when it fits 0.7 of the screen, and fitted into that
    // area otherwise.
    auto receiverX = s.receiverWindow
                         ? TestXServer::xvfb(int(s.receiverWindow->first / 0.7) + 1, int(s.receiverWindow->second / 0.7) + 1)
                         : TestXServer::xvfb(int(s.width / 0.7) + 16, int(s.height / 0.7) + 16);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    FakeLogind logind;
    logind.serve();
    bench::BenchProgramHomes homes(folder, kReceiverID);
    ProgramHome &sender = homes.sender, &receiver = homes.receiver, &driver = homes.driver;
    sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": "mirror")") +
                         (quic ? std::string(R"(, "quicCapability.v1.)") + kReceiverID + R"(": 1)" : "") + "}");
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    if (!paired.ok) return out.note = "pairing failed: " + paired.output, out;
    TestScene scene(senderX.display(), 0, 0, s.width, s.height, s.fps, s.motion);
    const auto decodeTimes = folder / "decode-times.txt";
    auto programs = startConnectedPrograms(
        net, sender, receiver,
        {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"VELKORA_DECODE_TIMES", decodeTimes.string()}});
    if (!programs.failure.empty()) return out.note = programs.failure, out;
    auto& receiverProgram = programs.receiver;
    auto& senderProgram = programs.sender;
    if (!sender.waitForLog(std::string("connectDebug: protocol=") + (quic ? "quic" : "tcp"), std::chrono::seconds(5)))
        return out.note = "the session did not run over the transport asked for", out;
    auto* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    if (s.still)
        measureStill(s, net, screen, senderX.display(), scene, senderProgram->pid(), sender, decodeTimes, out);
    else {
        measure(s, net, screen, "Velkora", scene, {senderProgram->pid(), receiverProgram->pid()}, out);
        out.drawnWallMs = drawnWallTimes(scene);
    }
    xcb_disconnect(screen);
    receiverProgram->signal(SIGTERM);
    senderProgram->signal(SIGTERM);
    receiverProgram->waitForExit(std::chrono::seconds(10));
    senderProgram->waitForExit(std::chrono::seconds(10));
    if (s.still) return out;
    readDecodeTimes(decodeTimes, out);
    out.rasterSteps = rasterSteps(sender.root() / "state" / "Velkora" / "ferrowinkle.log");
    if (out.ran && out.decodedMs.empty()) out.note = "no decode times recorded (not a benchmark build?)";
    return out;
}

// A peer pipeline of two programs, each started in its namespace on its X server: the receiving one first,
// then the sending one, which gets the receiver's address. It shows the scene in a window named `window`.
struct Peer {
    std::function<std::vector<std::string>(const std::string& port)> receiving;
    std::function<std::vector<std::string>(const std::string& display, const std::string& address, const std::string& port)>
        sending;
    std::map<std::string, std::string> receivingEnvironment;
    std::string window;
};

Figures runPeer(const Scenario& s, const Peer& peer) {
    Figures out;
    NetworkPair net;
    if (!net.ok) return out.note = "no network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(s.width, s.height);
    auto receiverX = TestXServer::xvfb(s.width + 16, s.height + 16);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    TestScene scene(senderX.display(), 0, 0, s.width, s.height, s.fps, s.motion);
    const std::string port = "5004";
    auto inNamespace = [](const std::string& name, std::vector<std::string> command) {
        command.insert(command.begin(), {"/usr/bin/ip", "netns", "exec", name});
        return command;
    };
    auto environment = peer.receivingEnvironment;
    environment["DISPLAY"] = receiverX.display();
    ChildProcess receiving(inNamespace(net.receiver, peer.receiving(port)), environment, false);
    // The sender starts once the receiver listens (a first start may take seconds to load its plugins):
    // with a key frame only every 3600 frames, a first one sent before would leave the picture out.
    const auto listening = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < listening && !udpPortBound(net.receiver, port))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ChildProcess sending(inNamespace(net.sender, peer.sending(senderX.display(), net.receiverAddress, port)),
                         {{"DISPLAY", senderX.display()}}, false);
    auto* screen = xcb_connect(receiverX.display().c_str(), nullptr);
    measure(s, net, screen, peer.window, scene, {sending.pid(), receiving.pid()}, out);
    xcb_disconnect(screen);
    sending.signal(SIGTERM);
    receiving.signal(SIGTERM);
    sending.waitForExit(std::chrono::seconds(5));
    receiving.waitForExit(std::chrono::seconds(5));
    return out;
}

// The anchors' settings, as they run and as the output prints them: both at the stream's 18 Mbit/s with a
// VBV of about two frames at 60 fps, as ours.
const std::vector<std::string> kFfmpegEncoder = {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                                  "-b:v", "18M", "-maxrate", "18M", "-bufsize", "600k", "-pix_fmt", "yuv420p"};
const std::vector<std::string> kGstreamerConvert = {"videoconvert", "n-threads=3"};
const std::vector<std::string> kGstreamerEncoder = {"x264enc", "tune=zerolatency", "speed-preset=ultrafast",
                                                    "bitrate=18000", "vbv-buf-capacity=33", "key-int-max=3600"};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// `command` with `words` put in at its end.
std::vector<std::string> with(std::vector<std::string> command, const std::vector<std::string>& words) {
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

Figures runFfmpeg(const Scenario& s) {
    Peer ffmpeg;
    ffmpeg.receiving = [](const std::string& port) -> std::vector<std::string> {
        return {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                "-probesize", "32", "-analyzeduration", "0", "-i",
                "udp://0.0.0.0:" + port + "?fifo_size=1000000&overrun_nonfatal=1&buffer_size=16777216", "-f", "sdl2",
                "ffmpeg-probe"};
    };
    ffmpeg.sending = [&s](const std::string& display, const std::string& address, const std::string& port)
        -> std::vector<std::string> {
        return with(with({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                          "-framerate", std::to_string(s.fps), "-video_size",
                          std::to_string(s.width) + "x" + std::to_string(s.height), "-i", display + "+0,0"},
                         kFfmpegEncoder),
                    {"-f", "mpegts", "udp://" + address + ":" + port + "?pkt_size=1316"});
    };
    ffmpeg.receivingEnvironment = {{"SDL_VIDEODRIVER", "x11"}};
    ffmpeg.window = "ffmpeg-probe";
    return runPeer(s, ffmpeg);
}

Figures runGstreamer(const Scenario& s) {
    Peer gst;
    gst.receiving = [](const std::string& port) -> std::vector<std::string> {
        return with(with({"/usr/bin/gst-launch-1.0", "-q", "udpsrc", "port=" + port, "buffer-size=16777216",
                          "caps=application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000", "!",
                          "rtph264depay", "!", "avdec_h264", "!"},
                         kGstreamerConvert),
                    {"!", "ximagesink", "sync=false"});
    };
    gst.sending = [&s](const std::string& display, const std::string& address, const std::string& port)
        -> std::vector<std::string> {
        return with(with(with(with({"/usr/bin/gst-launch-1.0", "-q", "ximagesrc", "display-name=" + display,
                                    "use-damage=false", "show-pointer=false", "!",
                                    "video/x-raw,framerate=" + std::to_string(s.fps) + "/1", "!"},
                                   kGstreamerConvert),
                              {"!"}),
                         kGstreamerEncoder),
                    {"!", "rtph264pay", "config-interval=1", "pt=96", "!", "udpsink", "host=" + address, "port=" + port,
                     "sync=false"});
    };
    gst.window = "gst-launch-1.0";
    return runPeer(s, gst);
}

using bench::loadAverage;
using bench::printTarget;

// While nothing changes the session sends its 2-second pings (a few hundred bytes each, with their
// acknowledgements) and nothing else: no video frame, and the link stays under this many bytes a second.
constexpr double kPingsOnlyBytesPerSecond = 1000;

void printStillTargets(const char* name, const StillFigures& still) {
    std::printf("  %s targets:\n", name);
    printTarget("new page at +100 ms: shown PSNR dB", still.psnrAt(100), ">=", 35, still.psnrAt(100) >= 35);
    printTarget("new page exact by +1 s: shown PSNR dB at +1 s", still.psnrAt(1000), ">=", 56, still.psnrAt(1000) >= 56);
    printTarget("shown PSNR dB, the independent key frame's", still.shownPsnr, ">=", still.anchorPsnr,
                still.shownPsnr >= still.anchorPsnr);
    printTarget("shown PSNR dB", still.shownPsnr, ">=", 56, still.shownPsnr >= 56);
    printTarget("unchanged screen: sender CPU, % of a core", still.senderCores * 100, "<", 1, still.senderCores < 0.01);
    printTarget("unchanged screen: video frames decoded", double(still.idleFramesDecoded), "<=", 0, still.idleFramesDecoded == 0);
    printTarget("unchanged screen: link bytes/s (pings only)", still.linkBytesPerSecond, "<", kPingsOnlyBytesPerSecond,
                still.linkBytesPerSecond < kPingsOnlyBytesPerSecond);
    printTarget("clock ticking once a second: sender CPU, % of a core", still.clockSenderCores * 100, "<", 1.5,
                still.clockSenderCores < 0.015);
}

void printTargets(const char* name, const Scenario& s, const Figures& ours, const Figures& ffmpeg, const Figures& gst) {
    if (ours.still) return printStillTargets(name, *ours.still);
    const double fps = double(ours.presented) / ours.seconds, p50 = ours.percentile(0.5), p99 = ours.percentile(0.99);
    std::printf("  %s targets:\n", name);
    const bool fullHD = s.height <= 1080;
    if (s.receiverWindow) {
        // The scaled receiver's own figure; the rest is the unscaled scene's.
        printTarget("scaling receiver CPU, cores", ours.receiverCores, "<", 0.3, ours.receiverCores < 0.3);
        return;
    }
    printTarget("presented fps", fps, ">=", fullHD ? 59.5 : 29.5, fps >= (fullHD ? 59.5 : 29.5));
    printTarget("p99 / p50", p99 / p50, "<", fullHD ? 1.5 : 2.0, p99 / p50 < (fullHD ? 1.5 : 2.0));
    if (fullHD && s.motion == TestScene::Motion::full) printTarget("full motion p50 ms", p50, "<=", 12, p50 <= 12);
    if (fullHD) {
        if (gst.ran) printTarget("p50 ms, at most GStreamer's", p50, "<=", gst.percentile(0.5), p50 <= gst.percentile(0.5));
        else std::printf("    p50 against GStreamer: GStreamer did not run\n");
        if (ffmpeg.ran)
            printTarget("sender CPU / ffmpeg's", ours.senderCores / ffmpeg.senderCores, "<=", 0.9,
                   ours.senderCores / ffmpeg.senderCores <= 0.9);
        else std::printf("    sender CPU against ffmpeg: ffmpeg did not run\n");
    }
    printTarget("receiver CPU, cores", ours.receiverCores, "<", fullHD ? 0.3 : 1.5, ours.receiverCores < (fullHD ? 0.3 : 1.5));
}

// Keeps this process and all it starts on three of the cores it may use; answers them, or empty.
std::string pinToThreeCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    cpu_set_t three;
    CPU_ZERO(&three);
    std::string cores;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &three);
            cores += (taken++ ? "," : "") + std::to_string(cpu);
        }
    if (CPU_COUNT(&three) < 3 || sched_setaffinity(0, sizeof three, &three) != 0) return {};
    return cores;
}

void print(const char* pipeline, const Scenario& s, const Figures& f) {
    if (!f.ran) {
        std::printf("  %-16s did not run: %s\n", pipeline, f.note.c_str());
        return;
    }
    if (const auto& still = f.still) {
        std::printf("  %-16s the new page read every %d ms, dB:", pipeline, StillFigures::kReadEveryMs);
        for (size_t i = 0; i < StillFigures::kReadings; ++i) {
            const int at = StillFigures::readAtMs(i);
            // Every reading up to +1.5 s, then each half second.
            if (at <= 1500 || at % 500 == 0) std::printf(" +%d:%.1f", at, still->readPsnr[i]);
        }
        std::printf("\n  %-16s first at 35 dB or more: +%.0f ms; first at 56 dB or more: +%.0f ms\n", "",
                    still->firstAtLeast(35), still->firstAtLeast(56));
        std::printf("  %-16s 3 s after the last change: shown picture %.2f dB PSNR, the refinement alone %.2f dB, the "
                    "independent key frame %.2f dB; then over %.0f s unchanged: sender CPU %.4f cores, %.0f bytes/s on the "
                    "link, %zu video frames decoded\n",
                    pipeline, still->shownPsnr, still->keyFramePsnr, still->anchorPsnr, still->idleSeconds,
                    still->senderCores, still->linkBytesPerSecond, still->idleFramesDecoded);
        std::printf("  %-16s then over %.0f s with a clock ticking once a second: sender CPU %.4f cores (unchanged: %.4f), "
                    "%.0f bytes/s on the link\n",
                    "", still->clockSeconds, still->clockSenderCores, still->senderCores, still->clockLinkBytesPerSecond);
        return;
    }
    std::printf("  %-16s p50 %6.1f ms  p99 %6.1f ms  presented %5.1f fps (drawn %5.1f)  CPU sender %.2f receiver %.2f cores  "
                "RSS sender %.0f receiver %.0f MB  %.1f Mbit/s\n",
                pipeline, f.percentile(0.5), f.percentile(0.99), double(f.presented) / f.seconds, double(f.drawn) / f.seconds,
                f.senderCores, f.receiverCores, f.senderRssMB, f.receiverRssMB, f.mbps);
    if (!f.decodedMs.empty())
        std::printf("  %-16s capture to decoded: p50 %6.1f ms  p99 %6.1f ms  (%zu frames decoded, %.1f per second)\n", "",
                    Figures::percentile(f.decodedMs, 0.5), Figures::percentile(f.decodedMs, 0.99), f.decodedMs.size(),
                    double(f.decodedMs.size()) / f.seconds);
    if (!f.decodedMs.empty()) {
        std::printf("  %-16s stages:", "");
        for (size_t i = 0; i < std::size(f.stageMs); ++i)
            std::printf("  %s p50 %5.1f p99 %5.1f ms", Figures::kStages[i], Figures::percentile(f.stageMs[i], 0.5),
                        Figures::percentile(f.stageMs[i], 0.99));
        if (!f.drawnToCapturedMs.empty())
            std::printf("  (drawn to captured p50 %5.1f p99 %5.1f ms)", Figures::percentile(f.drawnToCapturedMs, 0.5),
                        Figures::percentile(f.drawnToCapturedMs, 0.99));
        std::printf("\n");
        const double interval = 1000.0 / s.fps;
        const auto lost = std::count_if(f.capturedGapsMs.begin(), f.capturedGapsMs.end(),
                                        [&](double gap) { return gap > 1.5 * interval; });
        std::printf("  %-16s capture gaps between decoded frames: p50 %5.1f p99 %5.1f ms, %td over 1.5 intervals;"
                    " raster steps:", "", Figures::percentile(f.capturedGapsMs, 0.5),
                    Figures::percentile(f.capturedGapsMs, 0.99), lost);
        if (f.rasterSteps.empty()) std::printf(" none");
        for (const auto& step : f.rasterSteps) std::printf(" %s", step.c_str());
        std::printf("\n");
    } else if (!f.note.empty())
        std::printf("  %-16s %s\n", "", f.note.c_str());
    (void)s;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("bench_endtoend needs root for its network namespaces\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool anchors = !(argc > 3 && std::string(argv[3]) == "velkora");
    const std::string cores = pinToThreeCores();
    std::printf("on cores %s\n", cores.empty() ? "(not pinned: fewer than three allowed)" : cores.c_str());
    std::printf("anchors:\n  ffmpeg: x11grab, %s, MPEG-TS over UDP; a CPU anchor, not a latency one: its receiver "
                "cannot keep up on these cores\n  gstreamer: ximagesrc ! %s ! %s ! rtph264pay ! udpsink sync=false; "
                "avdec_h264 ! %s ! ximagesink sync=false: the latency anchor\n  still page: %s\n",
                joined(kFfmpegEncoder).c_str(), joined(kGstreamerConvert).c_str(), joined(kGstreamerEncoder).c_str(),
                joined(kGstreamerConvert).c_str(), kStillAnchor);
    using Motion = TestScene::Motion;
    const Scenario scenarios[] = {
        {"1920x1080 at 60 fps, little motion", 1920, 1080, 60, seconds, Motion::little},
        {"1920x1080 at 60 fps, full motion", 1920, 1080, 60, seconds, Motion::full},
        {"3840x2160 at 30 fps, little motion", 3840, 2160, 30, std::max(1, seconds / 2), Motion::little},
        {"3840x2160 at 30 fps, full motion", 3840, 2160, 30, std::max(1, seconds / 2), Motion::full},
        {"1920x1080, a still page of text", 1920, 1080, 60, std::max(10, seconds / 3), Motion::little, true},
        {"1920x1080 at 60 fps, little motion, in a 1600x1000 window", 1920, 1080, 60, seconds, Motion::little, false,
         std::pair{1600, 1000}}};
    char pattern[] = "/tmp/velkora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;
    for (const auto& s : scenarios) {
        if (!only.empty() && std::string(s.name).find(only) == std::string::npos) continue;
        std::printf("%s, %d s, on a veth link between two network namespaces (load average %s)\n", s.name, s.seconds,
                    loadAverage().c_str());
        std::fflush(stdout);
        // The still page is the stream's own: no peer pipeline refines a picture. The scaled receiver is
        // held against the target alone.
        Figures theirs, gst;
        if (!s.still && !s.receiverWindow && anchors) {
            theirs = runFfmpeg(s);
            print("ffmpeg", s, theirs);
            std::fflush(stdout);
            gst = runGstreamer(s);
            print("gstreamer", s, gst);
            std::fflush(stdout);
        }
        Figures overTls;
        for (bool quic : {false, true}) {
            const char* name = quic ? "velkora QUIC" : "velkora TLS/TCP";
            auto ours = runVelkora(s, folder / "velkora", quic);
            print(name, s, ours);
            if (ours.ran) printTargets(name, s, ours, theirs, gst);
            if (quic && ours.ran && overTls.ran && !s.still && !s.receiverWindow)
                printTarget("QUIC p99 - TLS/TCP p99, ms", ours.percentile(0.99) - overTls.percentile(0.99), "<=", 1,
                            ours.percentile(0.99) - overTls.percentile(0.99) <= 1);
            if (!quic) overTls = std::move(ours);
            std::fflush(stdout);
        }
        std::printf("  load average after: %s\n", loadAverage().c_str());
    }
    // The Wi-Fi case's runs are named "Wi-Fi link, <transport>, <mode>": a filter may name one of them.
    if (only.empty() || only.rfind("Wi-Fi link", 0) == 0) velkora::bench::runWifiCase(folder, seconds, only);
    std::filesystem::remove_all(folder);
    return 0;
}
