// The Files section of the Displays page over a home tree of its own: which chosen folders are approved,
// what is stored, and what the owner reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/sender/RemoteFilesSection.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;

// Answers the page in place of a real window. An unset `answer` stands for a cancelled chooser,
// while an empty vector would be a choice of no folders, so the two must stay apart.
struct ChoosingHost : RemoteFilesSection::Host {
    std::optional<std::vector<std::string>> answer;
    bool controlled = false;
    int changes = 0;
    std::optional<std::vector<std::string>> chooseFolders() override { return answer; }
    bool isInputControlActive() const override { return controlled; }
    void filesSectionChanged() override { ++changes; }
};

class RemoteFilesSectionTest : public ::testing::Test {
protected:
    TempHome temp;
    // Homes and volumes lie side by side in one temporary tree, so a folder can be inside the
    // home, on a volume, or in neither, as tree/opt is.
    fs::path home = temp / "tree/home/ana";
    fs::path media = temp / "tree/media/ana";
    MemoryDefaults defaults;
    ChoosingHost host;
    // Members are initialised in the order they are declared, and rules() reads temp, home and
    // media. This one has to stay below them, and below the defaults and host it is given, or it
    // would be built from paths that don't exist yet.
    RemoteFilesSection files{defaults, rules(), host};

    void SetUp() override {
        // A plain name such as settings or state looks like any other folder of the home, so a
        // refusal of it can only come from the session folders named in rules(), not from a
        // leading dot or the name Library.
        for (const char* folder : {"Documents", "Photos", ".ssh", "Library/Keys", "settings/openbox", "share/thumbnailers", "state", "xdg"})
            fs::create_directories(home / folder);
        fs::create_directories(media / "Disk/Music");
        fs::create_directories(temp / "tree/opt");
        fs::create_directory_symlink(home / "Photos", temp / "tree/photos-link");
        // Set directly in the defaults, not through the switch, so the epoch is still 0 when a
        // test starts. Without it the page would have no Add Folder row and add() would fail.
        defaults.setBool("remoteFilesEnabled", true);
        files.appear();
    }
    // Built afresh from the paths for both the page and storedPaths(), so the stored list is read
    // back under the same rules that approved it.
    FileRules rules() const {
        FileRules r;
        r.home = home.string();
        r.usersFolder = (temp / "tree/home").string();
        // The volumes folder holds the volumes and is not one itself: media/Disk may be shared,
        // media may not.
        r.volumeFolders = {media.string()};
        // The session keeps its folders in the home under plain names.
        FileRules::SessionFolders session;
        session.homes = {home.string()};
        session.configHome = (home / "settings").string();
        session.dataHome = (home / "share").string();
        session.stateHome = (home / "state").string();
        // One added config folder lies in the home, where it would otherwise be approved. That is
        // what the xdg case relies on.
        session.configDirs = {(home / "xdg").string(), "/etc/xdg"};
        r.launchPlaces = FileRules::launchPlacesOf(session);
        return r;
    }
    // Clicks "Add Folder…" with the chooser answering `chosen`.
    void add(std::vector<fs::path> chosen) {
        // Goes through the row's press as a click does, so the chooser's answer takes the whole
        // path through the host. `answer` stays set afterwards, and a later press would choose the
        // same folders again.
        std::vector<std::string> paths;
        for (const auto& p : chosen) paths.push_back(p.string());
        host.answer = paths;
        press("Add Folder\u2026");
    }
    // The pointer leads into `shown`, which the next row() or refusal() replaces, so use it before
    // calling either again. With several rows of one title, such as Remove, the first is returned.
    const SettingsRow* row(const std::string& title) {
        shown = files.section();
        for (const auto& r : shown.rows)
            if (r.title == title) return &r;
        return nullptr;
    }
    void press(const std::string& title) {
        const SettingsRow* r = row(title);
        // A failed ASSERT leaves only this helper. The calling test goes on and reports its own
        // failures after it.
        ASSERT_TRUE(r && r->press) << title;
        r->press();
    }
    // Reads the defaults and not the page, so it shows what would be there for the next reader of
    // the settings.
    std::vector<std::string> storedPaths() const {
        std::vector<std::string> paths;
        for (const auto& root : loadRemoteFileRoots(defaults, rules())) paths.push_back(root.path);
        return paths;
    }
    // The title of the first warning row, or an empty string when the page shows none.
    std::string refusal() {
        shown = files.section();
        for (const auto& r : shown.rows)
            if (r.warning) return r.title;
        return "";
    }
    SettingsSection shown;
};

// The cases share one page, so their order matters. "a volume" follows three refused folders and
// still expects no refusal, which shows that an approved folder clears the message before it.
// Documents is listed although the home around it already is.
TEST_F(RemoteFilesSectionTest, ApprovesOnlyFoldersThatMayBeShared) {
    struct Case {
        const char* name;
        fs::path folder;
        bool approved;
    };
    const std::vector<Case> cases{
        {"the home", home, true},
        {"a folder in the home", home / "Documents", true},
        {"a hidden folder", home / ".ssh", false},
        {"the Library", home / "Library", false},
        {"inside the Library", home / "Library/Keys", false},
        {"a volume", media / "Disk", true},
        {"a folder on a volume", media / "Disk/Music", true},
        {"the volumes folder", media, false},
        {"elsewhere", temp / "tree/opt", false},
        {"a parent written with ..", home / "Documents/../..", false},
        {"the session's config folder", home / "settings", false},
        {"inside the session's config folder", home / "settings/openbox", false},
        {"inside the session's data folder", home / "share/thumbnailers", false},
        {"the session's state folder", home / "state", false},
        {"a config folder the session adds", home / "xdg", false},
    };
    for (const Case& c : cases) {
        add({c.folder});
        const auto stored = storedPaths();
        // Roots are stored with links and dots resolved, so the folder is resolved the same way
        // before the search. "Documents/../.." under the home comes out as tree/home, the folder
        // above it.
        const bool listed = std::find(stored.begin(), stored.end(), fs::weakly_canonical(c.folder).string()) != stored.end();
        EXPECT_EQ(listed, c.approved) << c.name;
        EXPECT_EQ(refusal().empty(), c.approved) << c.name;
    }
    add({home / ".ssh"});
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with these words.
    EXPECT_EQ(refusal().rfind(".ssh can't be shared", 0), 0u) << refusal();
    // The owner is told why a folder of the session's own is no folder to share.
    const auto before = storedPaths();
    add({home / "share/thumbnailers"});
    EXPECT_EQ(refusal(), "thumbnailers can't be shared: it holds your settings and what your desktop starts at login, "
                         "where a change by a device could run a program on this computer.");
    EXPECT_EQ(storedPaths(), before);
}

TEST_F(RemoteFilesSectionTest, ALinkIsStoredAsItsTargetOnceAndOnlyTheLastRefusalIsNamed) {
    // The link is stored as Photos, which makes the second add a duplicate: two adds, one entry.
    add({temp / "tree/photos-link"});
    add({home / "Photos"});
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{fs::canonical(home / "Photos").string()}));

    // A refused folder doesn't hold back the others of the same choice. Documents joins Photos,
    // which makes two, and of the two refusals only the later one, opt, is shown.
    add({home / "Documents", home / ".ssh", temp / "tree/opt"});
    EXPECT_EQ(storedPaths().size(), 2u);
    EXPECT_EQ(refusal().rfind("opt can't be shared", 0), 0u) << refusal();

    // Only duplicates: the list is written again and the refusal goes.
    defaults.remove("remoteFilesRoots");
    // Documents is already in the page's own list, so nothing is added. That two roots can be read
    // back after the key was removed shows that the page wrote its whole list again.
    add({home / "Documents"});
    EXPECT_EQ(storedPaths().size(), 2u);
    EXPECT_EQ(refusal(), "");

    // A cancelled chooser changes nothing, the refusal included.
    add({temp / "tree/opt"});
    // Pressed without add(), which would set an answer again.
    host.answer.reset();
    press("Add Folder\u2026");
    EXPECT_NE(refusal(), "");
}

TEST_F(RemoteFilesSectionTest, RemovingTheLastFolderStoresAnEmptyList) {
    EXPECT_TRUE(row("No folders yet. Devices see nothing until you add one."));
    add({home / "Documents"});
    EXPECT_FALSE(row("No folders yet. Devices see nothing until you add one."));
    press("Remove");
    EXPECT_TRUE(row("No folders yet. Devices see nothing until you add one."));
    // The key has to remain with an empty list in it. Reading no roots alone would not tell that
    // from a key that was dropped.
    ASSERT_TRUE(defaults.value("remoteFilesRoots"));
    EXPECT_TRUE(storedPaths().empty());
}

TEST_F(RemoteFilesSectionTest, TheSwitchBumpsTheEpochAndHidesTheList) {
    // Undoes what SetUp stored, which shows that sharing is off when nothing is stored.
    defaults.remove("remoteFilesEnabled");
    EXPECT_FALSE(row("Add Folder\u2026")) << "off: no folder rows";
    EXPECT_FALSE(row("No folders yet. Devices see nothing until you add one."));
    row("Let devices browse approved folders")->toggled(true);
    // The epoch rises by one on each change of the switch, in either direction: 0, then 1 when
    // turned on, then 2 when turned off.
    EXPECT_EQ(defaults.integer("remoteFilesEpoch", 0), 1);
    EXPECT_TRUE(row("Add Folder\u2026"));
    row("Let devices browse approved folders")->toggled(false);
    EXPECT_EQ(defaults.integer("remoteFilesEpoch", 0), 2);
    // The fallback is true, so a false result must have been stored.
    EXPECT_FALSE(defaults.boolean("remoteFilesEnabled", true));
}

TEST_F(RemoteFilesSectionTest, WhileADeviceControlsThisComputerNothingIsWidened) {
    add({home / "Documents"});
    host.controlled = true;
    EXPECT_FALSE(row("Add Folder\u2026")->enabled);
    // Called directly, past the disabled row, to show that approve() itself refuses during
    // control. Photos would be approved otherwise, and the count would be 2.
    files.approve({(home / "Photos").string()});
    EXPECT_EQ(storedPaths().size(), 1u);
    press("Remove");
    EXPECT_TRUE(storedPaths().empty()) << "removing always works";
    row("Let devices browse approved folders")->toggled(false);
    EXPECT_FALSE(defaults.boolean("remoteFilesEnabled", true)) << "turning off always works";
    EXPECT_FALSE(row("Let devices browse approved folders")->enabled);
    // Again past the disabled row: setEnabled(true) has to refuse by itself.
    files.setEnabled(true);
    EXPECT_FALSE(defaults.boolean("remoteFilesEnabled", true));
}

TEST_F(RemoteFilesSectionTest, AHomeThatIsTheRootFolderApprovesNothing) {
    FileRules rootHome = rules();
    rootHome.home = "/";
    RemoteFilesSection rooted{defaults, rootHome, host};
    rooted.approve({"/", home.string()});
    MemoryDefaults nothing;
    saveRemoteFileRoots(nothing, {});
    // Compared with what saving an empty list writes, so the test doesn't depend on how such a
    // list is encoded.
    EXPECT_EQ(defaults.value("remoteFilesRoots"), nothing.value("remoteFilesRoots"));
}

}  // namespace
}  // namespace velkora::testing
