// The sleep helpers and the package's removal scripts of the source tree, run as root runs them: in a
// mount namespace of their own, with a stand-in systemctl that keeps the masked units in a file and a
// state folder of their own in place of /var/lib/velkora. What they mask, what their note records and
// what the undoing unmasks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/StandInSystemctl.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using Units = std::set<std::string>;

// Kept as a set, like everything read back from the files, so the order in which the scripts mask
// units doesn't matter.
const Units kAllTargets{"sleep.target", "suspend.target", "hibernate.target", "hybrid-sleep.target"};

struct Machine {
    Machine() {
        fs::create_directories(state);
        script(systemctl, standInSystemctlScript(masked));
        script(asRoot, "exec /usr/bin/unshare --mount --propagation private /bin/sh -c '/bin/mount -t tmpfs none /var/lib && "
                       "/bin/mkdir /var/lib/velkora && /bin/mount --bind \"$0\" /var/lib/velkora && /bin/mount --bind \"$1\" "
                       "/usr/bin/systemctl && shift && exec \"$@\"' '" +
                           state.string() + "' '" + systemctl.string() + "' \"$@\"\n");
    }
    static void script(const fs::path& path, const std::string& text) {
        std::ofstream(path) << "#!/bin/sh\n" << text;
        fs::permissions(path, fs::perms::owner_all);
    }
    // Runs a script of the source tree with its arguments; true when it exits with 0.
    bool run(const std::string& script, const std::string& arguments = "") const {
        // The arguments stay outside the quotes so that the shell splits them: "upgrade 2" reaches
        // the script as two arguments, and an empty string as none.
        const std::string command = "'" + asRoot.string() + "' '" + std::string(VELKORA_SOURCE_DIR) + "/" + script + "' " + arguments;
        return std::system(command.c_str()) == 0;
    }
    // Blank lines and lines starting with # are skipped. A missing file gives an empty set, just
    // as one without units does, so the tests check separately whether the note exists.
    Units lines(const fs::path& file) const {
        std::ifstream in(file);
        Units found;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.front() != '#') found.insert(line);
        return found;
    }
    Units maskedUnits() const { return lines(masked); }
    // Replaces the whole list rather than adding to it; an empty set leaves an empty file.
    void mask(const Units& units) const {
        std::ofstream out(masked);
        for (const auto& unit : units) out << unit << "\n";
    }
    fs::path note() const { return state / "sleep-masked"; }

    TempHome home;
    // Declared after `home`, which these paths are built from, and set before the constructor's
    // body uses them to write the scripts.
    const fs::path state = home / "state", masked = home / "masked-units", systemctl = home / "systemctl", asRoot = home / "as-root";
};

// With suspend.target masked beforehand, the helper masks the other three, the note names those
// three, and the undoing leaves suspend.target masked. When all four were masked beforehand, the
// note exists but names no unit, and the undoing must then unmask nothing.
TEST(SleepHelpers, TheUndoingUnmasksOnlyTheTargetsTheHelperMasked) {
    const struct {
        const char* undo;
        const char* arguments;
        Units ownerMasked;
    } cases[] = {
        {"data/helpers/velkora-sleep-on", "", {}},
        {"data/helpers/velkora-sleep-on", "", {"suspend.target"}},
        {"data/package/prerm", "remove", {"hibernate.target"}},
        {"data/package/postrm", "remove", {"hybrid-sleep.target", "sleep.target"}},
        {"data/helpers/velkora-sleep-on", "", kAllTargets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.undo) + " " + c.arguments + " with " + std::to_string(c.ownerMasked.size()) + " masked before");
        Machine machine;
        machine.mask(c.ownerMasked);
        ASSERT_TRUE(machine.run("data/helpers/velkora-sleep-off"));
        EXPECT_EQ(machine.maskedUnits(), kAllTargets);
        Units ours;
        for (const auto& unit : kAllTargets)
            if (!c.ownerMasked.contains(unit)) ours.insert(unit);
        EXPECT_TRUE(fs::exists(machine.note()));
        EXPECT_EQ(machine.lines(machine.note()), ours) << "the note names what the helper masked";
        // Asked again, the helper keeps the targets it masked the first time as its own.
        ASSERT_TRUE(machine.run("data/helpers/velkora-sleep-off"));
        // By the second run all four are masked, so a note rebuilt from the current state alone
        // would name nothing and the undoing would leave sleep off.
        EXPECT_EQ(machine.lines(machine.note()), ours);

        ASSERT_TRUE(machine.run(c.undo, c.arguments));
        EXPECT_EQ(machine.maskedUnits(), c.ownerMasked);
        EXPECT_FALSE(fs::exists(machine.note()));
    }
}

TEST(SleepHelpers, AnEarlierVersionsEmptyNoteStandsForAllFourTargets) {
    for (const auto& [undo, arguments] : {std::pair{"data/helpers/velkora-sleep-on", ""}, std::pair{"data/package/prerm", "remove"},
                                          std::pair{"data/package/postrm", "remove"}}) {
        SCOPED_TRACE(undo);
        Machine machine;
        machine.mask(kAllTargets);
        // Opening and closing the stream leaves a note of zero length, which is read differently
        // from a note that the present helper writes when it had nothing to mask.
        std::ofstream(machine.note()).close();
        ASSERT_TRUE(machine.run(undo, arguments));
        EXPECT_EQ(machine.maskedUnits(), Units{});
        EXPECT_FALSE(fs::exists(machine.note()));
    }
}

TEST(SleepHelpers, TurningSleepOnWithoutANoteUnmasksAllFourAndAnUpgradeLeavesTheMask) {
    Machine machine;
    machine.mask(kAllTargets);
    ASSERT_TRUE(machine.run("data/helpers/velkora-sleep-on"));
    EXPECT_EQ(machine.maskedUnits(), Units{}) << "sleep turned off outside the program, which the owner asked to turn back on";

    machine.mask({"suspend.target"});
    ASSERT_TRUE(machine.run("data/helpers/velkora-sleep-off"));
    ASSERT_TRUE(machine.run("data/package/prerm", "upgrade 2"));
    ASSERT_TRUE(machine.run("data/package/postrm", "upgrade 2"));
    // Three of these were masked by the helper and suspend.target by the owner. The note has to
    // survive the upgrade along with the mask, since it is what tells them apart at a later
    // undoing.
    EXPECT_EQ(machine.maskedUnits(), kAllTargets);
    EXPECT_TRUE(fs::exists(machine.note()));
}

}  // namespace
}  // namespace velkora::testing
