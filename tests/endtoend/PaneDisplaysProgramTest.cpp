// The receiver program in Window view over a sender whose Xorg shows two monitors, "Left" and "Right": its
// stored layout shows the overview of both beside Right. Through the pane label menus, as a person at the
// receiver holds a label and picks a row, Left gets a pane of its own from the overview's menu, and the
// overview joins Right's pane as a tab; the sender captures each as the tiles ask. The receiver is read as
// a screen reader reads it and clicked through XTest.
// Needs root (namespaces); fails, never skips, without it.
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "SenderMonitors.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"

namespace velkora::testing {
namespace {

// A stored tile's window for the overview of every display, and for one display.
constexpr uint32_t kOverviewWindow = 0x8000'0000u;
constexpr uint32_t displayWindow(uint32_t displayID) { return displayID | kOverviewWindow; }

class PaneDisplaysProgram : public EndToEnd {
protected:
    PaneDisplaysProgram() : tree(AccessibilityDesktop::shared().address()) {}

    void SetUp() override {
        EndToEnd::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(splitIntoTwoMonitors(senderX.display()));
        right = outputlessMonitorID(senderX.display(), "Right");
        ASSERT_TRUE(right);
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
    }
    // The receiver's stored layout for the sender: the overview on the left (w1), Right on the right (w2);
    // both programs started, the sender in Window mode on its own Xorg with no shield over its monitors.
    void start() {
        const auto tile = [&](const char* id, uint32_t window) {
            return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0},
                                  {"fit", "fit"}};
        };
        const nlohmann::json layout{
            {"schema", 3},
            {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})},
                      {"ratios", nlohmann::json::array({0.5, 0.5})}}},
            {"tiles", nlohmann::json::array({tile("w1", kOverviewWindow),
                                             tile("w2", displayWindow(*right))})}};
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
        moreReceiverEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                   {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        senderQtPlatform = "xcb";
        ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                          kReceiverID + R"(": "alwaysAllow"})"));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start display=" + std::to_string(*right) + " ", 90s))
            << describe();
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 overview capture start display=", 30s)) << describe();
    }
    // Holds the pane label titled `label` until its menu opens, then presses the row titled `row`.
    void pickFromLabelMenu(const std::string& label, const std::string& row) {
        const pid_t pid = receiverProgram->pid();
        const auto chip = tree.waitFor(pid, "push button", label, 60s);
        ASSERT_TRUE(chip) << label << "\n" << describe();
        holdAt(receiverScreen.c, receiverScreen.root(), chip->centreX(), chip->centreY(), 1s);
        const auto pressed = tree.waitFor(pid, [&](const AccessibleElement& e) {
            return e.role == "push button" && e.name == row && e.enabled;
        }, 20s);
        ASSERT_TRUE(pressed) << row << "\n" << describe();
        click(receiverScreen.c, receiverScreen.root(), pressed->centreX(), pressed->centreY());
    }
    // Whether the receiver's stored layout for the sender comes to satisfy `wanted` (given its tiles by ID)
    // within 20 s.
    bool storedBecomes(const std::function<bool(const nlohmann::json&)>& wanted) const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
            const auto stored = nlohmann::json::parse(in, nullptr, false);
            const std::string key = "workspace.layout." + senderID;
            if (stored.is_object() && stored.contains(key) && stored[key].is_string()) {
                const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
                nlohmann::json tiles = nlohmann::json::object();
                if (layout.is_object() && layout.contains("tiles") && layout["tiles"].is_array())
                    for (const auto& tile : layout["tiles"])
                        if (tile.is_object() && tile.contains("id")) tiles[tile["id"].get<std::string>()] = tile;
                if (wanted(tiles)) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string describe() {
        return (receiverProgram ? tree.describe(receiverProgram->pid()) : std::string()) + "\n---- receiver\n" + receiver.log() +
               "\n---- sender\n" + sender.log();
    }

    AccessibleTree tree;
    std::optional<uint32_t> right;
};

TEST_F(PaneDisplaysProgram, TheLabelMenusPutAMonitorInAPaneOfItsOwnAndTheOverviewInATab) {
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t overview = kOverviewWindow, rightPane = displayWindow(*right);
    // The overview's menu offers each monitor; Left comes into a third pane, and the sender captures it.
    ASSERT_NO_FATAL_FAILURE(pickFromLabelMenu("Overview", "Show Left in a Pane"));
    std::optional<uint32_t> left;
    ASSERT_TRUE(storedBecomes([&](const nlohmann::json& tiles) {
        if (!tiles.contains("w3")) return false;
        left = tiles["w3"].value("window", 0u) & ~overview;
        return true;
    })) << describe();
    EXPECT_NE(left, right) << describe();
    EXPECT_TRUE(sender.waitForLog("workspace: tile=w3 capture start display=" + std::to_string(*left) + " ", 30s)) << describe();

    // Right's menu takes the overview out of its own pane into Right's as a tab, shown there.
    ASSERT_NO_FATAL_FAILURE(pickFromLabelMenu("Right", "Add Overview as Tab"));
    EXPECT_TRUE(storedBecomes([&](const nlohmann::json& tiles) {
        if (tiles.contains("w1") || !tiles.contains("w2") || !tiles["w2"].contains("tabs")) return false;
        std::vector<uint32_t> tabs;
        for (const auto& tab : tiles["w2"]["tabs"]) tabs.push_back(tab.value("window", 0u));
        return tiles["w2"].value("window", 0u) == overview && tabs == std::vector<uint32_t>{rightPane, overview};
    })) << describe();
    EXPECT_TRUE(sender.waitForLog("workspace: tile=w2 overview capture start display=", 30s)) << describe();
}

}  // namespace
}  // namespace velkora::testing
