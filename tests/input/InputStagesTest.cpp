#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>

#include "input/OwnerCheckInputFilter.h"
#include "input/PressedInputTracker.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::RecordingEventSink;
using Events = std::vector<std::string>;

TEST(PressedInputTracker, ReleasesWhatIsStillDownOnce) {
    auto sink = std::make_shared<RecordingEventSink>();
    PressedInputTracker tracker(sink);
    tracker.key(KEY_A, true);
    tracker.key(KEY_LEFTMETA, true);
    tracker.button(MouseButton::left, true);
    tracker.key(KEY_LEFTMETA, false);
    tracker.key(KEY_B, false);                 // never pressed: dropped
    tracker.button(MouseButton::right, false);  // never pressed: dropped
    sink->take();

    tracker.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));
    tracker.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"releaseAll"}));
}

TEST(OwnerCheckInputFilter, LetsOnlyReleasesThroughWhileTheOwnerIsAsked) {
    auto sink = std::make_shared<RecordingEventSink>();
    bool asking = true;
    OwnerCheckInputFilter filter(sink, [&] { return asking; });
    filter.key(KEY_A, true);
    filter.button(MouseButton::left, true);
    filter.movePointer({1, 2});
    filter.typeCharacter(U'x');
    filter.scroll(0, 1);
    filter.key(KEY_A, false);
    filter.button(MouseButton::left, false);
    filter.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));

    asking = false;
    filter.key(KEY_A, true);
    filter.movePointer({1, 2});
    EXPECT_EQ(sink->take(), (Events{"key 30 down", "move 1,2"}));
}

}  // namespace
}  // namespace velkora
