// The trackpad layout the sender reports, as the receiver keeps it.
#include <gtest/gtest.h>

#include "receiver/control/ReceiverTrackpadLayout.h"

namespace velkora::testing {
namespace {

ReceiverTrackpadLayout::Facts everythingHolds() {
    ReceiverTrackpadLayout::Facts facts;
    facts.connected = true;
    facts.videoEnabled = false;
    facts.sessionConnected = true;
    facts.localInputSurfaceOpen = true;
    return facts;
}

TEST(TrackpadLayoutState, WithdrawnSupportAlsoWithdrawsControl) {
    ReceiverTrackpadLayout layout;
    layout.setSupported(true);
    layout.setControlGranted(true);
    EXPECT_TRUE(layout.controlGranted());
    layout.setSupported(true);
    EXPECT_TRUE(layout.controlGranted()) << "a welcome that offers it again changes nothing";
    layout.setSupported(false);
    EXPECT_FALSE(layout.supported());
    EXPECT_FALSE(layout.controlGranted());
}

TEST(TrackpadLayoutState, ALayoutIsNotTakenWhileTheReceiverDoesNotWatchForIt) {
    ReceiverTrackpadLayout layout;
    layout.setSupported(true);
    layout.setControlGranted(true);
    const std::vector<TrackpadDisplayGeometry> displays = {{1, {0, 0, 1440, 900}, std::string("Built-in")}};
    // Nothing here asks the sender for layouts, so even with every session condition met none is kept.
    EXPECT_FALSE(layout.apply(everythingHolds(), displays, TrackpadPoint{10, 10}, false));
    EXPECT_TRUE(layout.displays().empty());
    EXPECT_FALSE(layout.cursor());
    auto disconnected = everythingHolds();
    disconnected.connected = false;
    EXPECT_FALSE(layout.apply(disconnected, displays, std::nullopt, false));
    EXPECT_TRUE(layout.displays().empty());
}

}  // namespace
}  // namespace velkora::testing
