/*
 * Exercises the log from the shape of one line to the files on disk shared by several processes.
 * Lines pass through redaction and a time stamp to standard output and to a current log, which
 * becomes the previous log when an entry would take it past its cap. The fixture drives a
 * RotatingLogFile directly in a temporary folder and collects its error reports, while other tests
 * start real child processes with a state folder of their own. Writes through log() must be
 * flushed before the file is read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Log.h"
#include "foundation/RotatingLogFile.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using namespace velkora;

namespace {

// Every test of this binary logs under a private temporary state folder.
class PrivateXdgEnvironment : public ::testing::Environment {
public:
    // Created here, not in a constructor, so the temporary home exists only while tests run;
    // TearDown removes it before the program's statics are destroyed.
    void SetUp() override { home_ = std::make_unique<velkora::testing::TempHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<velkora::testing::TempHome> home_;
};
// Registered during static initialisation, before any test runs. GoogleTest owns the object and
// deletes it, so this pointer must not be used to do so.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateXdgEnvironment);

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Member order matters: dir is built from home, and the callback of file writes to reports. Both
// must be constructed before file and destroyed after it.
struct LogDir : ::testing::Test {
    velkora::testing::TempHome home;
    fs::path dir = home / "logs/Velkora";
    std::vector<std::string> reports;
    RotatingLogFile file{dir, [this](const std::string& text) { reports.push_back(text); }};
};

}  // namespace

TEST(LogLine, HasTheTimeStampedShape) {
    // Pins the time zone so the expected hour does not depend on the machine. The setting stays in
    // force for later tests of this process.
    setenv("TZ", "UTC", 1);
    tzset();
    // 14:05:09 is 50,709 seconds, about 5.07e13 nanoseconds. The cast makes the whole product
    // 64-bit; in int it would overflow.
    int64_t nanos = (int64_t(14) * 3600 + 5 * 60 + 9) * 1'000'000'000 + 42'000'000;
    std::string line = logging::formatLine(nanos, "hello");
    EXPECT_EQ(line, "[14:05:09.042] hello\n");
    // The stamp with its trailing space is 15 bytes, "hello" is 5 and the newline is 1. Other
    // tests use that 15 to skip the stamp.
    EXPECT_EQ(line.size(), 21u);
    // formatLine leaves inner line breaks as they are, so text must be escaped before it gets here
    // if it is to stay on one line.
    EXPECT_EQ(logging::formatLine(nanos, "two\nlines"), "[14:05:09.042] two\nlines\n");
}

// A name outside the accepted family, no name at all, or one that holds path separators falls back
// to "Velkora". The last case begins with "Velkora" too, so a check of the prefix alone would let
// it climb out of the base folder.
TEST(LogLine, FolderFollowsTheBundleName) {
    fs::path base = "/state";
    std::string velkoraPro = "Velkora Pro Edition", other = "Other App", sneaky = "Velkora/../../etc";
    EXPECT_EQ(logging::folderForBundleName(base, &velkoraPro), base / "Velkora Pro Edition");
    EXPECT_EQ(logging::folderForBundleName(base, &other), base / "Velkora");
    EXPECT_EQ(logging::folderForBundleName(base, nullptr), base / "Velkora");
    EXPECT_EQ(logging::folderForBundleName(base, &sneaky), base / "Velkora");
}

TEST(Log, PrintsRedactedLineAndAppendsItToTheFile) {
    ::testing::internal::CaptureStdout();
    log("connectDebug: dialing 192.168.1.20:9001");
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Waits for queued writes; without it the file could be read before the line is in it.
    logging::flush();
    EXPECT_EQ(printed.size(), 15 + std::string("connectDebug: dialing 192.x.x.x:9001\n").size());
    EXPECT_EQ(printed.substr(15), "connectDebug: dialing 192.x.x.x:9001\n");
    EXPECT_EQ(printed[0], '[');
    std::string file = readAll(logging::logDirectory() / "ferrowinkle.log");
    // Searches for the printed line with its stamp, so both outputs must carry the very same line,
    // not two lines formatted at different moments.
    EXPECT_NE(file.find(printed), std::string::npos);
    EXPECT_EQ(file.find("192.168"), std::string::npos);
}

// Nothing creates the folder beforehand: the first append must make it, the lock and the log. The
// lock file stays empty, and only the owner can read the folder or the log.
TEST_F(LogDir, FirstAppendCreatesPrivateFolderLockAndLog) {
    file.append("one\n");
    EXPECT_EQ(readAll(file.fileURL()), "one\n");
    EXPECT_TRUE(fs::exists(file.lockURL()));
    EXPECT_EQ(fs::file_size(file.lockURL()), 0u);
    EXPECT_EQ(velkora::testing::permissionsOf(dir), 0700u);
    EXPECT_EQ(velkora::testing::permissionsOf(file.fileURL()), 0600u);
    EXPECT_TRUE(reports.empty());
}

// An entry that fills the file to exactly the cap stays in it; rotation happens only if size plus
// entry would be larger. Only one previous log is kept.
TEST_F(LogDir, RotatesOnlyWhenTheCapWouldBeCrossed) {
    const uint64_t cap = RotatingLogFile::kMaxBytes;
    file.append(std::string(cap - 10, 'a'));
    file.append(std::string(10, 'b'));  // exactly the cap: same file
    EXPECT_EQ(fs::file_size(file.fileURL()), cap);
    EXPECT_FALSE(fs::exists(file.rotatedURL()));

    file.append("c");  // one byte over: the full file becomes the previous log
    EXPECT_EQ(readAll(file.fileURL()), "c");
    EXPECT_EQ(fs::file_size(file.rotatedURL()), cap);

    // The current file holds one byte, so an entry as large as the cap cannot join it: "c" moves
    // to the previous log, and the cap-sized file there is lost.
    file.append(std::string(cap, 'd'));  // replaces the earlier previous log
    EXPECT_EQ(readAll(file.rotatedURL()), "c");
    EXPECT_EQ(fs::file_size(file.fileURL()), cap);
    EXPECT_TRUE(reports.empty());
}

// Of 9,000,000 bytes the newest 8,388,608 are kept, so 611,392 are dropped from the front. The
// markers show which end was cut: the H at the start must vanish and TAIL must survive. What was
// logged earlier moves to the previous log, as the entry fills a file by itself.
TEST_F(LogDir, OversizedEntryKeepsItsNewestBytes) {
    file.append("earlier\n");
    std::string entry(9'000'000, 'x');
    entry.replace(entry.size() - 4, 4, "TAIL");
    entry[0] = 'H';
    file.append(entry);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "entry exceeded the log cap; only its newest 8388608 bytes were kept");
    std::string current = readAll(file.fileURL());
    EXPECT_EQ(current.size(), RotatingLogFile::kMaxBytes);
    EXPECT_EQ(current.substr(current.size() - 4), "TAIL");
    EXPECT_EQ(current.find('H'), std::string::npos);
    EXPECT_EQ(readAll(file.rotatedURL()), "earlier\n");
}

TEST_F(LogDir, FollowsALogMovedAwayByAnotherWriter) {
    file.append("before\n");
    // Stands in for another process that rotates between two appends. An append that kept writing
    // to the file it had opened before would put "after" in the previous log.
    fs::rename(file.fileURL(), file.rotatedURL());
    file.append("after\n");
    EXPECT_EQ(readAll(file.fileURL()), "after\n");
    EXPECT_EQ(readAll(file.rotatedURL()), "before\n");
}

// Without the lock nothing may be written, since another process could be rotating. The entry is
// given up, reported once, and the log file is not even created.
TEST_F(LogDir, UnopenableLockDropsTheEntryAndReportsIt) {
    fs::create_directories(file.lockURL());  // a folder where the lock file belongs
    file.append("lost\n");
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 tests for a prefix; the system's error text after it is left open.
    EXPECT_EQ(reports[0].rfind("could not open the log lock: ", 0), 0u) << reports[0];
    EXPECT_FALSE(fs::exists(file.fileURL()));
}

// The link sits where the log belongs. The append must fail and name the log's own path in its
// report, leaving the file behind the link as it was.
TEST_F(LogDir, NeverWritesThroughALink) {
    fs::create_directories(dir);
    fs::path target = home / "elsewhere.txt";
    { std::ofstream(target) << "keep"; }
    fs::create_symlink(target, file.fileURL());
    file.append("secret\n");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("could not append to " + file.fileURL().string() + ": ", 0), 0u) << reports[0];
    EXPECT_EQ(readAll(target), "keep");
}

// The current log is created empty if needed, so there is something to show. The previous log is
// listed only when it exists, and after the current one.
TEST_F(LogDir, RevealCreatesTheCurrentLogAndListsWhatExists) {
    auto files = file.prepareReveal();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], file.fileURL());
    EXPECT_EQ(fs::file_size(file.fileURL()), 0u);
    { std::ofstream(file.rotatedURL()) << "old"; }
    files = file.prepareReveal();
    EXPECT_EQ(files, (std::vector<fs::path>{file.fileURL(), file.rotatedURL()}));
}

TEST_F(LogDir, SecondProcessRotationIsFollowed) {
    // This process fills the shared log almost to the cap, a real second process crosses the cap and
    // rotates, and this process's next line must land in the new current log.
    fs::path stateHome = home / "shared-state";
    fs::path sharedDir = stateHome / "Velkora";
    RotatingLogFile mine(sharedDir, [this](const std::string& text) { reports.push_back(text); });
    // Leaves 20 bytes free. The other process's line takes 38, a 15-byte stamp, 22 bytes of text
    // and a newline, so that process has to rotate.
    mine.append(std::string(RotatingLogFile::kMaxBytes - 20, 'm'));

    std::string stateVar = "XDG_STATE_HOME=" + stateHome.string();
    std::string homeVar = "HOME=" + home.path().string();
    // The array points into the two strings above, which must stay alive and unchanged until the
    // child has called execle. The child sees these two variables and nothing else of this
    // environment.
    char* env[] = {stateVar.data(), homeVar.data(), nullptr};
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The copy made by dup2 does not inherit close-on-exec, so standard output survives execle
        // while the original descriptor is closed.
        dup2(devnull, STDOUT_FILENO);
        execle(LOG_WRITER_PROCESS, LOG_WRITER_PROCESS, "from the other process", (char*)nullptr, env);
        // Reached only if execle fails. _exit skips the exit handlers and buffered output copied
        // from the parent, and 127 makes the status check below fail.
        _exit(127);
    }
    close(devnull);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    mine.append("from this process\n");
    std::string current = readAll(mine.fileURL());
    EXPECT_NE(current.find("] from the other process\n"), std::string::npos) << current;
    EXPECT_NE(current.find("from this process\n"), std::string::npos) << current;
    // The previous log has exactly the size this process left it at, so neither later line went
    // into it.
    EXPECT_EQ(fs::file_size(mine.rotatedURL()), RotatingLogFile::kMaxBytes - 20);
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogDir, FolderIsStillKnownWhileTheProcessExits) {
    // Log writes queued near the end of a process may run while it exits; the folder they ask for must
    // still be the one the log has been writing to.
    fs::path stateHome = home / "exiting-state";
    std::string stateVar = "XDG_STATE_HOME=" + stateHome.string();
    std::string homeVar = "HOME=" + home.path().string();
    char* env[] = {stateVar.data(), homeVar.data(), nullptr};
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execle(LOG_FOLDER_AT_EXIT, LOG_FOLDER_AT_EXIT, (char*)nullptr, env);
        _exit(127);
    }
    // The parent must give up its own writing end, or read would never see the end of the pipe.
    close(out[1]);
    std::string printed;
    char chunk[512];
    // Read to the end before waitpid: a child that fills the pipe would block, and waiting for it
    // first would hang both.
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

    // Searching from size - 2 skips the final newline. For "a\n/x\n" it finds the newline at index
    // 1, so the last line is "/x\n"; the next statement drops its newline. With a single line
    // rfind gives npos, and adding 1 wraps to 0, the start.
    std::string lastLine = printed.substr(printed.rfind('\n', printed.size() - 2) + 1);
    fs::path folder = lastLine.substr(0, lastLine.size() - 1);
    EXPECT_EQ(folder.parent_path(), stateHome) << printed;
    EXPECT_NE(readAll(folder / "ferrowinkle.log").find("] log folder at exit\n"), std::string::npos) << printed;
}

// A writer of more than the log's files keep (its current and its previous file) to a standard output
// that is no terminal prints no more than that, then one line that says it stops, and nothing after; a
// terminal is shown every line. The log's file has every line either way.
TEST_F(LogDir, StandardOutputThatIsNoTerminalCarriesNoMoreThanTheFilesKeep) {
    // The total must exceed the bound, twice 8,388,608 or 16,777,216 bytes, or the closing line
    // would never be due.
    constexpr long kLines = 2300;  // of 8,000 bytes: about 18.4 MB with their time stamps
    const uint64_t bound = 2 * RotatingLogFile::kMaxBytes;
    const std::string closing = "log: standard output carries no more of this log, which goes on in the log file\n";
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
        const fs::path stateHome = home / (terminal ? "terminal-state" : "pipe-state");
        std::string stateVar = "XDG_STATE_HOME=" + stateHome.string();
        std::string homeVar = "HOME=" + home.path().string();
        char* env[] = {stateVar.data(), homeVar.data(), nullptr};
        int reading = -1, writing = -1;
        if (terminal) {
            // A pseudo-terminal, since the writer must find a real terminal on its standard
            // output. O_NOCTTY keeps it from becoming this process's controlling terminal, and the
            // other side can be opened only after grantpt and unlockpt.
            reading = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(reading, 0);
            ASSERT_EQ(grantpt(reading), 0);
            ASSERT_EQ(unlockpt(reading), 0);
            writing = open(ptsname(reading), O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            reading = ends[0];
            writing = ends[1];
        }
        ASSERT_GE(writing, 0);
        const std::string lines = std::to_string(kLines);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(writing, STDOUT_FILENO);
            execle(LOG_WRITER_PROCESS, LOG_WRITER_PROCESS, "--lines", lines.c_str(), "8000", (char*)nullptr, env);
            _exit(127);
        }
        // With this copy open, neither the pipe nor the terminal would report that the writer has
        // gone, and the loop below would not end.
        close(writing);
        std::string printed;
        char chunk[65536];
        // A terminal's end reads as an error once the writer is gone.
        for (ssize_t n; (n = read(reading, chunk, sizeof chunk)) > 0;) printed.append(chunk, size_t(n));
        close(reading);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string last = "line " + std::to_string(kLines - 1) + " x";
        if (terminal) {
            EXPECT_NE(printed.find(last), std::string::npos) << "a terminal shows every line";
            EXPECT_EQ(printed.find(closing), std::string::npos);
        } else {
            EXPECT_LE(printed.size(), bound + closing.size());
            // The slack of 9000 is a little more than one stamped line, so output may stop short
            // of the bound only by a line that no longer fits.
            EXPECT_GT(printed.size(), bound - 9000) << "everything up to the bound is carried";
            EXPECT_TRUE(printed.ends_with(closing)) << printed.substr(printed.size() - std::min<size_t>(printed.size(), 200));
            EXPECT_EQ(printed.find(last), std::string::npos);
            EXPECT_NE(printed.find("] line 0 x"), std::string::npos);
        }
        EXPECT_NE(readAll(stateHome / "Velkora" / "ferrowinkle.log").find("] " + last), std::string::npos)
            << "the file has every line";
    }
}
