/*
 * Walks the Stage Manager shortcuts through their setup: the tool's listing is parsed, the missing
 * names are worked out, a property list is built and signed for each, and the signed files are
 * opened one after another. Outside effects reach the installer as arguments, so a lambda stands
 * in for the signing tool, FakeSystem for the desktop, and a scheduler stepped by hand for real
 * time. Tests that write files get a fresh temporary home from a fixture, whose fields steer the
 * fake signer and record its calls. The preference readers are checked at the end through the same
 * FakeSystem.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "stagemanager/StageManagerReaders.h"
#include "stagemanager/StageManagerShortcutInstaller.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
namespace installer = StageManagerShortcutInstaller;
using testing::ManualScheduler;

const std::string kOff = installer::kOffName, kOn = installer::kOnName;

// Preferences are keyed by domain and name together, so one key can hold different values in two
// domains. A key that was not stored gives nullopt, which is distinct from a stored false.
struct FakeSystem final : StageManagerSystem {
    std::map<std::pair<Domain, std::string>, bool> preferences;
    std::vector<fs::path> opened;
    // The answer openFile gives for whatever file it gets; the attempt is recorded in opened even
    // when this is false.
    bool opens = true;
    std::optional<bool> preference(Domain domain, std::string_view key) override {
        const auto it = preferences.find({domain, std::string(key)});
        return it == preferences.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    std::string toolPath() override { return "/nonexistent/shortcuts"; }
    bool openFile(const fs::path& file) override {
        opened.push_back(file);
        return opens;
    }
    bool openShortcutsApp() override { return false; }
    bool present() const override { return true; }
};

// Reads in binary so the comparison is byte for byte. A file that can't be opened gives an empty
// string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ShortcutListing, NamesPresentAndNumberedCopies) {
    const installer::Listing both{{kOff, kOn}, {kOn + " 1"}};
    // Padding, blank lines and CRLF endings don't stop a match, and other shortcuts are skipped. A
    // copy is the exact name, one space and an integer: " 10" and " -3" count, while " Extra", two
    // spaces before the 2, and a lone "+" don't. Case matters, so the all-lowercase name matches
    // nothing.
    const struct {
        std::string text;
        installer::Listing listing;
    } cases[] = {
        {kOff + "\n  " + kOn + "  \n" + kOn + " 1\n", both},
        {"\n" + kOff + "\r\n\r\nMorning Routine\n" + kOn + "\r\n" + kOn + " 1\r\n", both},
        {kOn + " Extra\n" + kOn + "  2\n" + kOn + " -3\n" + kOff + " 10\n" + kOff + " +\n",
         {{}, {kOff + " 10", kOn + " -3"}}},
        {"velkora stage manager on\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::parseShortcutList(c.text), c.listing) << c.text;
    EXPECT_EQ(installer::missing({}), (std::vector<std::string>{kOff, kOn}));
    EXPECT_EQ(installer::missing({kOn}), (std::vector<std::string>{kOff}));
    EXPECT_TRUE(installer::missing({kOff, kOn}).empty());
}

TEST(ShortcutFile, IsABinaryPropertyListOfTwelveKeysWithOneAction) {
    // The two Dock values differ so that swapping them would show: false must come out as showDock
    // and true as showRecentApps.
    const auto data = installer::workflowData(true, DockSettings{false, true});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->substr(0, 8), "bplist00");
    plist_t root = nullptr;
    plist_from_bin(data->data(), uint32_t(data->size()), &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_dict_get_size(root), 12u);
    // Items fetched from the dictionary or array still belong to root, so only root is freed at
    // the end.
    plist_t actions = plist_dict_get_item(root, "WFWorkflowActions");
    ASSERT_EQ(plist_array_get_size(actions), 1u);
    plist_t parameters = plist_dict_get_item(plist_array_get_item(actions, 0), "WFWorkflowActionParameters");
    const auto boolean = [&](const char* key) {
        // Starts at 2, which is neither boolean: a key that is absent or of another type leaves it
        // untouched and fails against both 0 and 1.
        uint8_t value = 2;
        plist_get_bool_val(plist_dict_get_item(parameters, key), &value);
        return int(value);
    };
    EXPECT_EQ(boolean("state"), 1);
    EXPECT_EQ(boolean("showDock"), 0);
    EXPECT_EQ(boolean("showRecentApps"), 1);
    uint64_t glyph = 0;
    plist_get_uint_val(plist_dict_get_item(plist_dict_get_item(root, "WFWorkflowIcon"), "WFWorkflowIconGlyphNumber"), &glyph);
    EXPECT_EQ(glyph, 59511u);
    plist_free(root);
}

class ShortcutPreparing : public ::testing::Test {
protected:
    testing::TempHome home;
    // Must stay declared after home. Members are initialised in order, and this path has to
    // resolve inside the temporary home.
    fs::path folder = installer::folder();
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> logged;
    // Signs by copying the input to the output, unless told to fail.
    int signStatus = 0;
    // False together with a signStatus of 0 plays a tool that reports success but writes no
    // output.
    bool leaveFile = true;
    installer::Prepared prepare(const std::vector<std::string>& names) {
        return installer::prepare(
            names, DockSettings{true, false}, folder,
            [this](const std::vector<std::string>& arguments) {
                runs.push_back(arguments);
                // Positions 4 and 6 are the paths that follow "--input" and "--output" in the
                // seven arguments. copy_file throws when the output already exists, so one test
                // can't sign the same name twice.
                if (signStatus == 0 && leaveFile) fs::copy_file(arguments[4], arguments[6]);
                // The blank first line, the padding and the second line are there to show that
                // just the first line with text, trimmed, reaches the log.
                return ToolRun{signStatus, "", signStatus ? "\n  signing service unreachable  \nretry" : ""};
            },
            [this](const std::string& line) { logged.push_back(line); });
    }
};

TEST_F(ShortcutPreparing, TheOneNameAskedForIsWrittenAndSignedInTheProgramsDataFolder) {
    EXPECT_EQ(folder, home.folders().dataHome / "Velkora" / "Shortcuts");
    const auto prepared = prepare({kOn});
    ASSERT_FALSE(prepared.error);
    const fs::path unsignedFile = folder / "unsigned" / (kOn + ".shortcut");
    ASSERT_EQ(prepared.signedFiles, std::vector<fs::path>{folder / (kOn + ".shortcut")});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"sign", "--mode", "anyone", "--input", unsignedFile.string(), "--output",
                                                 prepared.signedFiles[0].string()}));
    // The unsigned file is still there after signing, and its bytes are those workflowData gives
    // for the On shortcut.
    EXPECT_EQ(slurp(unsignedFile), *installer::workflowData(true, DockSettings{true, false}));
    EXPECT_FALSE(fs::exists(folder / (kOff + ".shortcut")));
}

TEST_F(ShortcutPreparing, ASigningThatFailsStopsThere) {
    const struct {
        int status;
        bool leavesFile;
        std::string log;
    } cases[] = {
        {1, false, "stage manager setup: signing " + kOff + " failed (1) signing service unreachable"},
        {0, false, "stage manager setup: signing " + kOff + " failed (0) "},
        {-2, false, "stage manager setup: signing " + kOff + " failed (-2) signing service unreachable"},
    };
    // An exit status of 0 is not enough: without a signed file the step fails too, and the log
    // then ends after "(0) " because the tool gave no reason. The error carries the tool's status
    // unchanged, even when it is 0 or negative.
    for (const auto& c : cases) {
        runs.clear();
        logged.clear();
        signStatus = c.status;
        leaveFile = c.leavesFile;
        const auto prepared = prepare({kOff, kOn});
        ASSERT_TRUE(prepared.error);
        EXPECT_EQ(*prepared.error, (installer::InstallError{installer::InstallError::Kind::sign, c.status}));
        EXPECT_TRUE(prepared.signedFiles.empty());
        EXPECT_EQ(runs.size(), 1u) << "the On shortcut is not tried";
        EXPECT_EQ(logged, std::vector<std::string>{c.log});
    }
}

TEST_F(ShortcutPreparing, AFolderThatCannotBeMadeIsAWriteError) {
    // The parent has to exist for the next line to create a plain file at the folder's path, which
    // then blocks making a directory there.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the folder goes";
    const auto prepared = prepare({kOff});
    ASSERT_TRUE(prepared.error);
    EXPECT_EQ(prepared.error->kind, installer::InstallError::Kind::write);
    EXPECT_TRUE(runs.empty());
}

TEST_F(ShortcutPreparing, RemovingTakesOnlyTheShortcutsFiles) {
    ASSERT_FALSE(prepare({kOff, kOn}).error);
    std::ofstream(folder / "notes.txt") << "the owner's";
    installer::removeFiles(folder);
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / (kOn + ".shortcut")));
    EXPECT_FALSE(fs::exists(folder / "unsigned"));
    fs::remove(folder / "notes.txt");
    // With the owner's file gone the folder is empty, so this second call removes it as well. It
    // also has to cope with the shortcut files already being gone.
    installer::removeFiles(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(folder.parent_path())) << "the program's data folder stays";
}

TEST(ShortcutOpening, TheFirstAtOnceTheNextOneAndAHalfSecondsLater) {
    auto system = std::make_shared<FakeSystem>();
    ManualScheduler main;
    std::vector<std::string> logged;
    const std::vector<fs::path> files{"/tmp/a.shortcut", "/tmp/b.shortcut"};
    EXPECT_TRUE(installer::open(system, main, files, [&](const std::string& line) { logged.push_back(line); }));
    EXPECT_EQ(system->opened, std::vector<fs::path>{files[0]});
    // Stops 1 ms short of the 1500 ms gap, so the next step of 1 ms pins the exact moment of the
    // second opening.
    main.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(system->opened.size(), 1u);
    main.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(system->opened, files);
    EXPECT_EQ(logged, std::vector<std::string>{"stage manager setup: opened 2 shortcut(s) in Shortcuts for the owner to add"});
    system->opens = false;
    // A refused first file makes open return false, and an empty log callback is accepted. With no
    // files the result is true even though opens is still false, since nothing is tried.
    EXPECT_FALSE(installer::open(system, main, {files[0]}, {}));
    EXPECT_TRUE(installer::open(system, main, {}, {}));
}

TEST(StageManagerReaders, MissingPreferencesReadOffWithTheDockShown) {
    using Domain = StageManagerSystem::Domain;
    FakeSystem system;
    EXPECT_FALSE(readStageManagerOn(system));
    EXPECT_EQ(readDockSettings(system), (DockSettings{true, true}));
    // The two hiding keys are inverted on the way in: a true "autohide" reads as showDock false,
    // and a true "AutoHide" as showRecentApps false.
    system.preferences[{Domain::windowManager, "GloballyEnabled"}] = true;
    system.preferences[{Domain::dock, "autohide"}] = true;
    system.preferences[{Domain::windowManager, "AutoHide"}] = true;
    EXPECT_TRUE(readStageManagerOn(system));
    EXPECT_EQ(readDockSettings(system), (DockSettings{false, false}));
    // The Dock's own "autohide" is not the window manager's "AutoHide".
    system.preferences.erase({Domain::windowManager, "AutoHide"});
    EXPECT_EQ(readDockSettings(system), (DockSettings{false, true}));
}

}  // namespace
}  // namespace velkora
