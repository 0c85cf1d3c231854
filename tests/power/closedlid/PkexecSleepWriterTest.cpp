// The sleep writer with a stand-in pkexec (a script that notes what it was asked to run, complains and
// exits as told): the right helper runs, and its exit reads as done, dismissed or failed with its words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "power/ClosedLid.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using Outcome = SleepDisabledWriting::Result::Outcome;

// A file that can't be opened gives an empty string, so a helper that didn't run shows up as a
// failed comparison with its path.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PkexecSleepWriter, RunsTheHelperAndReadsItsOutcome) {
    TempHome home;
    const auto pkexec = home.path() / "pkexec";
    const auto asked = home.path() / "asked";
    struct Case {
        const char* name;
        bool disabled;
        int exitStatus;
        const char* complaint;
        Outcome outcome;
        std::string message;
    };
    // Status 126 reads as cancelled and drops the complaint. Status 127 reads as failed and keeps
    // the complaint, with the white space around it trimmed. A complaint of nothing but white
    // space counts as silence, so the fallback sentence takes its place.
    const std::vector<Case> cases = {
        {"turned off", true, 0, "", Outcome::succeeded, ""},
        {"turned on", false, 0, "", Outcome::succeeded, ""},
        {"the request was dismissed", true, 126, "Error executing command as another user: Request dismissed", Outcome::cancelled, ""},
        {"not authorised", true, 127, "\n  Error executing command as another user: Not authorized\n", Outcome::failed,
         "Error executing command as another user: Not authorized"},
        {"failed in silence", false, 1, " \n", Outcome::failed, "The system refused the change."},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is run. The complaint goes through printf's %s inside single quotes: its
        // newlines arrive as written, but it must not contain a single quote.
        std::ofstream(pkexec) << "#!/bin/sh\necho \"$@\" > '" << asked.string() << "'\nprintf '%s' '" << c.complaint
                              << "' >&2\nexit " << c.exitStatus << "\n";
        ::chmod(pkexec.c_str(), 0755);
        auto result = PkexecSleepWriter(pkexec.string(), "/opt/helpers").setSleepDisabled(c.disabled);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // The script's echo adds the newline, so this also proves that the helper's path was the
        // one argument passed.
        EXPECT_EQ(readAll(asked), std::string(c.disabled ? "/opt/helpers/velkora-sleep-off\n" : "/opt/helpers/velkora-sleep-on\n"))
            << c.name;
    }
}

TEST(PkexecSleepWriter, WithoutPkexecItCannotAsk) {
    auto result = PkexecSleepWriter("/nonexistent/pkexec").setSleepDisabled(true);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.message, "Couldn't ask the system for permission.");
}

}  // namespace
}  // namespace velkora::testing
