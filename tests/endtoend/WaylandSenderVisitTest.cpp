// The visit to a sender on a GNOME Wayland desktop with the least around it: the receiver in the receiver
// role on Xvfb, on the accessibility bus, paired beforehand with the sender's folders; the sender in the
// other namespace, started by the visit on GNOME's compositor without a screen.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "WaylandSenderVisit.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"

namespace velkora::testing {
namespace {

class WaylandSenderVisitTest : public EndToEnd {
protected:
    WaylandSenderVisitTest() : EndToEnd(1280, 800) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
    }
    AccessibleTree tree{AccessibilityDesktop::shared().address()};
};

TEST_F(WaylandSenderVisitTest, WindowsSaysWhyUntilThePortalRunsThenTilesTheSharedWindowsAndTheOwnerAloneAnswersThePanels) {
    visitWaylandSender({net.sender, net.senderAddress, sender, logind.address(), home / "desktop", net.receiver, receiver,
                        receiverProgram->pid(), receiverX.display(), tree, [this](int x, int y) {
                            click(receiverScreen.c, receiverScreen.root(), x, y);
                            return true;
                        },
                        {}, WAYLAND_VISIT_OUTPUT_DIR});
}

}  // namespace
}  // namespace velkora::testing
