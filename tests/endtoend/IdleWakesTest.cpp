// An idle sender sleeps: started on its X server with no session, in the menu bar of a panel on its session
// bus, it waits on its descriptors and wakes for nothing. What is counted is how often its threads were
// woken, never how long anything took.
#include "EndToEndFixture.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/ThreadWakes.h"

namespace velkora::testing {
namespace {

TEST_F(EndToEnd, AnIdleSenderOnX11WakesFewerThanFiftyTimesInTenSeconds) {
    PrivateBus bus(home / "session-bus");
    ASSERT_TRUE(bus.up());
    FakeStatusNotifierWatcher panel(bus);
    ASSERT_TRUE(panel.serving());
    moreSenderEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    senderQtPlatform = "xcb";  // the toolkit on the X server, whose tray item goes to the panel
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(panel.waitForItem()) << sender.log();
    const uint64_t wakes = wakesWhileIdle(senderProgram->pid());
    RecordProperty("wakes", std::to_string(wakes));
    ASSERT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended while idle\n" << sender.log();
    EXPECT_LT(wakes, 50u) << "idle sender on X11\n" << sender.log();
}

}  // namespace
}  // namespace velkora::testing
