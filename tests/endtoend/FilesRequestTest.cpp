// A paired device asks the real sender program for its files: the driver plays the device (it listens as
// the paired receiver, asks to be dialled back, accepts the invitation and sends a plain files request),
// and the sender's owner is asked in its "Files Request" panel on the sender's own X server. Input made up
// through XTest on that server is what a device's own pointer would be: it grants nothing there.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "OwnerPanelRefusal.h"

namespace velkora::testing {
namespace {

class FilesRequest : public EndToEnd {
protected:
    FilesRequest() { senderQtPlatform = "xcb"; }

    // The lines the device heard from the sender's file service.
    static std::vector<nlohmann::json> filesAnswers(const std::string& output) {
        std::vector<nlohmann::json> answers;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("files ", 0) == 0) answers.push_back(nlohmann::json::parse(line.substr(6), nullptr, false));
        return answers;
    }
};

// The panel's first answers are two rows of two buttons: "Not Now" and "Allow This Session" above
// "Always Allow Approved Folders" and "All Files…". A made-up click on the armed "Allow This Session"
// is refused and logged, and the device hears nothing of it; closing the panel declines once.
TEST_F(FilesRequest, APlainRequestAsksTheOwnerAMadeUpClickGrantsNothingAndClosingThePanelDeclines) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("remoteFilesEnabled": true)"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID},
                        receiver.environment());
    const std::optional<Rect> panel = waitForPanel(senderScreen, "Files Request");
    ASSERT_TRUE(panel) << sender.log() << "\n---- device\n" << device.output();
    EXPECT_TRUE(sender.waitForLog("files: asking the owner to allow browsing", 10s)) << sender.log();

    // Up the column 20 points in from the content's right edge: "All Files…", then "Allow This Session";
    // up the left one: "Always Allow Approved Folders", then "Not Now".
    // Waited for: a panel just mapped may not be drawn yet.
    const int right = panel->x + panel->width - 24, left = panel->x + 24;
    std::optional<std::pair<int, int>> allow, notNow;
    for (int i = 0; i < 200 && !(allow && notNow); ++i) {
        allow = buttonUpColumn(senderScreen.c, *panel, right - 20, 24, 2);
        notNow = buttonUpColumn(senderScreen.c, *panel, left + 20, 24, 2);
        if (!(allow && notNow)) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(allow && notNow) << "no buttons drawn on the panel";
    ASSERT_NEAR(allow->second, notNow->second, 3) << "one row";
    // Armed, its label is drawn in the same colour as the label of "Not Now", which is never held back.
    const int middle = panel->x + panel->width / 2;
    bool armed = false;
    for (int i = 0; i < 200 && !armed; ++i) {
        const auto grant = darkestAround(senderScreen.c, senderScreen.root(), middle + 4, right, allow->second);
        const auto plain = darkestAround(senderScreen.c, senderScreen.root(), left, middle - 4, notNow->second);
        armed = grant && plain && *grant <= *plain;
        if (!armed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(armed) << "the panel's grants never armed";

    const std::string output =
        refuseMadeUpGrantThenClose(senderScreen, sender, device, "Files Request", panel->window, allow->first, allow->second);
    // Every answer before the denial says the owner is being asked: the click granted nothing.
    const auto answers = filesAnswers(output);
    ASSERT_FALSE(answers.empty()) << output;
    for (size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i].value("state", ""), "asking") << output;
    EXPECT_EQ(answers.back().value("state", ""), "denied") << output;
    EXPECT_EQ(sender.count("files: declined"), 1u) << sender.log();
    EXPECT_EQ(sender.count("files: asking the owner to allow browsing"), 1u) << "the owner is asked once\n" << sender.log();
}

}  // namespace
}  // namespace velkora::testing
