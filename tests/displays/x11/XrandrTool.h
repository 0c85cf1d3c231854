#pragma once
// Runs the xrandr tool against a test's private X server, to set up monitors and framebuffer sizes
// the way a user would, and to read back what the server holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace velkora::testing {

// xrandr's standard output; fails the test when the tool does not end successfully.
inline std::string xrandr(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xrandr");
    ChildProcess tool(arguments, {{"DISPLAY", display}});
    tool.waitForOutput("\x01", std::chrono::seconds(20));  // reads until the tool closes its output
    auto status = tool.waitForExit();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "xrandr failed";
    return tool.output();
}

}  // namespace velkora::testing
