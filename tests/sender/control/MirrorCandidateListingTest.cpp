// The displays offered for mirroring, as listed from the capture service's displays.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sender/mirror/MirrorCaptureStart.h"
#include "sender/mirror/MirrorDisplayCandidate.h"
#include "sender/capture/ShareableContent.h"
#include "support/FakeShareableContentSource.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

// The main display is placed second in the snapshot on purpose, so finding it first in the result
// proves that the listing reorders.
TEST(MirrorCandidateListing, ListsTheMainDisplayFirstAndMarksSoftwareDisplays) {
    ManualScheduler queue;
    auto source = std::make_shared<FakeShareableContentSource>();
    ShareableContent content(source, queue, [](std::string_view) {});
    // Left empty until the callback runs, which tells a listing that never arrived from one that
    // arrived with no displays.
    std::optional<std::vector<MirrorDisplayCandidate>> listed;
    MirrorCaptureStart::listCandidates(content, {}, [&](std::vector<MirrorDisplayCandidate> c) { listed = std::move(c); });
    // The request reaches the source only when the queue runs. Without this drain there would be
    // no pending request for the snapshot to answer.
    queue.drain();
    ASSERT_FALSE(source->pending.empty());
    ShareableContentSnapshot snapshot;
    snapshot.displays = {MonitorDescription{.displayID = 7, .name = "Velkora Virtual 1"},
                         MonitorDescription{.displayID = 3, .name = "eDP-1", .primary = true}};
    source->answer(snapshot);
    // The answer also travels over the queue, so the callback's result is read only after a second
    // drain.
    queue.drain();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].displayID, 3u);
    EXPECT_TRUE((*listed)[0].isMain);
    EXPECT_FALSE((*listed)[0].likelyVirtual);
    EXPECT_TRUE((*listed)[1].likelyVirtual);
}

// Each monitor's size in the window system's pixels is its pixel size over that screen's device pixel
// ratio, read on the listing's thread by the monitor's name.
TEST(MirrorCandidateListing, TheLogicalSizeIsThePixelSizeOverTheScreensRatio) {
    // The queue is run by hand, so asked and listed can be plain locals captured by reference.
    ManualScheduler queue;
    auto source = std::make_shared<FakeShareableContentSource>();
    ShareableContent content(source, queue, [](std::string_view) {});
    std::vector<std::string> asked;
    // Stands in for the lookup of a screen's ratio and records each name it is asked for. The
    // screen called broken returns 0, which cannot be divided by.
    auto ratioOf = [&asked](const std::string& name) {
        asked.push_back(name);
        if (name == "eDP-1") return 2.0;
        if (name == "DP-2") return 1.5;
        if (name == "broken") return 0.0;
        return 1.0;
    };
    std::optional<std::vector<MirrorDisplayCandidate>> listed;
    MirrorCaptureStart::listCandidates(content, ratioOf, [&](std::vector<MirrorDisplayCandidate> c) { listed = std::move(c); });
    queue.drain();
    ASSERT_FALSE(source->pending.empty());
    ShareableContentSnapshot snapshot;
    // The last two numbers of pixels are the width and height; the first two place the monitor and
    // must not affect its size.
    snapshot.displays = {MonitorDescription{.displayID = 1, .name = "eDP-1", .primary = true, .pixels = {0, 0, 3024, 1964}},
                         MonitorDescription{.displayID = 2, .name = "DP-2", .pixels = {3024, 0, 3840, 2160}},
                         MonitorDescription{.displayID = 3, .name = "HDMI-1", .pixels = {0, 1964, 1920, 1080}},
                         MonitorDescription{.displayID = 4, .name = "broken", .pixels = {0, 3044, 800, 600}}};
    source->answer(snapshot);
    queue.drain();
    ASSERT_TRUE(listed);
    struct Expected {
        double logicalWidth, logicalHeight, pixelWidth, pixelHeight;
    };
    // For eDP-1, 3024 / 2 gives 1512 and 1964 / 2 gives 982; for DP-2, 3840 / 1.5 gives 2560 and
    // 2160 / 1.5 gives 1440. The ratio of 0 is treated as 1, so that monitor keeps 800 x 600.
    // These quotients are exact in a double, so plain equality is enough.
    const Expected expected[] = {{1512, 982, 3024, 1964}, {2560, 1440, 3840, 2160}, {1920, 1080, 1920, 1080}, {800, 600, 800, 600}};
    ASSERT_EQ(listed->size(), std::size(expected));
    for (size_t i = 0; i < listed->size(); ++i) {
        SCOPED_TRACE((*listed)[i].name);
        EXPECT_EQ((*listed)[i].logicalWidth, expected[i].logicalWidth);
        EXPECT_EQ((*listed)[i].logicalHeight, expected[i].logicalHeight);
        EXPECT_EQ((*listed)[i].pixelWidth, expected[i].pixelWidth);
        EXPECT_EQ((*listed)[i].pixelHeight, expected[i].pixelHeight);
    }
    // Each name is looked up exactly once, in the order of the snapshot.
    EXPECT_EQ(asked, (std::vector<std::string>{"eDP-1", "DP-2", "HDMI-1", "broken"}));
}

}  // namespace
}  // namespace velkora::testing
