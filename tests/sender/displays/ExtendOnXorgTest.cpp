// A session extending onto a private Xorg (dummy driver) at one pixel per point: a 2732 x 2048 tablet at
// 16:9 gets a 1366 x 768 point display of as many pixels beside the main one, what is drawn there reaches
// the wire as encoded frames of that size, and the session's stop takes the display away and gives the
// framebuffer back.
#include <gtest/gtest.h>

#include <thread>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "sender/extend/SessionExtend.h"
#include "sender/media/MediaFixture.h"
#include "support/SentVideoCodec.h"
#include "support/TestXServer.h"
#include "support/XRootSize.h"
#include "support/XPainter.h"
#include "sender/video/TestVideo.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct ExtendOnXorg : MediaFixture {
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "the dummy Xorg did not start";
        screenCapture = std::make_shared<X11ScreenCaptureService>(server.display(), SystemAudioCaptureFactory{});
        displays = std::make_unique<RandrDisplayConfiguration>(server.display());
        monitors = std::make_unique<RandrVirtualMonitors>(server.display());
        ASSERT_TRUE(displays->connected() && monitors->connected());
    }

    // Lets the capture, the encoder and the queue run, the manual clock moving 5 ms a round.
    template <class F>
    bool pump(F done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            queue->advance(5ms);
            queue->drain();
            for (; completed < transport->completions.size(); ++completed)
                std::exchange(transport->completions[completed], nullptr)(std::nullopt);
            mainActor.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    SessionExtend::StartHooks hooks(const std::shared_ptr<SenderSession>& sender) {
        SessionExtend::StartHooks h;
        // The listing as the capture layer reads it, asked once (the display is there once it was made).
        h.waitForListed = [display = server.display()](uint32_t id, SessionExtend::Answer done) {
            auto listed = RandrMonitorList(display).monitors();
            bool found = listed.ok() && std::any_of(listed->begin(), listed->end(),
                                                    [&](const MonitorDescription& m) { return m.displayID == id; });
            done(found ? std::nullopt : std::optional<Error>(Error{"the display never appeared in the listing", 3}));
        };
        h.startCapture = [weak = std::weak_ptr<SenderSession>(sender)](uint32_t id, CaptureSize size, int fps,
                                                                         std::optional<uint64_t>,
                                                                         SessionExtend::Answer done) {
            auto session = weak.lock();
            if (!session) return done(Error{"the sender session is gone", ECANCELED});
            session->startDisplayCapture(id, DisplayCaptureSettings{.targetFPS = fps, .pixelsWide = size.width,
                                                                    .pixelsHigh = size.height},
                                         std::move(done));
        };
        return h;
    }

    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    std::unique_ptr<RandrDisplayConfiguration> displays;
    std::unique_ptr<RandrVirtualMonitors> monitors;
    VirtualDisplayRegistry registry;
    std::vector<std::string> lines;
    size_t completed = 0;
};

TEST_F(ExtendOnXorg, ATabletGetsItsOwnDisplayWhoseFramesReachTheWireUntilTheSessionStops) {
    SenderSettings settings;
    settings.endpointName = "Desk tablet";
    settings.displaySerial = 42;
    settings.extendShapePreference = {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
    auto sender = makeStreamingSender(settings);
    // The device comes back on a new connection, says hello again and is admitted on it.
    const uint64_t generation = kGeneration + 1;
    onQueue(*sender, [this](SenderSession& s) { admitDevice(s, generation, saidHello, "PEER"); });
    mainActor.drain();
    transport->sent.clear();

    DeviceHello hello;
    hello.pixelsWide = 2732;
    hello.pixelsHigh = 2048;
    hello.scale = 2;
    hello.pv = 23;
    VirtualDisplay::Services services{monitors.get(), displays.get(), &registry, nullptr,
                                      [this](std::string_view line) { lines.emplace_back(line); }};
    std::optional<Status> started;
    sender->extend().start(hello, generation, services, &defaults, hooks(sender),
                           [&](Status status) { started = status; });
    ASSERT_TRUE(pump([&] { return started.has_value(); }));
    ASSERT_TRUE(started->ok()) << started->error().message;

    auto display = sender->currentVirtualDisplay();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->pointsWide(), 1366);
    EXPECT_EQ(display->pointsHigh(), 768);
    EXPECT_EQ(displays->facts(display->displayID()).bounds, (DisplayRect{1920, 0, 1366, 768}));
    EXPECT_EQ(sender->captureDisplayID(), display->displayID());

    // Drawn inside the virtual display: the first decoded key frame shows it at the same place.
    XPainter painter(server.display(), 3286, 1080, 0x000000);
    ASSERT_TRUE(painter.ok());
    painter.fill(1920 + 1000, 600, 128, 128, 0xff0000);
    auto redFrame = [&] {
        AnnexBDecoder decoder(sentVideoCodec(sentOn(TransportChannel::video)));
        decoder.probeAt(1064, 664);
        std::optional<DecodedPicture> last;
        for (const auto& payload : sentOn(TransportChannel::video)) {
            if (payload.rfind("{\"cap\":", 0) != 0) continue;
            const std::string annexB = payload.substr(payload.find('}') + 1);
            if (auto picture = decoder.decode(std::vector<uint8_t>(annexB.begin(), annexB.end()))) last = picture;
        }
        return last && last->width == 1366 && last->height == 768 && last->probe[2] > 200 && last->probe[1] < 120;
    };
    EXPECT_TRUE(pump(redFrame, 30s));

    const uint32_t id = display->displayID();
    display.reset();
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_FALSE(sender->currentVirtualDisplay());
    EXPECT_FALSE(displays->facts(id).isActive);
    EXPECT_EQ(rootWindowSize(server.display()), std::make_pair(1920, 1080));
    EXPECT_TRUE(registry.allDisplayIDs().empty());
}

}  // namespace
}  // namespace velkora::testing
