// The real program, started as a separate process.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests wait for this line before they look at the output. Whatever they then search for without
// waiting must be printed earlier in the launch.
constexpr const char* kLaunched = "appDebug: launch: performance-lab start checked";

// The program listens on all addresses (the connect-request port): run it in a network namespace of its
// own, so nothing outside this machine can reach it during a test.
std::vector<std::string> program() { return {"/usr/bin/unshare", "--net", VELKORA_PROGRAM}; }

// Gives each test its own folders and an environment that points the program at them. Settings,
// locks and the session claim of one test do not reach another or the user's own.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        // The mode is set explicitly because create_directories leaves it to the umask. The
        // receiver refuses a data folder that others can write to, as the last test in this file
        // shows.
        fs::create_directories(home / "data");
        chmod((home / "data").c_str(), 0700);
    }
    std::map<std::string, std::string> environment(const std::string& platform = "offscreen") const {
        // Both bus addresses name a socket in the private home, not the desktop's real buses, so a
        // test neither hears nor disturbs the user's session.
        return {{"XDG_STATE_HOME", (home / "state").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"QT_QPA_PLATFORM", platform},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
    }
    // Call this before the program is started; it replaces the whole file.
    void storeDefaults(const std::string& json) const {
        fs::create_directories(home / "config" / "Velkora");
        std::ofstream(home / "config" / "Velkora" / "defaults.json") << json;
    }
    static void expectCleanExit(ChildProcess& child) {
        // No status means the time ran out. A failed ASSERT leaves just this helper, so the
        // calling test carries on with its next line.
        auto status = child.waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    TempHome home;
};

// With nothing stored the program takes the sender role. The defaults file read at the end was
// written by the program itself, and it is read after the exit so that the last write is in it.
TEST_F(ProgramTest, StartsInTheSenderRoleAndExitsZeroOnTermination) {
    ChildProcess velkora(program(), environment());
    ASSERT_TRUE(velkora.waitForOutput(kLaunched)) << velkora.output();
    EXPECT_NE(velkora.output().find("appDebug: menu-bar item shown"), std::string::npos);
    EXPECT_NE(velkora.output().find("role effects applied for the sender role"), std::string::npos);
    velkora.signal(SIGTERM);
    expectCleanExit(velkora);
    std::ifstream stored(home / "config" / "Velkora" / "defaults.json");
    std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"presentation\": \"dockAndMenuBar\""), std::string::npos) << text;
}

TEST_F(ProgramTest, ExitsZeroOnTerminationUnderARealXServer) {
    std::string display;
    std::unique_ptr<ChildProcess> xvfb;
    // The search starts at 180 plus the process number modulo 60, so test processes running side
    // by side usually begin at different displays. Process 1234 starts at 180 + 34 = 214 and goes
    // up to 259 at most.
    for (int n = 180 + getpid() % 60; n < 260 && !xvfb; ++n) {
        // Either the socket or the lock file is enough to treat a number as taken.
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        display = ":" + std::to_string(n);
        xvfb = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                              std::map<std::string, std::string>{}, false);
    }
    ASSERT_TRUE(xvfb && xvfb->pid() > 0) << "Xvfb could not be started";
    auto socket = "/tmp/.X11-unix/X" + display.substr(1);
    // The socket shows that the server has come up. 500 rounds of 10ms give it about five seconds.
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not come up";

    auto env = environment("xcb");
    env["DISPLAY"] = display;
    ChildProcess velkora(program(), env);
    ASSERT_TRUE(velkora.waitForOutput(kLaunched)) << velkora.output();
    velkora.signal(SIGTERM);
    expectCleanExit(velkora);
    // The X server ends after the program. The other way round, the program would lose its display
    // and its exit status would say nothing about SIGTERM.
    xvfb->signal(SIGTERM);
    xvfb->waitForExit(5s);
}

TEST_F(ProgramTest, ASecondReceiverWaitsForTheFirst) {
    storeDefaults(R"({"presentation": "menuBar", "receiverModeEnabled": true})");
    ChildProcess first(program(), environment());
    ASSERT_TRUE(first.waitForOutput(kLaunched)) << first.output();
    EXPECT_NE(first.output().find("roleDebug: receiver started"), std::string::npos);
    EXPECT_EQ(first.output().find("receiver mode waiting"), std::string::npos);

    // Another login session of the same user: its own runtime folder, the same data.
    auto otherSession = environment();
    // Another runtime folder makes this a different session, so the second program does not just
    // call the first one forward and leave. The shared data folder is where the two compete for
    // the receiver lock.
    otherSession["XDG_RUNTIME_DIR"] = (home / "runtime-2").string();
    ChildProcess second(program(), otherSession);
    ASSERT_TRUE(second.waitForOutput("receiver mode waiting: another receiver owns this computer's receiver ports")) << second.output();

    first.signal(SIGTERM);
    expectCleanExit(first);
    second.signal(SIGTERM);
    expectCleanExit(second);
}

TEST_F(ProgramTest, ASecondStartInTheSessionBringsTheRunningOneForwardAndExitsZero) {
    ChildProcess first(program(), environment());
    ASSERT_TRUE(first.waitForOutput(kLaunched)) << first.output();

    // The same environment means the same runtime folder, which is how the second start finds the
    // first.
    ChildProcess second(program(), environment());
    EXPECT_TRUE(second.waitForOutput("appDebug: launch: Velkora already runs in this session; asked it to come forward"))
        << second.output();
    auto status = second.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << second.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(second.output().find("appDebug: launch: termination signal handler installed"), std::string::npos)
        << "the second start went no further";
    // The first program handles the request in its own time, so its output is waited for rather
    // than searched at once.
    EXPECT_TRUE(first.waitForOutput("appDebug: another start asked to come forward: settings window opened")) << first.output();

    first.signal(SIGTERM);
    expectCleanExit(first);
}

TEST_F(ProgramTest, VersionPrintsTheProjectsVersion) {
    // Started without the network namespace, as the version is printed and the process ends
    // without a launch.
    ChildProcess velkora({VELKORA_PROGRAM, "--version"}, environment());
    velkora.waitForOutput("\n");
    auto status = velkora.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The whole output is compared, so a stray log line before or after the version fails the
    // test.
    EXPECT_EQ(velkora.output(), std::string("velkora ") + VELKORA_VERSION + "\n");
}

TEST_F(ProgramTest, HelpPrintsTheOptionsWithoutStartingAndAnUnknownOptionIsRefused) {
    // No display to start on: printing the options needs none.
    auto env = environment("xcb");
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    // Everything it prints: read until its end closes the stream (no NUL byte comes before that).
    auto readAll = [](ChildProcess& child) { child.waitForOutput(std::string(1, '\0')); };
    ChildProcess help({VELKORA_PROGRAM, "--help"}, env);
    readAll(help);
    auto status = help.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << help.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << help.output();
    // rfind with position 0 matches at the very start or not at all, so nothing may be printed
    // before the usage line.
    EXPECT_EQ(help.output().rfind("Usage: velkora [options]\n", 0), 0u) << help.output();
    for (const char* option : {"--help", "--version", "-performanceLabScenario NAME", "-performanceLabTrials N", "-platform"})
        EXPECT_NE(help.output().find(option), std::string::npos) << option;
    EXPECT_EQ(help.output().find("appDebug:"), std::string::npos) << "nothing started";
    // is_empty throws on a missing folder, so the runtime folder has to exist before the program
    // runs.
    EXPECT_TRUE(fs::is_empty(home / "runtime")) << "no running program claimed the session";
    EXPECT_FALSE(fs::exists(home / "config" / "Velkora" / "defaults.json")) << "no setting written";

    // What it does not know is named on the error stream, with the way to the options.
    ChildProcess refused({"/bin/sh", "-c", "exec \"$0\" --bogus 2>&1", VELKORA_PROGRAM}, env);
    readAll(refused);
    status = refused.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << refused.output();
    EXPECT_EQ(WEXITSTATUS(*status), 2) << refused.output();
    EXPECT_EQ(refused.output(), "velkora: unknown option '--bogus'\nTry 'velkora --help' for the options it takes.\n");
    EXPECT_TRUE(fs::is_empty(home / "runtime"));
}

TEST_F(ProgramTest, AnUnsafeDataFolderKeepsTheReceiverFromStarting) {
    storeDefaults(R"({"receiverModeEnabled": true})");
    // Undoes the fixture's 0700. The launch still completes and SIGTERM still gives exit status 0:
    // an unusable lock keeps the receiver role off, not the program.
    chmod((home / "data").c_str(), 0777);
    ChildProcess velkora(program(), environment());
    ASSERT_TRUE(velkora.waitForOutput(kLaunched)) << velkora.output();
    EXPECT_NE(velkora.output().find("receiver ownership lock unusable: " + (home / "data").string() + ": writableByOthers"), std::string::npos);
    EXPECT_NE(velkora.output().find("receiver mode not started: ownership lock unusable"), std::string::npos);
    velkora.signal(SIGTERM);
    expectCleanExit(velkora);
}

}  // namespace
}  // namespace velkora::testing
