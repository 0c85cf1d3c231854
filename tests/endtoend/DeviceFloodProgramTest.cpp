// A paired device that floods the real sender with messages that each cause a log line: the log keeps
// every line it held before, grows by less than a megabyte, and says how many lines it left out.
// Needs root (namespaces); fails, never skips, without it.
#include <fstream>

#include "EndToEndFixture.h"
#include "support/ChildProcess.h"

namespace velkora::testing {
namespace {

class DeviceFlood : public EndToEnd {};

// How often `text` stands in `log`.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// A device in Window mode without control sends 3,000 window actions of 7,000 bytes each, then 20,000
// messages nested 65 levels deep, then asks for a key frame. The log still begins with all it held before,
// grew by less than a megabyte, and has no more of each flood's lines than its budget lets through in the
// time they took (64 actions and 8 refusals in ten seconds), each action cut to its start; once the
// budgets' windows are over, one more of each is logged with the count of those left out.
TEST_F(DeviceFlood, TwoFloodsOfADeviceLeaveTheLogAsItWasBeforeThemAndSmall) {
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    const fs::path script = home / "window-script";
    std::ofstream(script).close();
    auto device = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress,
                                 kReceiverID, "window", script.string()},
        receiver.environment());
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode started canvas=", 90s)) << sender.log() << "\n---- device\n" << device->output();
    std::this_thread::sleep_for(2s);
    const size_t keyframes = sender.count("phone requested keyframe");
    const std::string before = sender.log();
    ASSERT_FALSE(before.empty());

    const std::string action(7000, 'a');
    const std::string deep = R"({"type":"ping","x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    const auto started = std::chrono::steady_clock::now();
    {
        std::ofstream out(script, std::ios::app);
        out << "repeat 3000 " << nlohmann::json{{"type", "windowAction"}, {"action", action}, {"window", 1}}.dump() << "\n";
        out << "repeat 20000 " << deep << "\n";
        out << R"({"type":"kf"})" << "\n";
    }
    // The key frame is asked for after both floods: its line says the sender read them all.
    ASSERT_TRUE(sender.waitForLog("phone requested keyframe", 240s, keyframes + 1)) << sender.log().substr(before.size());
    const auto windows = size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() / 10 + 2);
    // Once the budgets' windows are over, the next line of each flood counts what was left out.
    std::this_thread::sleep_for(11s);
    {
        std::ofstream out(script, std::ios::app);
        out << nlohmann::json{{"type", "windowAction"}, {"action", action}, {"window", 1}}.dump() << "\n" << deep << "\n"
            << R"({"type":"kf"})" << "\n";
    }
    ASSERT_TRUE(sender.waitForLog("phone requested keyframe", 60s, keyframes + 2)) << sender.log().substr(before.size());
    std::this_thread::sleep_for(1s);
    const std::string after = sender.log();
    EXPECT_TRUE(after.starts_with(before)) << "the log lost what it held before the floods";
    EXPECT_LT(after.size() - before.size(), size_t(1) << 20);
    const std::string added = after.substr(std::min(before.size(), after.size()));
    const std::string ignored = "workspace: window action " + std::string(64, 'a') + "\u2026 ignored: this session has no control";
    EXPECT_GE(occurrences(added, ignored), 1u) << added.substr(0, 2000);
    EXPECT_LE(occurrences(added, ignored), 64u * windows);
    EXPECT_EQ(occurrences(added, std::string(65, 'a')), 0u) << "no action is logged whole";
    const std::string refused = "control message refused: nested deeper than 64 levels (";
    EXPECT_GE(occurrences(added, refused), 1u) << added.substr(0, 2000);
    EXPECT_LE(occurrences(added, refused), 8u * windows);
    EXPECT_NE(added.find(ignored + " ("), std::string::npos) << added.substr(0, 2000);
    EXPECT_NE(added.find(" bytes) ("), std::string::npos) << added.substr(0, 2000);
    EXPECT_FALSE(senderProgram->waitForExit(0s).has_value()) << "the sender goes on\n" << added.substr(0, 2000);
    device->signal(SIGKILL);
    device->waitForExit(10s);
}

}  // namespace
}  // namespace velkora::testing
