// The lab's fixture between two real programs: the sender, started for a lab scenario with diagnostics on,
// shows the fixture on its screen (under openbox) and mirrors it to the receiver, whose probe reads the
// frame-ID strip from every decoded picture and reports the counts in its "stats". The picture the
// receiver shows carries IDs that only go forward. And the scripted starts of the sender's lab window.
// Needs root (namespaces); fails, never skips, without it.
#include <set>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "support/PrivateBus.h"
#include "support/TestOpenbox.h"

namespace velkora::testing {
namespace {

constexpr const char* kDiagnosticsOn = R"("privacyShield.remote": false, "streamDiagnosticsEnabled": true)";

// The largest value of `key` in the "diag" summaries the sender logged from the receiver's "stats".
std::optional<double> largestLogged(const std::string& log, const std::string& key) {
    std::optional<double> largest;
    const std::string pattern = "\"" + key + "\":";
    for (size_t at = log.find(pattern); at != std::string::npos; at = log.find(pattern, at + 1)) {
        const double value = std::strtod(log.c_str() + at + pattern.size(), nullptr);
        if (!largest || value > *largest) largest = value;
    }
    return largest;
}

class PerformanceLabFixtureProgram : public EndToEnd {
protected:
    // The frame ID in the top of the receiver's picture, read as the probe reads a decoded picture.
    std::optional<uint32_t> shownFrameID(const Rect& window) {
        const Rect picture = fitted(videoArea(window), streamed.width, streamed.height);
        const auto top = grab(receiverScreen.c, receiverScreen.root(), picture.x, picture.y, picture.width, picture.height / 4);
        if (!top) return std::nullopt;
        std::vector<uint8_t> luma(size_t(top->width) * top->height);
        for (int y = 0; y < top->height; ++y)
            for (int x = 0; x < top->width; ++x) {
                const uint8_t* p = top->at(x, y);
                luma[size_t(y) * top->width + x] = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
            }
        std::vector<uint8_t> buffer;
        const auto found = PerformanceLabFrameIDProbe::search({luma.data(), top->width, top->height, top->width, false}, buffer);
        if (!found) return std::nullopt;
        return found->reading.frameID;
    }

    std::optional<TestOpenbox> openbox;
};

TEST_F(PerformanceLabFixtureProgram, TheReceiverReadsTheFixturesFrameIDsFromTheMirroredStream) {
    openbox.emplace(senderX.display(), senderScreen.c);
    ASSERT_TRUE(openbox->ready()) << "openbox did not start on the sender's server";
    ASSERT_NO_FATAL_FAILURE(addReceiverDefaults(R"("streamDiagnosticsEnabled": true)"));
    senderQtPlatform = "xcb";
    senderArguments = {"-performanceLabScenario", "mirror.frame-counter"};
    ASSERT_NO_FATAL_FAILURE(connect("mirror", kDiagnosticsOn));
    ASSERT_TRUE(sender.waitForLog("performance lab: fixture opened for frame-counter@1:counter/60", 30s)) << sender.log();

    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    std::optional<uint32_t> first;
    for (int i = 0; i < 600 && !first; ++i) {
        first = shownFrameID(*window);
        if (!first) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(first) << "the receiver never showed the fixture's strip\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    // Over 3 s the IDs shown only go forward (a picture shown twice reads the same) and keep changing.
    std::set<uint32_t> seen{*first};
    uint32_t last = *first;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        const auto id = shownFrameID(*window);
        if (!id) continue;  // a picture caught while the window repaints
        ASSERT_GE(*id, last) << "the fixture's frames were shown out of order";
        last = *id;
        seen.insert(*id);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(seen.size(), 10u) << "the fixture's picture froze at " << last;

    // The receiver's own summary: new frame IDs every second, read from its decoded pictures.
    bool counted = false;
    for (int i = 0; i < 300 && !counted; ++i) {
        counted = largestLogged(sender.log(), "fidU").value_or(0) > 0;
        if (!counted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(counted) << sender.log() << "\n---- receiver\n" << receiver.log();
}

// A scripted start is checked before anything opens: with diagnostics off it is ignored, and a scenario
// the catalogue does not hold is rejected; either way no fixture opens.
TEST_F(PerformanceLabFixtureProgram, AScriptedStartIsIgnoredWithDiagnosticsOffAndRejectedForAnUnknownScenario) {
    struct Case {
        const char* scenario;
        const char* defaults;
        const char* logged;
    };
    for (const auto& c : std::vector<Case>{
             {"extend.idle", R"("privacyShield.remote": false)", "performance lab: start request ignored, streaming diagnostics are off"},
             {"nope", kDiagnosticsOn, "performance lab: start request rejected (unknown scenario or bad fields)"}}) {
        senderArguments = {"-performanceLabScenario", c.scenario};
        ASSERT_NO_FATAL_FAILURE(startSender("mirror", c.defaults));
        EXPECT_TRUE(sender.waitForLog(c.logged, 10s)) << sender.log();
        EXPECT_EQ(sender.log().find("performance lab: fixture opened"), std::string::npos) << sender.log();
        senderProgram.reset();
    }
}

// Diagnostics on, the launch arguments open the one "Performance Lab" window with their run (a trial
// count that is not a number counts 3), and the trigger on the session bus reads and removes the request a
// script stored in the defaults file; one it does not accept is logged and opens nothing.
TEST_F(PerformanceLabFixtureProgram, TheLaunchArgumentsAndTheTriggerStartTheLabWindowsRun) {
    PrivateBus bus(sender.root() / "session-bus");
    ASSERT_TRUE(bus.up());
    moreSenderEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    senderQtPlatform = "xcb";
    senderArguments = {"-performanceLabScenario", "extend.idle", "-performanceLabTrials", "abc"};
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kDiagnosticsOn));
    ASSERT_TRUE(sender.waitForLog("performance lab: scripted run of extend.idle with 3 trials", 10s)) << sender.log();
    std::optional<Rect> lab;
    for (int i = 0; i < 200 && !(lab = findWindow(senderScreen.c, "Performance Lab")); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(lab) << "no Performance Lab window";

    // The script's request, written into the program's own defaults file while it runs.
    const auto file = sender.root() / "config" / "Velkora" / "defaults.json";
    nlohmann::json stored = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    stored["performanceLabStartRequest"] = "scenario=nope";
    {
        std::ofstream(file.string() + ".new") << stored.dump();
        std::filesystem::rename(file.string() + ".new", file);
    }
    sd_bus* client = bus.connect();
    ASSERT_TRUE(client);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(client, "org.velkora.Velkora", "/org/velkora/Velkora/PerformanceLab",
                                          "org.velkora.Velkora.PerformanceLab", "Start", &error, &reply, "");
    EXPECT_GE(called, 0) << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_unref(client);
    ASSERT_TRUE(sender.waitForLog("performance lab: start request rejected (unknown scenario or bad fields)", 10s)) << sender.log();
    const nlohmann::json after = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    EXPECT_FALSE(after.contains("performanceLabStartRequest")) << after.dump();
}

// A script asking for the synthetic scenario gets the self-test from the lab window it opens: one whole
// synthetic bundle of three trials in the default folder, dated by the self-test's fixed clock.
TEST_F(PerformanceLabFixtureProgram, AScriptedSelfTestWritesItsSyntheticBundleFromTheLabWindow) {
    senderQtPlatform = "xcb";
    senderArguments = {"-performanceLabScenario", "synthetic.self-test"};
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kDiagnosticsOn));
    ASSERT_TRUE(sender.waitForLog("performance lab: scripted self-test wrote its bundle", 60s)) << sender.log();
    EXPECT_TRUE(findWindow(senderScreen.c, "Performance Lab")) << "no Performance Lab window";
    EXPECT_EQ(sender.log().find("performance lab: scripted run"), std::string::npos) << "a live run was begun\n" << sender.log();

    const fs::path parent = sender.root() / "data" / "Velkora" / "PerformanceLab";
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(parent)) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().filename(), "perf-lab-synthetic.self-test-20261117-0000-synthetic");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(runs.front())) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"manifest.json", "trial-01.json", "trial-02.json", "trial-03.json"}));
    const auto manifest = nlohmann::json::parse(std::ifstream(runs.front() / "manifest.json"), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest.value("synthetic", false), true);
    EXPECT_EQ(manifest["plan"]["scenario"]["id"], "synthetic.self-test");
    EXPECT_EQ(manifest["trials"].size(), 3u);
    for (int trial = 1; trial <= 3; ++trial) {
        const auto record = nlohmann::json::parse(std::ifstream(runs.front() / ("trial-0" + std::to_string(trial) + ".json")), nullptr, false);
        ASSERT_TRUE(record.is_object()) << trial;
        EXPECT_EQ(record["trialIndex"], trial);
        EXPECT_EQ(record["synthetic"], true);
        EXPECT_FALSE(record["windows"].empty()) << trial;
    }
}

// With diagnostics off the launch arguments are ignored before any window opens.
TEST_F(PerformanceLabFixtureProgram, WithDiagnosticsOffTheLaunchArgumentsOpenNoLabWindow) {
    senderQtPlatform = "xcb";
    senderArguments = {"-performanceLabScenario", "extend.idle"};
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    ASSERT_TRUE(sender.waitForLog("performance lab: start request ignored, streaming diagnostics are off", 10s)) << sender.log();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(findWindow(senderScreen.c, "Performance Lab"));
    EXPECT_EQ(sender.log().find("performance lab: scripted run"), std::string::npos) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
