// A picture is streamed exactly while a connection is up and its stream has a size.
#include <gtest/gtest.h>

#include "receiver/ReceiverStreamActivity.h"

namespace velkora::testing {
namespace {

TEST(ReceiverStreamActivity, StreamsWhileConnectedWithAPictureSizeAndReportsOnlyChanges) {
    std::vector<bool> changes;
    ReceiverStreamActivity activity([&](bool streaming) { changes.push_back(streaming); });
    activity.setConnected(false);
    activity.setConnected(true);       // no picture yet
    activity.setVideoSize(1920, 1080);  // now streaming
    activity.setVideoSize(1280, 720);   // still streaming
    activity.setVideoSize(0, 0);        // a new connection's first moments
    activity.setVideoSize(1280, 720);
    activity.setConnected(false);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false}));
}

}  // namespace
}  // namespace velkora::testing
