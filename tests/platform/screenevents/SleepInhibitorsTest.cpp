// Sleep holds through a stand-in logind on a private bus: each hold asks Inhibit for what it holds off, in
// "block" mode, and lasts exactly as long as its handle; a bus without logind gives no hold.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "support/InhibitingLogind.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

TEST(SleepInhibitors, EachHoldLastsAsLongAsItsHandle) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    InhibitingLogind logind(bus);
    LogindSleepInhibitors inhibitors(bus.address());

    // The order of these two calls fixes the numbers used below: request 0 is the idle hold and
    // request 1 the sleep hold.
    auto idle = inhibitors.hold(SleepInhibitors::What::idle, "a device woke this computer");
    auto sleep = inhibitors.hold(SleepInhibitors::What::sleep, "a device woke this computer");
    ASSERT_TRUE(idle && sleep);
    {
        std::lock_guard guard(logind.lock);
        EXPECT_EQ(logind.requests, (std::vector<std::string>{"idle/block", "sleep/block"}));
    }
    EXPECT_FALSE(logind.released(0));
    EXPECT_FALSE(logind.released(1));
    // Dropping the first handle must end request 0 alone, which shows that the holds do not share
    // one inhibitor.
    idle.reset();
    EXPECT_TRUE(logind.released(0, 5000));
    EXPECT_FALSE(logind.released(1)) << "the other hold stays";
    sleep.reset();
    EXPECT_TRUE(logind.released(1, 5000));
}

TEST(SleepInhibitors, AKeepAvailableBlockIsADescriptorTheCallerOwns) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    InhibitingLogind logind(bus);
    // The colon-separated list reaches logind as one request, unsplit. The result carries a plain
    // descriptor, which the caller has to close.
    auto fd = takeLogindInhibitor("sleep:handle-lid-switch", "keep available", bus.address());
    ASSERT_TRUE(fd) << fd.error().message;
    {
        std::lock_guard guard(logind.lock);
        EXPECT_EQ(logind.requests, (std::vector<std::string>{"sleep:handle-lid-switch/block"}));
    }
    EXPECT_FALSE(logind.released(0));
    // The result object is still in scope, so it is this close that ends the block.
    close(fd.value());
    EXPECT_TRUE(logind.released(0, 5000));
}

TEST(SleepInhibitors, WithoutLogindThereIsNoHold) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    // The bus runs here but nobody owns logind's name; the last check has no bus at all. Both give
    // a null handle, so callers must test it before counting on the hold.
    EXPECT_EQ(LogindSleepInhibitors(bus.address()).hold(SleepInhibitors::What::sleep, "test"), nullptr);
    EXPECT_FALSE(takeLogindInhibitor("sleep:handle-lid-switch", "test", bus.address()));
    EXPECT_EQ(LogindSleepInhibitors(std::string("unix:path=/nonexistent/velkora-bus")).hold(SleepInhibitors::What::idle, "test"),
              nullptr);
}

}  // namespace
}  // namespace velkora::testing
