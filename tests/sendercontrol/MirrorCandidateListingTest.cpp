// The displays offered for mirroring, as listed from the capture service's displays.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sender/MirrorCaptureStart.h"
#include "sender/MirrorDisplayCandidate.h"
#include "sender/ShareableContent.h"
#include "support/FakeShareableContentSource.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

// The main display comes second in the snapshot and must be listed first, so the ids 7, 3 become
// 3, 7. The display named "Velkora Virtual 1" is marked as likely virtual, while "eDP-1" is not.
TEST(MirrorCandidateListing, ListsTheMainDisplayFirstAndMarksSoftwareDisplays) {
    ManualScheduler queue;
    auto source = std::make_shared<FakeShareableContentSource>();
    ShareableContent content(source, queue, [](std::string_view) {});
    std::optional<std::vector<MirrorDisplayCandidate>> listed;
    MirrorCaptureStart::listCandidates(content, [&](std::vector<MirrorDisplayCandidate> c) { listed = std::move(c); });
    // This drain lets the listing place its request with the source, which holds it in pending.
    // Only after answer() and a second drain does the callback fill listed.
    queue.drain();
    ASSERT_FALSE(source->pending.empty());
    ShareableContentSnapshot snapshot;
    snapshot.displays = {MonitorDescription{.displayID = 7, .name = "Velkora Virtual 1"},
                         MonitorDescription{.displayID = 3, .name = "eDP-1", .primary = true}};
    source->answer(snapshot);
    queue.drain();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].displayID, 3u);
    EXPECT_TRUE((*listed)[0].isMain);
    EXPECT_FALSE((*listed)[0].likelyVirtual);
    EXPECT_TRUE((*listed)[1].likelyVirtual);
}

}  // namespace
}  // namespace velkora::testing
