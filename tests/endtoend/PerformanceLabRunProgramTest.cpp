// A whole lab run between two real programs: the sender streams Extend to the receiver with diagnostics on
// at both, a script starts three trials of "extend.idle" at launch, and the operator's Ready is pressed
// before the run and before each trial in the sender's "Performance Lab" window, as a screen reader
// presses it or by the Return key. The run measures the live
// session's recorder trial by trial and writes one bundle folder. The trials take real time: a 10 s
// warm-up and six 5 s windows each, then the wait for the receiver's summaries.
// Needs root (namespaces); fails, never skips, without it.
#include <set>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"

namespace velkora::testing {
namespace {

constexpr const char* kDiagnosticsOn = R"("privacyShield.remote": false, "streamDiagnosticsEnabled": true)";

nlohmann::json readJSON(const fs::path& file) { return nlohmann::json::parse(std::ifstream(file), nullptr, false); }

class PerformanceLabRunProgram : public EndToEnd {};

TEST_F(PerformanceLabRunProgram, AThreeTrialRunOfExtendIdleWritesOneBundleOfTheLiveSession) {
    ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
    AccessibleTree tree(AccessibilityDesktop::shared().address());
    ASSERT_TRUE(tree.joined());
    moreSenderEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(addReceiverDefaults(R"("streamDiagnosticsEnabled": true)"));
    senderQtPlatform = "xcb";
    senderArguments = {"-performanceLabScenario", "extend.idle"};
    ASSERT_NO_FATAL_FAILURE(connect("extend", kDiagnosticsOn));
    ASSERT_TRUE(sender.waitForLog("performance lab: scripted run of extend.idle with 3 trials", 10s)) << sender.log();
    ASSERT_TRUE(waitForReceiverWindow()) << receiver.log();

    // The operator's part: Ready after the set-up steps, then Ready before each trial.
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, [](const AccessibleElement& e) {
        return e.role == "label" && e.name.ends_with("\u2022 Start an Extend session; move the pointer off the extended display.");
    })) << tree.describe(pid);
    ASSERT_TRUE(tree.waitFor(pid, "label", "Set up:")) << tree.describe(pid);
    ASSERT_TRUE(tree.press(pid, "push button", "Ready")) << tree.describe(pid);
    // Each trial: a 10 s warm-up, up to 35 s for six whole windows, up to 15 s for the receiver.
    for (int trial = 1; trial <= 3; ++trial) {
        const std::string before = "Before trial " + std::to_string(trial) + ":";
        ASSERT_TRUE(tree.waitFor(pid, "label", before, 90s)) << tree.describe(pid) << sender.log();
        if (trial == 2) {
            // Return does it too, the window having the keyboard.
            const auto lab = findWindow(senderScreen.c, "Performance Lab");
            ASSERT_TRUE(lab) << "no Performance Lab window";
            xcb_set_input_focus(senderScreen.c, XCB_INPUT_FOCUS_POINTER_ROOT, lab->window, XCB_CURRENT_TIME);
            waitForServer(senderScreen.c);
            typeKey(senderScreen.c, kKeyReturn);
        } else {
            ASSERT_TRUE(tree.press(pid, "push button", "Ready")) << tree.describe(pid);
        }
        const std::string warming = "Trial " + std::to_string(trial) + ": warming up, ";
        EXPECT_TRUE(tree.waitFor(pid, [&](const AccessibleElement& e) { return e.role == "label" && e.name.starts_with(warming); }))
            << tree.describe(pid);
    }
    ASSERT_TRUE(tree.waitFor(pid, "label", "Done: 3 trials written.", 90s)) << tree.describe(pid) << sender.log();

    const fs::path parent = sender.root() / "data" / "Velkora" / "PerformanceLab";
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(parent)) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u) << sender.log();
    EXPECT_TRUE(runs.front().filename().string().starts_with("perf-lab-extend.idle-")) << runs.front();

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(runs.front())) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"manifest.json", "trial-01.json", "trial-02.json", "trial-03.json"}));
    const auto manifest = readJSON(runs.front() / "manifest.json");
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["plan"]["scenario"]["id"], "extend.idle");
    EXPECT_EQ(manifest["synthetic"], false);
    EXPECT_TRUE(manifest["environment"].contains("context")) << "no window of the live session was taken";
    ASSERT_EQ(manifest["trials"].size(), 3u);
    for (int trial = 1; trial <= 3; ++trial) {
        const auto record = readJSON(runs.front() / ("trial-0" + std::to_string(trial) + ".json"));
        ASSERT_TRUE(record.is_object()) << trial;
        EXPECT_EQ(record["scenarioID"], "extend.idle");
        EXPECT_EQ(record["trialIndex"], trial);
        EXPECT_EQ(manifest["trials"][trial - 1]["index"], trial);
        EXPECT_EQ(record["requestedWindows"], 6);
        // The live session was measured all along: its windows were taken, and it never went missing.
        EXPECT_FALSE(record["windows"].empty()) << record.dump();
        EXPECT_FALSE(record["receiverSummaries"].empty()) << "the receiver's summaries were not attributed\n" << record.dump();
        for (const char* lost : {"noSession", "diagnosticsOff", "stalled"})
            EXPECT_EQ(std::find(record["issues"].begin(), record["issues"].end(), lost), record["issues"].end()) << trial << " " << lost;
        EXPECT_NE(record["status"], "failed") << record["status"];
    }
}

}  // namespace
}  // namespace velkora::testing
