// "cursorImg" messages: the pointer's picture as PNG whenever it changes, redrawn smaller when too large.
#include <gtest/gtest.h>

#include <random>

#include "InputFixture.h"
#include "foundation/text/Base64.h"
#include "platform/ChangeListeners.h"
#include "sender/pointer/CursorImageReporter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// With `tells`, a new picture is told to the watchers, as the X server does.
struct ScriptedCursorImages final : CursorImageSource {
    explicit ScriptedCursorImages(bool tells = false) : tells(tells) {}
    // Counts each call, even one that yields no picture, so tests can tell "not read" from "read
    // but not sent".
    std::optional<CursorPicture> current() override {
        ++reads;
        return picture;
    }
    // A null handle means no notices will come, so changes are then found only by reading at
    // intervals.
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override {
        return tells ? listeners.listen(std::move(changed)) : nullptr;
    }
    // The picture is stored before the listeners are told, so one that reads during the notice
    // gets the new picture. Tests that assign `picture` directly change it without a notice.
    void show(CursorPicture shown) {
        picture = std::move(shown);
        listeners.tell();
    }
    const bool tells;
    ChangeListeners listeners;
    std::optional<CursorPicture> picture;
    int reads = 0;
};

CursorPicture solid(int width, int height, int hotX, int hotY, uint8_t red) {
    CursorPicture picture{{width, height, {}}, hotX, hotY};
    for (int i = 0; i < width * height; ++i) picture.image.rgba.insert(picture.image.rgba.end(), {red, 0, 0, 255});
    return picture;
}

// Pixels no PNG can shrink much.
CursorPicture noise(int width, int height) {
    CursorPicture picture{{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)}, 0, 0};
    // The fixed seed gives the same bytes on every run, so the PNG's size stays on the same side
    // of the limit.
    std::mt19937 random(7);
    for (auto& byte : picture.image.rgba) byte = uint8_t(random());
    return picture;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::vector<uint8_t>& png) {
    // PNG stores numbers with the high byte first. After the 8-byte signature come the first
    // chunk's length and type, 4 bytes each, so the width starts at 16 and the height at 20.
    auto word = [&](size_t at) { return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3]; };
    return {word(16), word(20)};
}

struct CursorImages : InputFixture {
    explicit CursorImages(bool tells = false) : images(std::make_shared<ScriptedCursorImages>(tells)) {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{10, 10});
        onQueue(*sender, [&](SenderSession& s) {
            admit(s);
            s.setCaptureDisplayID(1);
            s.startCursorReports(1);
        });
        // Starting the reports already sent the pointer's position; dropping it lets the tests
        // count only what follows.
        forgetSent();
    }
    // Forgets messages of every type, not only the pictures it returns, so each call reports on
    // its own step alone.
    std::vector<nlohmann::json> picturesAfter(std::chrono::milliseconds step) {
        queue->advance(step);
        auto sent = messagesOfType("cursorImg");
        forgetSent();
        return sent;
    }
    std::vector<uint8_t> pngOf(const nlohmann::json& message) {
        auto png = base64Decode(message.at("png").get<std::string>());
        EXPECT_TRUE(png && png->size() > 24 && (*png)[1] == 'P' && (*png)[2] == 'N' && (*png)[3] == 'G');
        // Text that does not decode becomes 24 zero bytes, so pngSize still has bytes up to index
        // 23 to read and gives 0 x 0.
        return png.value_or(std::vector<uint8_t>(24));
    }
    // Must stay declared before `sender`: members are initialised in this order, and the lambda
    // given to makeSender hands `images` to the platform.
    std::shared_ptr<ScriptedCursorImages> images;
    std::shared_ptr<SenderSession> sender =
        makeSender(CaptureMode::mirror, [this](SenderSessionEnvironment&) { platform->services.cursorImages = images; });
};

TEST_F(CursorImages, APictureGoesOutOnceUntilItChanges) {
    images->picture = solid(32, 32, 8, 4, 200);
    EXPECT_TRUE(picturesAfter(32ms).empty());  // the first read is one interval after the start
    auto sent = picturesAfter(1ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(pngSize(pngOf(sent[0])), (std::pair<uint32_t, uint32_t>{32, 32}));
    EXPECT_TRUE(picturesAfter(100ms).empty());  // the same picture
    // Only the red value differs, so the change has to be noticed from the pixels, not from the
    // size or hot spot.
    images->picture = solid(32, 32, 8, 4, 10);
    EXPECT_EQ(picturesAfter(33ms).size(), 1u);
}

TEST_F(CursorImages, AReadmittedConnectionIsSentThePointerAndItsPictureAgain) {
    images->picture = solid(32, 32, 8, 4, 200);
    queue->advance(33ms);  // the pointer's position went out at the start
    EXPECT_EQ(messagesOfType("cursorImg").size(), 1u);
    forgetSent();
    queue->advance(100ms);
    EXPECT_TRUE(transport->sent.empty()) << "nothing changed";

    onQueue(*sender, [this](SenderSession& s) { admit(s, 2); });  // the device came back on a new connection
    queue->advance(33ms);
    EXPECT_EQ(messagesOfType("cursorImg").size(), 1u);
    EXPECT_EQ(messagesOfType("cursor").size(), 1u);
}

TEST_F(CursorImages, TheMessageGivesSizesRelativeToTheMonitorAndTheHotSpot) {
    images->picture = solid(32, 16, 8, 4, 200);
    queue->advance(33ms);
    const auto payloads = transport->payloads();
    ASSERT_EQ(payloads.size(), 1u);
    // On the 1280 x 800 monitor, 32 / 1280 = 0.025 and 16 / 800 = 0.02; the hot spot is a share of
    // the picture, 8 / 32 and 4 / 16, both 0.25. The comparison stops before the PNG data.
    EXPECT_EQ(payloads[0].substr(0, payloads[0].find(",\"png\":")),
              R"({"type":"cursorImg","nw":0.02500,"nh":0.02000,"pw":32.00,"ph":16.00,"ax":0.250,"ay":0.250)");
}

TEST_F(CursorImages, NothingIsReadWhileTheScreenIsWithheldAndTheCurrentPictureFollows) {
    images->picture = solid(16, 16, 0, 0, 200);
    EXPECT_EQ(picturesAfter(33ms).size(), 1u);
    gate.set(ScreenPrivacy::locked);
    images->picture = solid(16, 16, 0, 0, 20);
    EXPECT_TRUE(picturesAfter(100ms).empty());
    gate.set(ScreenPrivacy::unlocked);
    EXPECT_EQ(picturesAfter(33ms).size(), 1u);
}

TEST_F(CursorImages, ALargePictureIsRedrawnAt96PixelsAndOneTooLargeEvenThenNeverGoesOut) {
    // The longer side sets the scale: 96 / 400 = 0.24, so 100 becomes 24. Even unpacked, 96 x 24 x
    // 4 is only 9216 bytes.
    images->picture = noise(400, 100);  // far above 24 000 bytes as PNG; 96 x 24 below
    auto sent = picturesAfter(33ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["pw"], 400.0);  // the picture's own size
    EXPECT_EQ(pngSize(pngOf(sent[0])), (std::pair<uint32_t, uint32_t>{96, 24}));

    images->picture = noise(300, 300);  // still about 37 000 bytes at 96 x 96
    EXPECT_TRUE(picturesAfter(100ms).empty());
}

TEST_F(CursorImages, StoppedReportsAndAnUnadmittedSessionSendNoPictures) {
    images->picture = solid(16, 16, 0, 0, 200);
    onQueue(*sender, [](SenderSession& s) { s.stopCursorReports(); });
    EXPECT_TRUE(picturesAfter(100ms).empty());
    onQueue(*sender, [](SenderSession& s) {
        s.transportDidConnect();  // a new connection whose device has not said hello yet
        // Reports are on again here, so the silence that follows comes from the missing admission.
        s.startCursorReports(1);
    });
    EXPECT_TRUE(picturesAfter(100ms).empty());
}

struct TellingCursorImages : CursorImages {
    TellingCursorImages() : CursorImages(true) {}
    // Set after the base is built, so `images` already exists; it keeps ownership.
    ScriptedCursorImages* telling = images.get();
};

TEST_F(TellingCursorImages, AStillPictureIsNotReadAndANewOneGoesOutWithinOneInterval) {
    telling->show(solid(32, 32, 8, 4, 200));
    EXPECT_EQ(picturesAfter(33ms).size(), 1u);
    const int reads = telling->reads;
    EXPECT_TRUE(picturesAfter(900ms).empty());
    EXPECT_EQ(telling->reads, reads) << "nothing changed";

    telling->show(solid(32, 32, 8, 4, 10));
    // More than 33 ms have passed since the last read, so the notice leads to a read without
    // further waiting.
    EXPECT_EQ(picturesAfter(0ms).size(), 1u);
    queue->advance(1ms);
    telling->show(solid(32, 32, 8, 4, 90));  // waits for 33 ms since that read
    // 1 + 31 = 32 ms since that read, one short of the interval; the next step reaches 33.
    EXPECT_TRUE(picturesAfter(31ms).empty());
    EXPECT_EQ(picturesAfter(1ms).size(), 1u);
}

TEST_F(TellingCursorImages, AStillPictureIsNeverReadAgainAndOneThatCouldNotBeReadIsTriedASecondLater) {
    EXPECT_TRUE(picturesAfter(33ms).empty());  // nothing to read yet: the read fails
    telling->picture = solid(32, 32, 8, 4, 200);  // and no notice tells of it
    // The failed read was at 33 ms, so the retry is due at 1033; this step ends at 1023 and the
    // next at 1033.
    EXPECT_TRUE(picturesAfter(990ms).empty());
    EXPECT_EQ(picturesAfter(10ms).size(), 1u);
    const int reads = telling->reads;
    EXPECT_TRUE(picturesAfter(30s).empty());
    EXPECT_EQ(telling->reads, reads) << "nothing changed";
}

// A platform that shows no pointer picture (the Wayland backends) keeps no timer for it: nothing wakes
// to look at nothing.
TEST(CursorImageReporterWithoutSource, ArmsNoTimer) {
    // Allows both content and reports, so neither permission can be what keeps the reporter quiet.
    struct Quiet final : CursorReporter::Host {
        bool contentAllowed() override { return true; }
        bool reportsAllowed() override { return true; }
        bool hasInjector() override { return false; }
        std::optional<CursorReentryPoint> devicePointer() override { return std::nullopt; }
        void notePointer(ScreenPoint) override {}
        void sendCursorText(const std::string&) override { ++sent; }
        double uptimeSeconds() override { return 0; }
        std::optional<WorkspaceCursor> workspaceCursor(ScreenPoint) override { return std::nullopt; }
        int sent = 0;
    } host;
    auto queue = std::make_shared<ManualScheduler>();
    auto reporter = std::make_shared<CursorImageReporter>(queue, nullptr, nullptr, host);
    reporter->start(1);
    reporter->forgetSent();
    // Checked before time moves, because a timer that fires and sends nothing would not show in
    // `sent`.
    EXPECT_EQ(queue->pending(), 0u);
    queue->advance(std::chrono::seconds(2));
    EXPECT_EQ(host.sent, 0);
    reporter->stop();
}

}  // namespace
}  // namespace velkora::testing
