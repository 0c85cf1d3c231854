// Still pages of text on the sender's screen. One replaced by another: the receiver's window, read every
// 50 ms, shows the new page readable within a few tenths of a second and exact within about a second and a
// half. One with a ticking clock: each tick stays as sharp as the refined page, with no refinement of its own.
#include <memory>
#include <vector>

#include "EndToEndFixture.h"
#include "TextPage.h"

namespace velkora::testing {
namespace {

class PageChange : public EndToEnd, public ::testing::WithParamInterface<Road> {};

TEST_P(PageChange, ANewPageIsReadableAtOnceAndExactSoonAfter) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", GetParam().senderDefaults));
    ASSERT_TRUE(sender.waitForLog(std::string("connectDebug: protocol=") + GetParam().protocol + " peer=", 1s)) << sender.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    scene.pause(true);
    // The first page stands still until it is refined and a while after.
    TextPage first(senderX.display(), kSenderWidth, kSenderHeight, 0);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(sender.waitForLog("still screen \u2014 sending the last frame refined", 10s)) << sender.log();
    std::this_thread::sleep_for(2500ms);
    const size_t refinements = sender.log().size();

    TextPage second(senderX.display(), kSenderWidth, kSenderHeight, 1);
    ASSERT_TRUE(second.ok());
    const auto changed = std::chrono::steady_clock::now();
    struct Reading {
        std::chrono::milliseconds at;
        Image shown;
    };
    std::vector<Reading> readings;
    for (auto at = 50ms; at <= 1500ms; at += 50ms) {
        std::this_thread::sleep_until(changed + at);
        auto shown = shownPicture(*window);
        ASSERT_TRUE(shown);
        readings.push_back({at, std::move(*shown)});
    }
    auto screen = grab(senderScreen.c, senderScreen.root(), 0, 0, kSenderWidth, kSenderHeight);
    ASSERT_TRUE(screen);
    std::string timeline;
    double readable = 0, exact = 0;
    for (const auto& reading : readings) {
        const double value = psnr(resample(*screen, reading.shown.width, reading.shown.height), reading.shown);
        timeline += " +" + std::to_string(reading.at.count()) + "ms:" + std::to_string(int(value));
        if (reading.at <= 300ms) readable = value;
        if (reading.at <= 1300ms) exact = value;
    }
    EXPECT_GE(readable, 35.0) << "dB by +300 ms;" << timeline << "\n" << sender.log().substr(refinements);
    EXPECT_GE(exact, 56.0) << "dB by +1.3 s;" << timeline << "\n" << sender.log().substr(refinements);
    EXPECT_EQ(receiver.log().find("decode failed"), std::string::npos) << receiver.log();
    std::printf("page change over %s:%s\n", GetParam().name, timeline.c_str());
}

INSTANTIATE_TEST_SUITE_P(Transports, PageChange, ::testing::ValuesIn(bothRoads()), roadName);

// A clock in the corner of a still page ticks once a second: each tick goes on from the page's refinement
// exactly, so no refinement follows any tick, and the receiver shows each tick as sharp as the page.
TEST_F(EndToEnd, AClockTickingOnceASecondGoesOnExactlyFromTheRefinedPage) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    scene.pause(true);
    TextPage page(senderX.display(), kSenderWidth, kSenderHeight, 0);
    ASSERT_TRUE(page.ok());
    const std::string refined = "still screen \u2014 sending the last frame refined";
    ASSERT_TRUE(sender.waitForLog(refined, 10s)) << sender.log();
    std::this_thread::sleep_for(2500ms);
    auto refinements = [&] {
        const std::string log = sender.log();
        size_t count = 0;
        for (size_t at = log.find(refined); at != std::string::npos; at = log.find(refined, at + 1)) ++count;
        return count;
    };
    const size_t before = refinements();
    const Rect picture = fitted(videoArea(*window), kSenderWidth, kSenderHeight);
    std::unique_ptr<TextPage> clock;
    std::string ticks;
    for (int tick = 1; tick <= 5; ++tick) {
        auto next = std::make_unique<TextPage>(senderX.display(), 120, 16, tick);
        ASSERT_TRUE(next->ok());
        clock = std::move(next);
        std::this_thread::sleep_for(1s);
        auto screen = grab(senderScreen.c, senderScreen.root(), 0, 0, 120, 16);
        auto shown = grab(receiverScreen.c, receiverScreen.root(), picture.x, picture.y, 120, 16);
        ASSERT_TRUE(screen && shown);
        const double value = psnr(*screen, *shown);
        ticks += " " + std::to_string(int(value));
        EXPECT_GE(value, 45.0) << "tick " << tick << ": the receiver shows it as the page's refinement would";
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(refinements(), before) << "no refinement after a tick;" << ticks << "\n" << sender.log();
}

}  // namespace
}  // namespace velkora::testing
