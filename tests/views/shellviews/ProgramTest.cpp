// The real program, started as a separate process: a start from the autostart entry stays quiet.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/LoginItem.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLaunched = "appDebug: launch: performance-lab start checked";

// The arguments of a desktop entry's "Exec" value: the string value's escapes first, then the quoting.
std::vector<std::string> execArguments(const std::string& value) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if ((value[i] == '\\' || value[i] == '%') && i + 1 < value.size() && value[i + 1] == value[i]) ++i;
        unescaped += value[i];
    }
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty()) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) args.push_back(current);
    return args;
}

class LaunchTest : public ::testing::Test {
protected:
    LaunchTest() {
        fs::create_directories(home / "data");
        chmod((home / "data").c_str(), 0700);
        fs::create_directories(home / "config" / "Velkora");
        // Shown in the dock only (so a normal start opens the settings window), updated from 2.1.
        std::ofstream(home / "config" / "Velkora" / "defaults.json")
            << R"({"presentation": "dock", "whatsNewLastSeenRelease": "2.1"})";
    }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_STATE_HOME", (home / "state").string()},   {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"QT_QPA_PLATFORM", "offscreen"},               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
    }
    static void stop(ChildProcess& child) {
        child.signal(SIGTERM);
        auto status = child.waitForExit();
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    TempHome home;
};

TEST_F(LaunchTest, StartFromTheAutostartEntryOpensNothing) {
    // A start by hand: the settings window opens and What's New is on its way.
    {
        // In a network namespace of its own: the program listens on all addresses.
        ChildProcess velkora({"/usr/bin/unshare", "--net", VELKORA_PROGRAM}, environment());
        ASSERT_TRUE(velkora.waitForOutput(kLaunched)) << velkora.output();
        EXPECT_NE(velkora.output().find("appDebug: launch: settings window opened"), std::string::npos);
        EXPECT_NE(velkora.output().find("appDebug: launch: What's New scheduled"), std::string::npos);
        stop(velkora);
    }
    // The entry the program writes for itself, started the way the desktop starts it.
    AutostartLoginItem item(home / "config" / "autostart" / "org.velkora.Velkora.desktop", fs::path(VELKORA_PROGRAM));
    ASSERT_TRUE(item.registerItem());
    std::ifstream in(item.entryPath());
    std::string line, exec;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    auto args = execArguments(exec);
    ASSERT_EQ(args.size(), 3u) << exec;
    ASSERT_EQ(args[0], "env");
    ASSERT_EQ(args[2], VELKORA_PROGRAM);
    auto env = environment();
    env[args[1].substr(0, args[1].find('='))] = args[1].substr(args[1].find('=') + 1);
    ChildProcess velkora({"/usr/bin/unshare", "--net", args[2]}, env);
    ASSERT_TRUE(velkora.waitForOutput(kLaunched)) << velkora.output();
    EXPECT_EQ(velkora.output().find("appDebug: launch: settings window opened"), std::string::npos);
    EXPECT_EQ(velkora.output().find("What's New scheduled"), std::string::npos);
    stop(velkora);
}

}  // namespace
}  // namespace velkora::testing
