// The window's picture hand-over: pictures made at the size shown, only the newest waiting for the main
// actor (and for the converter queue, when there is one), images used again never while the main actor
// still holds them, a new size shown at once, and nothing delivered once the window is gone.
#include <gtest/gtest.h>

#include "support/FlatPicture.h"
#include "support/ManualScheduler.h"
#include "views/receiver/ReceiverPictureSurface.h"
// Qt's keyword macros last.
#include <QColor>

namespace velkora::testing {
namespace {

const Rgb8 kRed{200, 40, 40}, kGreen{40, 180, 60}, kBlue{50, 70, 210};

bool shows(const QImage& image, Rgb8 colour) {
    if (image.isNull()) return false;
    for (const QPoint at : {QPoint(0, 0), QPoint(image.width() / 2, image.height() / 2), QPoint(image.width() - 1, image.height() - 1)}) {
        const QColor seen = image.pixelColor(at);
        if (std::abs(seen.red() - colour.r) > 3 || std::abs(seen.green() - colour.g) > 3 || std::abs(seen.blue() - colour.b) > 3)
            return false;
    }
    return true;
}

struct SurfaceFixture {
    ManualScheduler main;
    std::vector<QImage> delivered;
    std::shared_ptr<ReceiverPictureSurface> surface =
        ReceiverPictureSurface::create(main, [this](QImage image) { delivered.push_back(std::move(image)); });
    void show(Rgb8 colour) { surface->showPicture(flatPicture(64, 36, {colour})); }
};

TEST(ReceiverPictureSurface, OnlyTheNewestPictureWaitsAndItComesAtTheSizeShown) {
    SurfaceFixture f;
    f.surface->setTargetSize(QSize(32, 18));
    f.show(kRed);
    f.show(kGreen);
    f.show(kBlue);
    f.main.drain();
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_EQ(f.delivered[0].size(), QSize(32, 18));
    EXPECT_TRUE(shows(f.delivered[0], kBlue));
    // Without a size the picture's own is used.
    f.surface->setTargetSize(QSize());
    f.main.drain();
    f.show(kGreen);
    f.main.drain();
    EXPECT_EQ(f.delivered.back().size(), QSize(64, 36));
    EXPECT_TRUE(shows(f.delivered.back(), kGreen));
}

TEST(ReceiverPictureSurface, APictureTheMainActorStillHoldsIsNeverWrittenOver) {
    SurfaceFixture f;
    f.surface->setTargetSize(QSize(32, 18));
    f.show(kRed);
    f.main.drain();
    ASSERT_EQ(f.delivered.size(), 1u);
    const QImage held = f.delivered[0];
    // Many more pictures, each taken and dropped, and some left waiting unread.
    for (int i = 0; i < 3 * int(ReceiverPictureSurface::kKeptImages); ++i) {
        f.show(i % 2 ? kGreen : kBlue);
        if (i % 3) {
            f.main.drain();
            f.delivered.clear();
        }
    }
    f.show(kGreen);
    f.main.drain();
    EXPECT_TRUE(shows(held, kRed));
    ASSERT_FALSE(f.delivered.empty());
    EXPECT_TRUE(shows(f.delivered.back(), kGreen));
}

TEST(ReceiverPictureSurface, ANewSizeShowsTheLastPictureAgainUntilItIsRemoved) {
    SurfaceFixture f;
    f.surface->setTargetSize(QSize(16, 9));
    f.main.drain();
    EXPECT_TRUE(f.delivered.empty()) << "no picture yet";
    f.show(kRed);
    f.main.drain();
    f.surface->setTargetSize(QSize(48, 27));
    f.main.drain();
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_EQ(f.delivered[1].size(), QSize(48, 27));
    EXPECT_TRUE(shows(f.delivered[1], kRed));

    f.surface->removePicture();
    f.main.drain();
    ASSERT_EQ(f.delivered.size(), 3u);
    EXPECT_TRUE(f.delivered[2].isNull());
    f.surface->setTargetSize(QSize(32, 18));
    f.main.drain();
    EXPECT_EQ(f.delivered.size(), 3u) << "a removed picture is not shown again";
}

// With a converter queue of its own, the caller only leaves its picture there: the queue converts the
// newest one waiting when it runs, and a removal drops the one still waiting.
struct ConvertingFixture {
    ManualScheduler main;
    std::shared_ptr<ManualScheduler> converter = std::make_shared<ManualScheduler>();
    std::vector<QImage> delivered;
    std::shared_ptr<ReceiverPictureSurface> surface = ReceiverPictureSurface::create(
        main, [this](QImage image) { delivered.push_back(std::move(image)); }, converter);
    void show(Rgb8 colour) { surface->showPicture(flatPicture(64, 36, {colour})); }
    void run() {
        converter->drain();
        main.drain();
    }
};

TEST(ReceiverPictureSurface, AConverterQueueConvertsOnlyTheNewestPictureWaitingForIt) {
    ConvertingFixture f;
    f.surface->setTargetSize(QSize(32, 18));
    f.show(kRed);
    f.show(kGreen);
    f.main.drain();
    EXPECT_TRUE(f.delivered.empty()) << "converted on the caller's queue";
    f.show(kBlue);
    f.run();
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_EQ(f.delivered[0].size(), QSize(32, 18));
    EXPECT_TRUE(shows(f.delivered[0], kBlue));
    // The next picture goes to the queue again, and a new size shows the last one converted.
    f.show(kRed);
    f.run();
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_TRUE(shows(f.delivered[1], kRed));
    f.surface->setTargetSize(QSize(48, 27));
    f.main.drain();
    ASSERT_EQ(f.delivered.size(), 3u);
    EXPECT_EQ(f.delivered[2].size(), QSize(48, 27));
    EXPECT_TRUE(shows(f.delivered[2], kRed));
}

TEST(ReceiverPictureSurface, APictureStillWaitingForTheConverterIsNotShownAfterARemoval) {
    ConvertingFixture f;
    f.show(kRed);
    f.surface->removePicture();
    f.run();
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_TRUE(f.delivered[0].isNull());
    f.surface->setTargetSize(QSize(32, 18));
    f.main.drain();
    EXPECT_EQ(f.delivered.size(), 1u) << "a removed picture is not shown again";
    f.show(kGreen);
    f.run();
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_TRUE(shows(f.delivered[1], kGreen));
}

TEST(ReceiverPictureSurface, NothingIsDeliveredOnceDetachedEvenWhatWasAlreadyOnItsWay) {
    SurfaceFixture f;
    f.show(kRed);
    f.surface->detach();
    f.show(kGreen);
    f.surface->removePicture();
    f.main.drain();
    EXPECT_TRUE(f.delivered.empty());
}

}  // namespace
}  // namespace velkora::testing
