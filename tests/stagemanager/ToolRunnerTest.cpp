/*
 * Runs real shell scripts through ToolRunner to check what comes back: exit status, both outputs,
 * and how long the caller waits. The fixture writes each script into a temporary home, and the
 * test passes its path to run with arguments and a time limit in seconds. The timing tests use
 * wide bounds around real sleeps, so they depend on the clock. Summary, which shortens a tool's
 * text to one line, is tested without starting a process.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "stagemanager/ToolRunner.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ToolRunnerTest : public ::testing::Test {
protected:
    // An executable shell script in the test's own folder.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path path = home / name;
        // The stream is a temporary, so the file is closed before the script runs; Linux refuses
        // to execute a file that is open for writing. Reusing a name overwrites the earlier
        // script.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    testing::TempHome home;
};

TEST_F(ToolRunnerTest, BothOutputsComeWholeWhenEachIsLargerThanAPipe) {
    // Each stream carries 1 MiB, far beyond a default Linux pipe of 64 KiB. A runner that read one
    // stream to its end before the other could leave the tool blocked on a full pipe.
    const auto tool = script("loud", "head -c 1048576 /dev/zero | tr '\\0' o; head -c 1048576 /dev/zero | tr '\\0' e >&2; exit 0");
    const ToolRun run = ToolRunner::run(tool, {}, 15);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string(1 << 20, 'o'));
    EXPECT_EQ(run.errorOutput, std::string(1 << 20, 'e'));
}

TEST_F(ToolRunnerTest, ArgumentsArriveAsGivenAndTheExitStatusIsPassedOn) {
    const auto tool = script("echo", "printf '%s|' \"$@\"; echo 'bad' >&2; exit 3");
    // The script prints each argument followed by "|". "$HOME; rm -rf /" has to come back
    // unexpanded as one argument, which shows that no shell reads the arguments.
    const ToolRun run = ToolRunner::run(tool, {"run", "Velkora Stage Manager On", "$HOME; rm -rf /"}, 15);
    EXPECT_EQ(run, (ToolRun{3, "run|Velkora Stage Manager On|$HOME; rm -rf /|", "bad\n"}));
}

TEST_F(ToolRunnerTest, AToolThatOutlivesItsTimeIsEnded) {
    const struct {
        const char* name;
        std::string body;
        double atLeast, atMost;  // seconds the run takes
    } cases[] = {
        // Ends when asked at 1 s: well before the kill 2 s later.
        {"obeys the request to end", "echo started; sleep 30", 1.0, 2.9},
        // Ignores SIGTERM: killed 2 s after it was asked.
        {"ignores it", "trap '' TERM; echo started; while :; do sleep 0.05; done", 3.0, 5.5},
    };
    for (const auto& c : cases) {
        const auto tool = script("slow", c.body);
        const auto start = Clock::now();
        const ToolRun run = ToolRunner::run(tool, {}, 1.0);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(run.status, ToolRunner::kTimedOut) << c.name;
        // What the tool wrote before it was ended is kept, even though the status says it timed
        // out.
        EXPECT_EQ(run.output, "started\n") << c.name;
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LE(took, c.atMost) << c.name;
    }
}

TEST_F(ToolRunnerTest, AHelperLeftHoldingTheOutputDoesNotKeepTheCallerWaiting) {
    // The tool exits at once; the helper it started keeps standard output open for a minute.
    const fs::path pidFile = home / "helper.pid";
    // The shell writes the helper's process id before it exits, so the test can end the helper
    // afterwards.
    const auto tool = script("parent", "sleep 60 & echo $! > '" + pidFile.string() + "'; echo gone >&2; exit 0");
    const auto start = Clock::now();
    const ToolRun run = ToolRunner::run(tool, {}, 15);
    // Five seconds is well below both the 15-second limit and the helper's 60, so passing means
    // the runner waited for neither.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "") << "an output still open reads as empty";
    EXPECT_EQ(run.errorOutput, "") << "so does one that shares the helper";
    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    // The id stays 0 if the file could not be read, and kill with 0 would signal the test's own
    // process group.
    if (helper > 0) ::kill(helper, SIGKILL);
}

TEST_F(ToolRunnerTest, AToolThatCannotStartSaysWhy) {
    const ToolRun missing = ToolRunner::run((home / "nothing-here").string(), {"list"}, 15);
    EXPECT_EQ(missing.status, ToolRunner::kCouldNotStart);
    EXPECT_EQ(missing.output, "");
    EXPECT_FALSE(missing.errorOutput.empty());
    // Unlike the files script makes, this one gets no execute permission, so it exists but can't
    // be started.
    std::ofstream(home / "plain") << "not a program";
    EXPECT_EQ(ToolRunner::run((home / "plain").string(), {}, 15).status, ToolRunner::kCouldNotStart);
}

TEST(ToolRunnerSummary, FirstLineWithTextCutToItsLength) {
    const std::string long160(160, 'x'), long161 = std::string(160, 'x') + "y";
    const struct {
        std::string text;
        std::optional<std::string> summary;
    } cases[] = {
        {"\n\n  err msg  \nmore", "err msg"},
        {" \t\n \r\n  ", std::nullopt},
        {"", std::nullopt},
        {"\r\nfirst\u2028second", "first"},
        {"\v\ffirst\u0085second", "first"},
        {"first\u2029second", "first"},
        // Characters that share a newline's lead byte are text.
        {"one\u00A0two\u2027three", "one\u00A0two\u2027three"},
        {long160, long160},
        {long161, std::string(159, 'x') + "\u2026"},
        // Characters, not bytes: 161 accented letters are cut after 159 of them.
        {[] {
             std::string s;
             // Each round adds a letter and a combining accent: two code points and three bytes,
             // but one character to a reader.
             for (int i = 0; i < 161; ++i) s += "e\u0301";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 159; ++i) s += "e\u0301";
             return s + "\u2026";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolRunner::summary(c.text), c.summary) << c.text;
}

}  // namespace
}  // namespace velkora
