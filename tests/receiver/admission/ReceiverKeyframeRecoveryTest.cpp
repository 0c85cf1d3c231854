// A frame the receiver's decoder cannot decode leaves its display layer failed. The next frame flushes the
// layer, and the receiver asks the program's sender for a key frame, so a clean picture follows after one
// round trip instead of whenever the sender would next send a key frame of its own. With stream
// diagnostics on, the receiver's report counts that one flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "ReceiverRoleOnLoopback.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRecoveryRed = 0xff0000;
constexpr char kRecoverySenderID[] = "sender-1";
constexpr int32_t kRecoveryInvalidData = -1094995529;  // libavcodec's "invalid data found when processing input"

// The program's decode sessions, except that the test can make the next frame fail to decode, as a
// corrupted frame does.
struct CorruptionSwitch {
    std::atomic<bool> corruptNext{false};
    std::atomic<int> corrupted{0};
};

class CorruptibleDecodeSession final : public VideoDecodeSession {
public:
    CorruptibleDecodeSession(std::unique_ptr<VideoDecodeSession> inner, std::shared_ptr<CorruptionSwitch> corruption)
        : inner_(std::move(inner)), corruption_(std::move(corruption)) {}
    bool canAccept(const CompressedVideoFormat& format) const override { return inner_->canAccept(format); }
    Output decode(const CompressedVideoSample& sample) override {
        if (corruption_->corruptNext.exchange(false)) {
            ++corruption_->corrupted;
            return {kRecoveryInvalidData, nullptr};
        }
        return inner_->decode(sample);
    }

private:
    std::unique_ptr<VideoDecodeSession> inner_;
    std::shared_ptr<CorruptionSwitch> corruption_;
};

VideoDecodeSession::Factory corruptibleSessions(std::shared_ptr<CorruptionSwitch> corruption) {
    return [corruption](const CompressedVideoFormat& format) -> Result<std::unique_ptr<VideoDecodeSession>, int32_t> {
        auto made = VideoDecodeSession::open(format);
        if (!made) return unexpected(made.error());
        return std::unique_ptr<VideoDecodeSession>(std::make_unique<CorruptibleDecodeSession>(std::move(*made), corruption));
    };
}

class ReceiverKeyframeRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        ASSERT_TRUE(receiver.trust.setPin(kRecoverySenderID, keyOf(sender.identity), "Ada's laptop", false));
        receiver.decodeSessions = corruptibleSessions(corruption);
        diagnosticsWereOn = StreamDiagnosticsSwitch::shared().isEnabled();
        StreamDiagnosticsSwitch::shared().setEnabled(true);
    }
    void TearDown() override { StreamDiagnosticsSwitch::shared().setEnabled(diagnosticsWereOn); }

    // Pumps until `done`, changing a corner of the screen on every turn so the sender keeps sending frames.
    bool pumpWhileDrawing(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        int turn = 0;
        return receiver.pump([&] {
            painter.fill(0, 0, 16, 16, (++turn % 2) ? 0x00ff00 : 0x0000ff);
            return done();
        }, limit);
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ProgramSender sender{server.display(), ReceiverRoleOnLoopback::kReceiverID, [this] { return receiver.key(); }};
    ReceiverRoleOnLoopback receiver{sender.main};
    std::shared_ptr<CorruptionSwitch> corruption = std::make_shared<CorruptionSwitch>();
    bool diagnosticsWereOn = false;
};

TEST_F(ReceiverKeyframeRecovery, ACorruptedFrameIsFollowedByAKeyframeRequestAndACleanPicture) {
    painter.fill(200, 100, 64, 64, kRecoveryRed);
    receiver.start();
    sender.build();
    const uint16_t port = receiver.port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(sender.connect(port));
    ASSERT_TRUE(receiver.pump([&] { return anyRedAt(receiver.video.pictures->pictures(), 232, 132); }, 30s));

    LogWatch log;
    corruption->corruptNext = true;
    painter.move(200, 100, 400, 300, 64, kRecoveryRed);
    const auto asked = [&] {
        const std::string text = log.since();
        return text.find("requesting keyframe (display layer flushed after a failure)") != std::string::npos &&
               text.find("phone requested keyframe") != std::string::npos;
    };
    ASSERT_TRUE(pumpWhileDrawing(asked)) << "corrupted frames: " << corruption->corrupted << "\n" << log.since();
    EXPECT_EQ(corruption->corrupted, 1);
    EXPECT_NE(log.since().find("display layer failed (decode failed (" + std::to_string(kRecoveryInvalidData) + ")) — flushing"),
              std::string::npos);
    EXPECT_EQ(receiver.receiver().diagnostics().currentSnapshot().sessionCounters.at("receiver.presentation.layer_flushes"), 1);

    // The key frame the request brought decodes into the screen as it is now.
    const size_t before = receiver.video.pictures->pictures().size();
    ASSERT_TRUE(pumpWhileDrawing([&] {
        const auto pictures = receiver.video.pictures->pictures();
        for (size_t i = before; i < pictures.size(); ++i)
            if (redAt(*pictures[i], 432, 332) && !redAt(*pictures[i], 232, 132)) return true;
        return false;
    })) << log.since();
}

}  // namespace
}  // namespace velkora::testing
