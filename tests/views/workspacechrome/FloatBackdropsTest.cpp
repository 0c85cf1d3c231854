// The chrome draws a float from its backdrop while the sender leaves it out of its picture: lifted, or
// put down and landing until the sender reports its view composed; at no other time. Offscreen, over a
// real model on a manual clock.
#include <gtest/gtest.h>


#include <chrono>

#include "ChromeFixture.h"
#include "support/EncodedImage.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ChromeFixture;
using testing::tileShowing;
using testing::windowSource;

std::vector<uint8_t> redJpeg() { return testing::encodedImage(160, 120, QColor(220, 30, 30)); }

// Pane "a" with window 11 and window 12 floating as "b" over its middle, of a sender that lifts floats.
void floatOverPane(ChromeFixture& f) {
    WorkspaceLayout layout = workspaceLayoutApplyingPreset(WorkspacePreset::single, {tileShowing("a", windowSource(11))});
    f.connect(layout.floatingTile(tileShowing("b", windowSource(12)), {0.25, 0.25, 0.5, 0.5}));
    f.model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat", "floatLift"}}});
    WorkspaceCatalogMessage catalog;
    for (uint32_t id : {11u, 12u}) {
        CatalogWindowItem item;
        item.id = id;
        item.generation = 7;
        item.bundleID = "org.example.app";
        item.app = "App";
        item.width = 800;
        item.height = 600;
        catalog.windows.push_back(item);
    }
    f.model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
}

QColor shownAt(QWidget& host, QPointF point) { return host.grab().toImage().pixelColor(point.toPoint()); }

TEST(FloatBackdrops, ALiftedOrLandingFloatIsDrawnFromItsBackdropWhereItsFrameIs) {
    ChromeFixture f;
    floatOverPane(f);
    f.model->handleWorkspaceEvent({WorkspaceEvent::Backdrop{"b", 12, redJpeg(), false}});
    EXPECT_TRUE(f.chrome->floatBackdrops().empty()) << "a float the sender draws is not drawn here";

    f.model->beginFloatMove("b");
    ASSERT_EQ(f.model->liftedFloats().count("b"), 1u);
    ASSERT_EQ(f.chrome->floatBackdrops().size(), 1u);
    const QRectF drawn = f.chrome->floatBackdrops().front().rect;
    const WorkspaceRect frame = f.model->layout().floats.front().frame;
    const QRectF picture = f.chrome->picture();
    EXPECT_NEAR(drawn.center().x(), picture.x() + (frame.x + frame.width / 2) * picture.width(), 1);
    EXPECT_NEAR(drawn.center().y(), picture.y() + (frame.y + frame.height / 2) * picture.height(), 1);
    EXPECT_TRUE(f.chrome->paintedRegion().contains(drawn.center().toPoint())) << "the window shows what is drawn there";
    const QColor lifted = shownAt(f.host, drawn.center());
    EXPECT_GT(lifted.red(), 180) << lifted.name().toStdString();
    EXPECT_LT(lifted.green(), 80);

    // Put down, it is drawn until the sender composed it again.
    f.model->endFloatMove("b", std::nullopt);
    EXPECT_EQ(f.chrome->floatBackdrops().size(), 1u);
    f.main.advance(100ms);
    std::optional<int64_t> epoch;
    for (const auto& message : f.sent)
        if (message.value("type", "") == "workspaceRequest")
            for (const auto& entry : message["tiles"])
                if (entry.value("id", "") == "b") epoch = entry.value("view", int64_t(0));
    ASSERT_TRUE(epoch);
    f.model->handleWorkspaceEvent({WorkspaceEvent::View{{{"b", *epoch}}}});
    f.main.advance(100ms);
    EXPECT_TRUE(f.chrome->floatBackdrops().empty());
    EXPECT_FALSE(f.chrome->paintedRegion().contains(drawn.center().toPoint()));
}

}  // namespace
}  // namespace velkora
