// Stream diagnostics between the real program and a device: with "streamDiagnosticsEnabled" on, the
// sender streaming Mirror adds its summary of its last 5-second window to every "ping" as "diag"; with it
// off, no ping carries one. Between two real programs with the setting on at both ends, the receiver's
// "stats" carry its own summary, which the sender hears.
// Needs root (namespaces); fails, never skips, without it.
#include <sstream>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "TestScene.h"

namespace velkora::testing {
namespace {

constexpr const char* kNoShield = R"("privacyShield.remote": false)";

// The pings the device heard, in order.
std::vector<nlohmann::json> pingsHeard(const std::string& output) {
    std::vector<nlohmann::json> pings;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ping ", 0) == 0) pings.push_back(nlohmann::json::parse(line.substr(5), nullptr, false));
    return pings;
}

class StreamDiagnostics : public EndToEnd {
protected:
    // The sender streams Mirror of the test scene to the driver's device, with the setting as given;
    // the pings the device heard once it heard `count` of them.
    std::vector<nlohmann::json> pingsOfTheSender(bool diagnosticsOn, size_t count) {
        TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, 60);
        EXPECT_TRUE(scene.ok());
        startSender("mirror", std::string(kNoShield) + R"(, "streamDiagnosticsEnabled": )" + (diagnosticsOn ? "true" : "false"));
        ChildProcess device(
            {"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "pings"},
            receiver.environment());
        EXPECT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- device\n" << device.output();
        // Pings come every 2 s; read the device's lines until enough came (a line it never prints is
        // waited for a second at a time, which reads whatever came meanwhile).
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pingsHeard(device.output()).size() < count && std::chrono::steady_clock::now() < deadline)
            device.waitForOutput("\n(the device is done)", 1s);
        auto pings = pingsHeard(device.output());
        EXPECT_GE(pings.size(), count) << device.output() << "\n---- sender\n" << sender.log();
        return pings;
    }
};

// After 6 s of streaming (the fourth ping) the summary describes a completed window: "v" 1 and a "wseq".
TEST_F(StreamDiagnostics, PingsCarryTheSendersSummaryWhileTheSettingIsOn) {
    const auto pings = pingsOfTheSender(true, 4);
    ASSERT_GE(pings.size(), 4u);
    for (const auto& ping : pings) {
        ASSERT_TRUE(ping.is_object() && ping.contains("diag") && ping["diag"].is_object()) << ping.dump();
        EXPECT_EQ(ping["diag"].value("v", 0), 1) << ping.dump();
    }
    const auto& last = pings.back()["diag"];
    ASSERT_TRUE(last.contains("wseq")) << last.dump();
    EXPECT_GE(last["wseq"].get<double>(), 1) << last.dump();
    // The scene moves: the window counted complete captures and encoder submissions.
    EXPECT_TRUE(last.contains("capU") && last.contains("sub")) << last.dump();
}

TEST_F(StreamDiagnostics, PingsCarryNoSummaryWhileTheSettingIsOff) {
    const auto pings = pingsOfTheSender(false, 4);
    ASSERT_GE(pings.size(), 4u);
    for (const auto& ping : pings) {
        ASSERT_TRUE(ping.is_object()) << ping.dump();
        EXPECT_FALSE(ping.contains("diag")) << ping.dump();
    }
}

TEST_F(StreamDiagnostics, TheReceiversStatsCarryItsSummaryToTheSender) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, 60);
    ASSERT_TRUE(scene.ok());
    {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(stored.front(), '{');
        receiver.storeDefaults("{\"streamDiagnosticsEnabled\": true, " + stored.substr(1));
    }
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(kNoShield) + R"(, "streamDiagnosticsEnabled": true)"));
    // The sender logs every "stats" it hears; the receiver's summary names its arrival rate and series.
    ASSERT_TRUE(sender.waitForLog("\"diag\":{", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("\"arrFps\":", 30s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("\"wid\":", 30s)) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
