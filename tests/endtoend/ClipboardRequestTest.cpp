// A paired device asks to join the real sender's clipboard with no clipboard policy stored for it: the
// driver plays the device (it listens as the paired receiver, asks to be dialled back, accepts the
// invitation and sends a clip join), and the sender's owner is asked in its "Clipboard Request" panel on
// the sender's own X server. Input made up through XTest on that server is what a device's own pointer
// would be: it allows nothing there, and the device keeps hearing that the owner is being asked.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "OwnerPanelRefusal.h"

namespace velkora::testing {
namespace {

// The middles of the runs of pixels along row `y` of `panel` that differ from its background (read in
// its bottom left corner), left to right: across a row of buttons, one a button. Gaps of up to two
// pixels belong to the run, as a button's shading may cross the background's shade.
std::vector<int> runsAlongRow(xcb_connection_t* c, const Rect& panel, int y) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto row = grab(c, root, panel.x, y, panel.width, 1);
    auto corner = grab(c, root, panel.x + 4, panel.y + panel.height - 4, 1, 1);
    std::vector<int> middles;
    if (!row || !corner) return middles;
    auto background = [&](int x) { return std::equal(corner->at(0, 0), corner->at(0, 0) + 3, row->at(x, 0)); };
    for (int x = 0; x < row->width; ++x) {
        if (background(x)) continue;
        const int left = x;
        int right = x;
        for (int gap = 0; x < row->width && gap <= 2; ++x) {
            if (background(x)) {
                ++gap;
            } else {
                gap = 0;
                right = x;
            }
        }
        middles.push_back(panel.x + (left + right) / 2);
    }
    return middles;
}

// The "clip" messages the device heard from the sender's clipboard hub.
std::vector<nlohmann::json> clipMessages(const std::string& output) {
    std::vector<nlohmann::json> messages;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("clip ", 0) == 0) messages.push_back(nlohmann::json::parse(line.substr(5), nullptr, false));
    return messages;
}

class ClipboardRequest : public EndToEnd {
protected:
    ClipboardRequest() { senderQtPlatform = "xcb"; }
};

// The panel's answers are one row: "Not Now", "Allow This Session" and, when offered, "Always Allow". A
// made-up click on the armed "Allow This Session" is refused and logged, the panel stays and the device
// still reads "asking"; closing the panel declines once.
TEST_F(ClipboardRequest, AJoinAsksTheOwnerAMadeUpClickAllowsNothingAndClosingThePanelDeclines) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("clipboard.enabled": true)"));
    ChildProcess device(
        {"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "clip"},
        receiver.environment());
    const std::optional<Rect> panel = waitForPanel(senderScreen, "Clipboard Request");
    ASSERT_TRUE(panel) << sender.log() << "\n---- device\n" << device.output();

    // The button row is the panel's lowest content: the first run up from the bottom edge, lowest among
    // columns across the middle half (a column may pass between two buttons). Along it, the buttons from
    // the left. Waited for: a panel just mapped may not be drawn yet.
    std::vector<int> buttons;
    int rowY = 0;
    for (int i = 0; i < 200 && (buttons.size() < 2 || buttons.size() > 3); ++i) {
        rowY = 0;
        for (int x = panel->x + panel->width / 4; x < panel->x + panel->width * 3 / 4; x += 8)
            if (auto row = buttonUpColumn(senderScreen.c, *panel, x, 8, 1)) rowY = std::max(rowY, row->second);
        buttons = rowY ? runsAlongRow(senderScreen.c, *panel, rowY) : std::vector<int>{};
        if (buttons.size() < 2 || buttons.size() > 3) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(buttons.size() == 2 || buttons.size() == 3) << "no row of two or three buttons on the panel: " << buttons.size();
    const int notNow = buttons[0], allow = buttons[1];
    // Armed, its label is drawn in the same colour as the label of "Not Now", which is never held back.
    const int halfGap = (allow - notNow) / 2;
    bool armed = false;
    for (int i = 0; i < 200 && !armed; ++i) {
        const auto grant = darkestAround(senderScreen.c, senderScreen.root(), allow - halfGap + 4, allow + halfGap - 4, rowY);
        const auto plain = darkestAround(senderScreen.c, senderScreen.root(), notNow - halfGap + 4, notNow + halfGap - 4, rowY);
        armed = grant && plain && *grant <= *plain;
        if (!armed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(armed) << "the panel's allowing buttons never armed";

    const std::string output =
        refuseMadeUpGrantThenClose(senderScreen, sender, device, "Clipboard Request", panel->window, allow, rowY);
    // Every state before the refusal says the owner is being asked: the click allowed nothing.
    std::vector<std::string> states;
    for (const auto& message : clipMessages(output))
        if (message.value("op", "") == "state") states.push_back(message.value("state", ""));
    ASSERT_GE(states.size(), 2u) << output;
    for (size_t i = 0; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], "asking") << output;
    EXPECT_EQ(states.back(), "denied") << output;
}

}  // namespace
}  // namespace velkora::testing
