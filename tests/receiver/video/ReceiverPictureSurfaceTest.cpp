// The window's picture hand-over: decoded pictures go to the main actor as they are, only the newest
// waiting, a removal taking the place of a picture still waiting (and a picture after it taking its
// place), and nothing delivered once the window is gone.
#include <gtest/gtest.h>

#include "support/FlatPicture.h"
#include "support/ManualScheduler.h"
#include "views/receiver/ReceiverPictureSurface.h"

namespace velkora::testing {

namespace {

struct SurfaceFixture {
    ManualScheduler main;
    std::vector<DecodedPictureRef> delivered;
    std::shared_ptr<ReceiverPictureSurface> surface =
        ReceiverPictureSurface::create(main, [this](DecodedPictureRef picture) { delivered.push_back(std::move(picture)); });
    DecodedPictureRef show() {
        DecodedPictureRef picture = flatPicture(64, 36, {{200, 40, 40}});
        surface->showPicture(picture);
        return picture;
    }
};

TEST(ReceiverPictureSurface, OnlyTheNewestPictureWaitsAndItComesAsItWasDecoded) {
    SurfaceFixture f;
    f.show();
    f.show();
    const auto newest = f.show();
    f.main.drain();
    EXPECT_EQ(f.delivered, std::vector<DecodedPictureRef>{newest});
    const auto next = f.show();
    f.main.drain();
    EXPECT_EQ(f.delivered, (std::vector<DecodedPictureRef>{newest, next}));
}

TEST(ReceiverPictureSurface, ARemovalAndAPictureAfterItEachTakeThePlaceOfWhatWaits) {
    struct Case {
        const char* name;
        std::vector<bool> steps;  // a picture (true) or a removal, before the main actor runs
        bool picture;             // what is delivered: the last picture, or the removal
    };
    const Case cases[] = {
        {"a removal after a picture", {true, false}, false},
        {"a picture after a removal", {true, false, true}, true},
        {"a removal alone", {false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceFixture f;
        DecodedPictureRef last;
        for (bool picture : c.steps) {
            if (picture) last = f.show();
            else f.surface->removePicture();
        }
        f.main.drain();
        EXPECT_EQ(f.delivered, std::vector<DecodedPictureRef>{c.picture ? last : nullptr});
    }
}

TEST(ReceiverPictureSurface, NothingIsDeliveredOnceDetachedEvenWhatWasAlreadyOnItsWay) {
    SurfaceFixture f;
    f.show();
    f.surface->detach();
    f.show();
    f.surface->removePicture();
    f.main.drain();
    EXPECT_TRUE(f.delivered.empty());
}

}  // namespace
}  // namespace velkora::testing
