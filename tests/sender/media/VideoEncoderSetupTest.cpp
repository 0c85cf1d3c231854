/*
 * Follows setUpVideoEncoder through its fallbacks using an encoder whose session factory is
 * scripted to fail. A request is tried with low-latency rate control, then without it; when HEVC
 * fails both ways, the same two steps are repeated for H.264 at a rate it can hold. The tests
 * compare the recorded attempts, the resulting setup, the log lines and the codec message. Bit
 * rate limits and the rule for announcing a codec come last.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sender/video/VideoEncoder.h"
#include "sender/video/VideoEncoderSetup.h"

namespace velkora {
namespace {

// An encoder whose sessions fail for the settings `fails` picks; others get a small real session.
struct ScriptedEncoder {
    std::function<bool(const VideoEncoderSettings&)> fails;
    int32_t failureStatus = -12902;
    std::vector<VideoEncoderSettings> attempts;
    // The factory holds a pointer to this object, so a ScriptedEncoder must stay where it was
    // built: the encoder of a copy would go on recording into the original. Helpers take it by
    // reference.
    SenderVideoEncoder encoder{[this](const VideoEncoderSettings& settings) {
        attempts.push_back(settings);
        // The status drops by one with each failure: -12902, then -12903, and so on. A status
        // quoted in a log line thus tells which attempt it came from. The first test on fails
        // covers the empty function, which would throw if called.
        if (fails && fails(settings)) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{failureStatus--, nullptr};
        // Opens a genuine session of the requested codec but at a small fixed size, so a 4K case
        // costs little.
        return VideoEncoderSession::create({64, 64, 30, 500'000, settings.codec, false});
    }};
};

// The reason text matches the codec as if the codec choice had already been made. Setup keeps it
// unless it has to change codec.
VideoEncoderRequest request(int w, int h, int fps, StreamCodec codec) {
    VideoEncoderRequest r;
    r.width = w;
    r.height = h;
    r.fps = fps;
    r.decision = {codec, codec == StreamCodec::hevc ? "h264 safe configuration would reduce requested stream"
                                                     : "h264 safe configuration satisfies requested stream"};
    r.profile = StreamingProfile::performance;
    r.helloReceived = true;
    r.receiverCodecs = std::vector<std::string>{"h264", "hevc"};
    return r;
}

struct Attempt {
    StreamCodec codec;
    int fps;
    bool lowLatency;
    bool operator==(const Attempt&) const = default;
};

// Reduces the recorded settings to the three fields that fallback changes, which keeps the
// expected lists short.
std::vector<Attempt> attemptsOf(const ScriptedEncoder& scripted) {
    std::vector<Attempt> out;
    for (const auto& s : scripted.attempts) out.push_back({s.codec, s.frameRate, s.lowLatencyRateControl});
    return out;
}

// Losing low latency costs neither codec nor rate. Losing HEVC changes the codec and the reason,
// and lowers the rate only if H.264 cannot keep up: at 4K 120 becomes 63, while 60 at 1080p stays.
TEST(VideoEncoderSetup, FallsBackStepByStep) {
    struct Case {
        const char* name;
        VideoEncoderRequest request;
        std::function<bool(const VideoEncoderSettings&)> fails;
        std::vector<Attempt> attempts;
        StreamCodec codec;
        int fps;
        const char* reason;
        const char* readyLine;
        std::vector<std::string> otherLines;
    };
    auto noLowLatency = request(1920, 1080, 60, StreamCodec::h264);
    noLowLatency.lowLatencyWished = false;
    const Case cases[] = {
        {"low latency not wished", noLowLatency, nullptr, {{StreamCodec::h264, 60, false}}, StreamCodec::h264, 60,
         "h264 safe configuration satisfies requested stream",
         "encoder ready: 1920x1080@60 H.264 18Mbps quality=best profile=performance lowLatencyRC=false", {}},
        {"HEVC refuses only low latency", request(3840, 2160, 120, StreamCodec::hevc),
         [](auto& s) { return s.lowLatencyRateControl; },
         {{StreamCodec::hevc, 120, true}, {StreamCodec::hevc, 120, false}}, StreamCodec::hevc, 120,
         "h264 safe configuration would reduce requested stream",
         "encoder ready: 3840x2160@120 HEVC 18Mbps quality=best profile=performance lowLatencyRC=false (fallback)",
         {"libx265 encoder open failed with low-latency rate control (status -12902) — retrying without the "
          "low-latency rate cap"}},
        {"HEVC refused at 4K120: H.264 at its safe rate", request(3840, 2160, 120, StreamCodec::hevc),
         [](auto& s) { return s.codec == StreamCodec::hevc; },
         {{StreamCodec::hevc, 120, true}, {StreamCodec::hevc, 120, false}, {StreamCodec::h264, 63, true}},
         StreamCodec::h264, 63, "hevc unavailable at runtime — recovered to h264",
         "encoder ready: 3840x2160@63 H.264 18Mbps quality=best profile=performance lowLatencyRC=true",
         {"HEVC encoder creation failed at runtime (status -12903) despite advertised capability — falling back to "
          "H.264 at its safe FPS (120 -> 63)"}},
        {"HEVC refused at 1080p60: the rate stays", request(1920, 1080, 60, StreamCodec::hevc),
         [](auto& s) { return s.codec == StreamCodec::hevc || s.lowLatencyRateControl; },
         {{StreamCodec::hevc, 60, true}, {StreamCodec::hevc, 60, false}, {StreamCodec::h264, 60, true},
          {StreamCodec::h264, 60, false}},
         StreamCodec::h264, 60, "hevc unavailable at runtime — recovered to h264",
         "encoder ready: 1920x1080@60 H.264 18Mbps quality=best profile=performance lowLatencyRC=false (fallback)",
         {"HEVC encoder creation failed at runtime (status -12903) despite advertised capability — falling back to "
          "H.264\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEncoder scripted;
        scripted.fails = c.fails;
        ::testing::internal::CaptureStdout();
        auto setup = setUpVideoEncoder(scripted.encoder, c.request);
        // Collected before the ASSERT below, which leaves the test on failure and would otherwise
        // leave stdout captured.
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(setup.ok());
        EXPECT_EQ(attemptsOf(scripted), c.attempts);
        EXPECT_TRUE(scripted.encoder.hasSession());
        EXPECT_EQ(setup->codec, c.codec);
        EXPECT_EQ(setup->fps, c.fps);
        EXPECT_EQ(setup->reason, c.reason);
        EXPECT_EQ(encoderReadyLine(c.request, *setup), c.readyLine);
        EXPECT_NE(out.find(std::string(c.readyLine) + "\n"), std::string::npos) << out;
        for (const auto& line : c.otherLines) EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_TRUE(setup->announceCodec);
        EXPECT_EQ(makeStreamCodecStateMessage(setup->codec, setup->reason).dump(),
                  R"({"type":"streamCodecState","codec":")" + std::string(rawValue(c.codec)) + R"(","reason":")" +
                      c.reason + R"("})");
    }
}

TEST(VideoEncoderSetup, NothingWorksGivesTheUserText) {
    ScriptedEncoder scripted;
    scripted.fails = [](auto&) { return true; };
    ::testing::internal::CaptureStdout();
    auto setup = setUpVideoEncoder(scripted.encoder, request(3840, 2160, 120, StreamCodec::hevc));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error().code, 4);
    EXPECT_EQ(setup.error().message, "This computer's video encoder could not be started (encoder error -12905)");
    EXPECT_NE(out.find("FATAL: libx264 encoder open failed (status -12905)"), std::string::npos) << out;
    // Two HEVC and two H.264 attempts use up -12902 to -12905, so the user text and the fatal line
    // both carry the status of the very last one.
    EXPECT_EQ(scripted.attempts.size(), 4u);
    EXPECT_FALSE(scripted.encoder.hasSession());
}

// An adaptive plan may lower the bit rate but not lift it above the 10 Mbps this request gets at
// balanced quality: a plan of 4 is used as it is, 25 is cut to 10, and no plan gives 10. The codec
// state is announced only to a receiver whose hello listed its codecs; without a list it is logged
// as h264.
TEST(VideoEncoderSetup, BitRateAndReceiverCodecs) {
    struct Case {
        std::optional<int> planBitRate;
        bool helloReceived;
        std::optional<std::vector<std::string>> codecs;
        int bitRate;
        const char* codecsLine;
        bool sendsCodecState;
    };
    // The expected codec line stops after "reason: ", so the wording of the reason is left open
    // here.
    const Case cases[] = {
        {4'000'000, true, std::vector<std::string>{"h264", "hevc"}, 4'000'000,
         "receiver codecs: h264, hevc codec preference: auto effective codec: h264 reason: ", true},
        {25'000'000, true, std::nullopt, 10'000'000,
         "receiver codecs: h264 codec preference: auto effective codec: h264 reason: ", false},
        {std::nullopt, false, std::nullopt, 10'000'000,
         "receiver codecs: h264 codec preference: auto effective codec: h264 reason: ", false},
    };
    for (const auto& c : cases) {
        ScriptedEncoder scripted;
        auto r = request(1920, 1080, 60, StreamCodec::h264);
        r.quality = StreamQuality::balanced;
        // Captures the loop's case by reference, which holds because setup runs within the same
        // iteration.
        r.adaptivePlanBitRate = [&] { return c.planBitRate; };
        r.helloReceived = c.helloReceived;
        r.receiverCodecs = c.codecs;
        ::testing::internal::CaptureStdout();
        auto setup = setUpVideoEncoder(scripted.encoder, r);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(setup.ok());
        EXPECT_EQ(setup->bitRate, c.bitRate);
        // The chosen rate must reach the encoder's settings, not just the reported setup.
        EXPECT_EQ(scripted.attempts.at(0).bitRate, c.bitRate);
        // The leading space keeps a longer number that ends in the same digits from matching.
        EXPECT_NE(out.find(" " + std::to_string(c.bitRate / 1'000'000) + "Mbps quality=balanced "), std::string::npos);
        EXPECT_NE(out.find(c.codecsLine), std::string::npos) << out;
        EXPECT_EQ(setup->announceCodec, c.sendsCodecState);
    }
}

}  // namespace
}  // namespace velkora
