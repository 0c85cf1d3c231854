// The pictures the receiver's window is handed: the freezes a person sees and the age of what is shown.
#include <gtest/gtest.h>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "receiver/media/ShownPictures.h"

namespace velkora::testing {
namespace {

using Shown = ShownPictures::Shown;

// A picture shown at `atMs` (both clocks of this computer) whose frame was submitted at `capturedMs` on
// the sender's clock, with the change stamp when given.
Shown shownAt(double atMs, std::optional<double> capturedMs, std::optional<double> changedMs = std::nullopt) {
    return Shown{atMs, 1'700'000'000'000.0 + atMs, capturedMs, changedMs};
}

TEST(ShownPictures, AGapIsFrozenForAsLongAsItOutlastsTheSendersStillness) {
    struct Case {
        const char* name;
        Shown before, next;
        std::optional<double> frozen;
    };
    const std::vector<Case> cases = {
        {"frames at the stream's pace", shownAt(0, 1000), shownAt(17, 1017), 0},
        {"a still screen, then a change shown at once", shownAt(0, 1000), shownAt(3000, 4000), 0},
        {"frames held up behind a lost packet", shownAt(0, 1000), shownAt(400, 1017), 383},
        {"dropped frames: the newest says when the picture changed", shownAt(0, 1000), shownAt(400, 1390, 1017), 383},
        {"a change after a still screen, shown late", shownAt(0, 1000), shownAt(2000, 2500), 500},
        {"a clock that runs backwards between frames is no stillness", shownAt(0, 1000), shownAt(300, 990), 300},
        {"the frame before without its stamp", shownAt(0, std::nullopt), shownAt(400, 1017), std::nullopt},
        {"the next frame without its stamps", shownAt(0, 1000), shownAt(400, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownPictures::frozenBetween(c.before, c.next), c.frozen) << c.name;
}

TEST(ShownPictures, CountsEachFreezeOnceAndNoneAcrossARestart) {
    ShownPictures shown;
    shown.noteShown(shownAt(0, 1000));
    shown.noteShown(shownAt(17, 1017));
    shown.noteShown(shownAt(266, 1034));  // 232 ms frozen: short of a freeze
    shown.noteShown(shownAt(600, 1051));  // 317 ms
    shown.noteShown(shownAt(617, 1068));
    EXPECT_EQ(shown.take().freezes, 1);
    EXPECT_EQ(shown.take().freezes, 0) << "taken once";
    // A new connection: the time before it is no freeze of this stream.
    shown.restart();
    shown.noteShown(shownAt(5000, 1085));
    shown.noteShown(shownAt(5017, 1102));
    EXPECT_EQ(shown.take().freezes, 0);
}

// Late frames the display layer decoded but replaced by a newer one before showing them tell that the
// sender's picture changed all the while the shown one stood.
TEST(ShownPictures, PicturesDecodedButNeverShownSayThePictureChanged) {
    ShownPictures shown;
    shown.noteShown(shownAt(0, 1000));
    shown.noteDecoded(1017, std::nullopt);  // held up, then replaced
    shown.noteDecoded(1500, std::nullopt);
    shown.noteShown(shownAt(1000, 1990));
    EXPECT_EQ(shown.take().freezes, 1);
    // Without them the newest alone looks like a screen that stood still as long.
    shown.noteShown(shownAt(2000, 2990));
    EXPECT_EQ(shown.take().freezes, 0);
    // A frame decoded before a restart says nothing of the stream after it.
    shown.noteDecoded(3000, std::nullopt);
    shown.restart();
    shown.noteShown(shownAt(3000, 3990));
    shown.noteShown(shownAt(4000, 4990));
    EXPECT_EQ(shown.take().freezes, 0);
}

TEST(ShownPictures, AgesComeOnceTheClockOffsetIsKnownAndOnlyWithinTheSaneSpan) {
    ShownPictures shown;
    // This computer's wall clock is 1.7e12 + the time shown; the sender's runs 250 ms ahead of it.
    const double wall = 1'700'000'000'000.0;
    shown.noteShown(shownAt(0, wall + 250 - 40));
    EXPECT_TRUE(shown.take().agesMs.empty()) << "no offset known yet";
    shown.useClockOffset(250);
    shown.noteShown(shownAt(100, wall + 100 + 250 - 40));    // 40 ms old
    shown.noteShown(shownAt(200, wall + 200 + 250 + 20));    // a little ahead of its capture: shown as 0
    shown.noteShown(shownAt(300, wall + 300 + 250 - 6000));  // outside the span: the mapping has not settled
    shown.noteShown(shownAt(400, std::nullopt));             // a frame without its stamp
    const auto figures = shown.take();
    ASSERT_EQ(figures.agesMs.size(), 2u);
    EXPECT_NEAR(figures.agesMs[0], 40, 1e-6);
    EXPECT_EQ(figures.agesMs[1], 0);
}

TEST(ShownPictures, TheDiagnosticsGetEachFreezeAndEachAgeWhileTheyAreOn) {
    StreamDiagnosticsSwitch on(true);
    auto recorder = std::make_shared<StreamDiagnosticsRecorder>(StreamDiagnosticsSide::receiver, on, diagnosticsNowMs());
    ShownPictures shown(recorder);
    const double wall = 1'700'000'000'000.0;
    shown.useClockOffset(0);
    shown.noteShown(shownAt(0, wall - 30));
    shown.noteShown(shownAt(500, wall + 500 - 480));  // held up: 480 ms old, 450 ms frozen
    const auto snapshot = recorder->currentSnapshot();
    EXPECT_EQ(snapshot.counterValue(DiagnosticsCounter::presentationFreezes), 1);
    const auto* ages = snapshot.stageSummary(DiagnosticsStage::presentationShownAge);
    ASSERT_NE(ages, nullptr);
    EXPECT_EQ(ages->count, 2);
    EXPECT_GE(ages->max, 400);
}

}  // namespace
}  // namespace velkora::testing
