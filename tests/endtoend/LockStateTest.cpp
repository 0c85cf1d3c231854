// A sender that cannot read its own lock state holds its picture back, and says so; the picture comes once
// the lock state can be read.
#include <cstdlib>
#include <optional>
#include <utility>

#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

// The share of a picture's pixels that are black, and of those that are bright (text on black).
struct Tones {
    double dark = 0, bright = 0;
};
Tones tonesOf(const Image& image) {
    size_t dark = 0, bright = 0;
    const size_t pixels = size_t(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgb[i * 3];
        const int sum = p[0] + p[1] + p[2];
        dark += sum < 30;
        bright += sum > 600;
    }
    return {double(dark) / double(pixels), double(bright) / double(pixels)};
}

// No system bus at all (a plain X server in a container): the lock state reads "unknown".
TEST_F(EndToEnd, ASenderWithoutASystemBusHoldsThePictureBackAndSaysWhyUntilTheLockStateReads) {
    const fs::path bus = sender.root() / "system_bus_socket";  // nothing listens here yet
    senderSystemBus = "unix:path=" + bus.string();
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    const std::string gap = "lockState: cannot read this computer's lock state (no system bus)";
    ASSERT_TRUE(sender.waitForLog(gap, 10s)) << sender.log();

    // The receiver covers its window with the locked state: black, with its title and message in white.
    std::optional<Rect> window;
    for (int i = 0; i < 500 && !(window = findWindow(receiverScreen.c, "Velkora")); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(window) << "the receiver shows nothing\n" << receiver.log() << "\n---- sender\n" << sender.log();
    std::optional<Tones> tones;
    for (int i = 0; i < 250; ++i) {
        auto shown = grab(receiverScreen.c, receiverScreen.root(), window->x, window->y + kIndicatorHeight, window->width,
                          window->height - kIndicatorHeight);
        ASSERT_TRUE(shown);
        tones = tonesOf(*shown);
        if (tones->bright > 0.001) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(tones->dark, 0.9) << "the cover is black";
    EXPECT_GT(tones->bright, 0.001) << "the cover says why nothing is shown";

    // The monitor reads again every half second: the cause is logged once, and no picture leaves.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sender.count(gap), 1u) << sender.log();
    EXPECT_EQ(shownCounter(*window).value_or(0), 0u) << "a picture was shown while the lock state could not be read";

    // The stand-in logind comes up where the bus was looked for: the lock state reads unlocked.
    const std::string address = logind.address();
    fs::create_symlink(address.substr(address.find('=') + 1), bus);
    EXPECT_TRUE(sender.waitForLog("lockState: the lock state can be read again", 10s)) << sender.log();
    auto pictured = waitForPicture();
    ASSERT_TRUE(pictured) << "no picture once the lock state could be read\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*pictured, 2s));
    EXPECT_EQ(sender.count(gap), 1u) << sender.log();
}

// The first row from the top with title-white pixels (the cover's title) and the part of the cover in the
// 60 rows above it, where its symbol is drawn; none without a title.
std::optional<std::pair<int, Image>> aboveTheTitle(const Image& cover) {
    for (int y = 60; y < cover.height; ++y)
        for (int x = 0; x < cover.width; ++x) {
            const uint8_t* p = cover.at(x, y);
            if (p[0] + p[1] + p[2] <= 700) continue;
            Image above{cover.width, 60, {}};
            above.rgb.assign(cover.rgb.begin() + std::ptrdiff_t(size_t(y - 60) * cover.width * 3),
                             cover.rgb.begin() + std::ptrdiff_t(size_t(y) * cover.width * 3));
            return std::pair(y, above);
        }
    return std::nullopt;
}

// The sender's screen locked, then another user's session in front: the receiver's cover shows a lock over
// its title, then the two persons.
TEST_F(EndToEnd, TheCoverShowsALockOverItsTitleAndTwoPersonsWhileAnotherUserIsIn) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    // The cover once it shows a title on black and, when `before` is given, a symbol (the 60 rows above
    // its title) other than `before` (the new state's has come: the title may be drawn a frame before its
    // symbol); the cover and its symbol.
    const auto symbolFor = [&](bool active, bool locked, const std::optional<Image>& before) -> std::optional<std::pair<Image, Image>> {
        logind.announce(active, locked);
        for (int i = 0; i < 250; ++i) {
            auto shown = grab(receiverScreen.c, receiverScreen.root(), window->x, window->y + kIndicatorHeight, window->width,
                              window->height - kIndicatorHeight);
            if (!shown) return std::nullopt;
            auto above = tonesOf(*shown).dark > 0.9 ? aboveTheTitle(*shown) : std::nullopt;
            size_t changed = 0;
            if (above && before)
                for (size_t at = 0; at < above->second.rgb.size() && at < before->rgb.size(); ++at)
                    changed += std::abs(int(above->second.rgb[at]) - int(before->rgb[at])) > 60;
            if (above && (!before || changed > 200)) return std::pair(*shown, above->second);
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    };
    const auto drawn = [](const Image& image) {
        size_t lit = 0;
        for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) lit += image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2] > 150;
        return lit;
    };
    const auto lock = symbolFor(true, true, std::nullopt);
    ASSERT_TRUE(lock) << "no cover with a title\n" << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_GT(drawn(lock->second), 200u) << "nothing above the title";
    const auto persons = symbolFor(false, false, lock->second);
    ASSERT_TRUE(persons) << "the cover did not turn to another user's symbol\n" << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_GT(drawn(persons->second), 200u) << "nothing above the title";
}

}  // namespace
}  // namespace velkora::testing
