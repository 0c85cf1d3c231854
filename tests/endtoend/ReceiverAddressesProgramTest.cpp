// A device that advertises another list of addresses in a later hello: the real sender, told to probe
// for cable paths even over this wired link, tries the new list at once, once, and says so; the same
// list again changes nothing. The device is played by the driver, its hellos written into its script.
// Needs root (namespaces); fails, never skips, without it.
#include <fstream>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "support/ChildProcess.h"

namespace velkora::testing {
namespace {

constexpr char kChanged[] = "receiver addrs changed (2) \u2014 probing cable paths now";

using ReceiverAddressesProgram = EndToEnd;

TEST_F(ReceiverAddressesProgram, AChangedAddressListIsProbedOnceAndTheSameListAgainIsNot) {
    ASSERT_NO_FATAL_FAILURE(startSender("window", R"("forceUpgradeProbe": true)"));
    const fs::path script = home / "addresses-script";
    std::ofstream(script).close();
    // Addresses of the documentation range: nothing answers there, so no probe takes the session over.
    const nlohmann::json first = {{"addrs", {"192.0.2.10"}}};
    auto device = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device",
                                 net.senderAddress, kReceiverID, "window", script.string(), first.dump()},
        receiver.environment());
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode started canvas=", 90s))
        << sender.log() << "\n---- device\n" << device->output();
    // The regular rounds try the first list.
    ASSERT_TRUE(sender.waitForLog("probing 1 candidate cable paths (direct 1", 30s)) << sender.log();
    ASSERT_EQ(sender.count("sessionDebug: applicationReady generation="), 1u) << sender.log();

    // The hello the driver sent, with one more address.
    const nlohmann::json later = {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                                  {"id", kReceiverID}, {"pv", 23}, {"device", "Tablet"}, {"ws", 1},
                                  {"addrs", {"192.0.2.10", "192.0.2.11"}}};
    std::ofstream(script, std::ios::app) << later.dump() << "\n";
    ASSERT_TRUE(sender.waitForLog(kChanged, 30s)) << sender.log() << "\n---- device\n" << device->output();
    EXPECT_TRUE(sender.waitForLog("probing 2 candidate cable paths (direct 2", 10s)) << sender.log();

    std::ofstream(script, std::ios::app) << later.dump() << "\n";
    ASSERT_TRUE(sender.waitForLog("sessionDebug: applicationReady generation=", 30s, 3)) << sender.log();
    // Well past the regular round after the hello: the one at once was the only new one.
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(sender.count(kChanged), 1u) << sender.log();
    EXPECT_EQ(sender.count("receiver addrs changed ("), 1u) << sender.log();
    EXPECT_EQ(sender.count("probing 2 candidate cable paths"), 1u) << sender.log();
    EXPECT_EQ(sender.count("cable path answered"), 0u) << sender.log();

    device->signal(SIGKILL);
    ASSERT_TRUE(device->waitForExit(10s));
}

}  // namespace
}  // namespace velkora::testing
