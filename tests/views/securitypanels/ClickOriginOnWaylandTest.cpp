// Where a click on an owner-only button came from on a Wayland desktop, where no event tells: the owner's,
// unless a device's injector posted a press or release just before it or holds a button down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <vector>

#include "input/InjectedPresses.h"
#include "support/QtTestApplication.h"
#include "views/guard/InputOriginTracker.h"

namespace velkora {
namespace {

TEST(ClickOriginOnWayland, AClickIsTheOwnersUnlessADeviceJustPostedAPressOrHoldsOne) {
    velkora::testing::application();
    uint32_t now = 10'000;
    InjectedPresses presses([&] { return now; });
    InputOriginTracker tracker(presses, true);
    QPushButton button("Turn Off");
    button.setGeometry(0, 0, 120, 30);
    button.show();
    std::vector<InputOrigin> clicks;
    new ButtonClickOrigin(button, tracker, [&](InputOrigin origin) { clicks.push_back(origin); });
    const auto clickAt = [&](uint32_t stamped) {
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            event.setTimestamp(stamped);
            QApplication::sendEvent(&button, &event);
        }
    };

    clickAt(now);
    presses.posted(true);
    presses.posted(false);
    clickAt(now + 5);  // the device's own click, as the compositor stamps it
    now = 30'000;
    presses.posted(true);  // a device holds the button down
    clickAt(now + 5'000);
    now = 40'000;
    presses.posted(false);
    clickAt(now + 5'000);
    EXPECT_EQ(clicks, (std::vector<InputOrigin>{InputOrigin::thisComputer, InputOrigin::injected, InputOrigin::injected,
                                                InputOrigin::thisComputer}));
}

}  // namespace
}  // namespace velkora
