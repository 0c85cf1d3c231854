// A picture is streamed exactly while a connection is up and its stream has a size.
#include <gtest/gtest.h>

#include "receiver/window/ReceiverStreamActivity.h"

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

// A sender that holds its picture back sends none, so no size comes: the stream counts as shown anyway
// (its window says why nothing is there), until the sender lets the picture through or the connection ends.
TEST(ReceiverStreamActivity, APictureHeldBackByTheSenderCountsAsStreamedWhileConnected) {
    std::vector<bool> changes;
    ReceiverStreamActivity activity([&](bool streaming) { changes.push_back(streaming); });
    activity.setPictureHeldBack(true);  // told before the connection is up
    activity.setConnected(true);
    activity.setPictureHeldBack(false);  // let through: no picture yet
    activity.setVideoSize(1280, 720);
    activity.setPictureHeldBack(true);   // locked mid-stream: still streaming
    activity.setConnected(false);
    activity.setConnected(true);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false, true}));
}

}  // namespace
}  // namespace velkora::testing
