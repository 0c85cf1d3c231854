#pragma once
// A device played by the driver asks the real sender's owner in a panel: a click made up through XTest
// on the panel's armed grant (what a device's own pointer would be) must be refused and logged while the
// panel stays; the owner then closes the panel, and the device's run ends by itself.
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"

namespace velkora::testing {

// The panel `title` on `screen` once it is mapped, waiting up to a minute.
inline std::optional<Rect> waitForPanel(XConnection& screen, const std::string& title) {
    std::optional<Rect> panel;
    for (int i = 0; i < 1200 && !(panel = findWindow(screen.c, title)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return panel;
}

// Clicks through XTest at (`x`, `y`) of `screen`, on the grant of the panel `title` (`window`), expects
// the refusal and the panel to stay, then closes the panel and reads `device` to its end. Gives the
// device's output; a device that did not end by itself with status 0 fails the test.
inline std::string refuseMadeUpGrantThenClose(XConnection& screen, const ProgramHome& sender, ChildProcess& device,
                                             const std::string& title, xcb_window_t window, int x, int y) {
    using namespace std::chrono_literals;
    click(screen.c, screen.root(), x, y);
    EXPECT_TRUE(sender.waitForLog("SECURITY: a grant button was pressed by injected input; ignored", 10s)) << sender.log();
    EXPECT_TRUE(findWindow(screen.c, title)) << "the panel stays";

    askToClose(screen.c, window);
    device.waitForOutput(std::string(1, '\0'), 30s);  // text it never prints: reads to the end of its output
    const auto status = device.waitForExit(30s);
    const std::string output = device.output();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output << "\n---- sender\n" << sender.log();
    EXPECT_EQ(sender.count("SECURITY: a grant button was pressed by injected input; ignored"), 1u) << sender.log();
    for (int i = 0; i < 100 && findWindow(screen.c, title); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(findWindow(screen.c, title)) << "the panel closed";
    return output;
}

}  // namespace velkora::testing
