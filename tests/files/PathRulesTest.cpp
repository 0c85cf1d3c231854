/*
 * Checks the rules that decide which paths and names the file service may reach, change or share.
 * Most tests are tables of paths or names with the expected verdict, run against rules built from
 * a made-up tree with links leading in and out of the shared folder. The last tests build the
 * rules for the current user instead and change process-wide state to do so: the environment and
 * the folders in force. There the order counts: folders are put in force before the rules are
 * built, and variables are read while the test's values are set.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/FilePathRules.h"
#include "FileTree.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using testing::FileTree;

// googletest builds this fixture anew for each test, so links and folders added by one do not
// reach the next. Beside a few real files, Shared holds links that stay inside it, links that
// leave it and links to hidden or protected places.
class PathRules : public ::testing::Test {
protected:
    PathRules() {
        tree.file("users/alice/Shared/Docs/report.txt");
        tree.file("users/alice/Shared/.git/config");
        tree.file("users/alice/Shared/notes.txt");
        tree.file("users/alice/.ssh/id_ed25519");
        tree.file("users/alice/Library/secrets.db");
        tree.file("outside/secret.txt");
        tree.link("users/alice/Shared/escape", tree.path("outside"));
        tree.link("users/alice/Shared/escape-file", tree.path("outside/secret.txt"));
        tree.link("users/alice/Shared/inner", "Docs");
        tree.link("users/alice/Shared/to-hidden", ".git");
        // The target is not created here, so a check that looked only at existing targets would
        // take this link for a plain missing name.
        tree.link("users/alice/Shared/dangling", tree.path("outside/nothing-yet"));
        tree.link("users/alice/Shared/to-keys", tree.path("users/alice/.ssh"));
        tree.link("users/alice/Shared/to-bob", tree.path("users/bob/private"));
    }
    FileTree tree;
    std::string root() const { return tree.path("users/alice/Shared"); }
};

TEST_F(PathRules, ResolveKeepsEveryPathInsideItsRoot) {
    struct Case {
        const char* name;
        std::vector<std::string> components;
        bool showHidden;
        std::optional<std::string> expected;  // relative to the root; none: refused
    };
    // An empty expected string is the root itself, no value a refusal. Links are judged by where
    // they lead, so to-hidden is refused without the hidden grant although its own name is not
    // hidden. The grant does not help with an upload's temporary name, the home's keys or another
    // user's home. In the last row docs is not matched with Docs but resolves as a missing name
    // would.
    const Case cases[] = {
        {"the root itself", {}, false, ""},
        {"a file", {"Docs", "report.txt"}, false, "/Docs/report.txt"},
        {"a link inside the root resolves", {"inner", "report.txt"}, false, "/Docs/report.txt"},
        {"a missing tail resolves to where it would be", {"Docs", "new"}, false, "/Docs/new"},
        {"dot-dot", {"..", "x"}, false, std::nullopt},
        {"dot", {"."}, false, std::nullopt},
        {"empty component", {"Docs", ""}, false, std::nullopt},
        {"colon", {"a:b"}, false, std::nullopt},
        {"slash inside a component", {"Docs/report.txt"}, false, std::nullopt},
        {"upload temporary", {".radevirozez-1.upload"}, true, std::nullopt},
        {"a link to a folder outside", {"escape"}, false, std::nullopt},
        {"below a link to a folder outside", {"escape", "secret.txt"}, false, std::nullopt},
        {"a link to a file outside", {"escape-file"}, false, std::nullopt},
        {"a dangling link to outside", {"dangling"}, false, std::nullopt},
        {"hidden folder without the hidden grant", {".git"}, false, std::nullopt},
        {"hidden folder with the hidden grant", {".git"}, true, "/.git"},
        {"a link into a hidden folder without the grant", {"to-hidden", "config"}, false, std::nullopt},
        {"a link into a hidden folder with the grant", {"to-hidden", "config"}, true, "/.git/config"},
        {"a link to the home's keys even with the grant", {"to-keys"}, true, std::nullopt},
        {"a link into another user's home", {"to-bob"}, true, std::nullopt},
        {"other case of a folder on a case-sensitive disk", {"docs", "report.txt"}, false, "/docs/report.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = tree.rules().resolve(root(), c.components, c.showHidden);
        if (!c.expected) EXPECT_EQ(resolved, std::nullopt);
        else EXPECT_EQ(resolved, root() + *c.expected);
    }
}

TEST_F(PathRules, MoreThanSixtyFourComponentsAreRefused) {
    // The limit is 64, and 65 is one too many. Missing names resolve, so no folder called a is
    // needed, and the two calls differ only in their length.
    EXPECT_EQ(tree.rules().resolve(root(), std::vector<std::string>(65, "a"), false), std::nullopt);
    EXPECT_NE(tree.rules().resolve(root(), std::vector<std::string>(64, "a"), false), std::nullopt);
}

TEST_F(PathRules, ProtectedPlacesOfTheHomeAndOtherUsersIgnoreCase) {
    const std::string home = tree.home();
    struct Case {
        std::string path;
        bool isProtected;
    };
    // The names in the home count directly below it, in any case and with everything under them,
    // so Documents/.ssh is an ordinary folder. They are compared as whole names: Librarian is not
    // taken for Library.
    const Case cases[] = {
        {home + "/.ssh", true},
        {home + "/.SSH/id_ed25519", true},
        {home + "/.cache/thumbnails", true},
        {home + "/.mozilla", true},
        {home + "/.var/app", true},
        {home + "/Library", true},
        {home + "/library/x", true},
        {home + "/Librarian", false},
        {home + "/Documents/.ssh", false},
        {home + "/Documents", false},
        {tree.path("users/bob"), true},
        {tree.path("users/Bob/private"), true},
        {tree.path("users/Shared"), true},  // no folder below the homes is shared by every user here
        {tree.path("outside"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.rules().isProtected(c.path), c.isProtected) << c.path;
}

// The program's folders are protected where they really are: by their own paths in any case, below them,
// and through a link that leads into them; the folders that hold them may not be taken away whole.
TEST_F(PathRules, TheProgramsOwnFoldersAreProtectedWhereTheyReallyAre) {
    FileTree programs;
    programs.file("users/alice/data/Velkora/keychain/identity.key");
    programs.file("users/alice/data/Other/kept.txt");
    programs.folder("users/alice/config/Velkora");
    programs.folder("runtime/velkora");
    programs.link("users/alice/data-link", "data");
    // The data folder is given through data-link, while the table asks about its real path. The
    // rules must therefore compare resolved places and not the text they were given.
    programs.keepProgramFolders({"users/alice/data-link/Velkora", "users/alice/config/Velkora", "runtime/velkora"});
    const std::string home = programs.home();
    // The two verdicts look in opposite directions: isProtected is true at a program folder and
    // below it, holdsProgramFolder at it and above it. The folder itself is both, as in the first
    // row, while home/data merely holds one and the key file is merely protected.
    struct Case {
        std::string path;
        bool isProtected;
        bool holdsProgramFolder;
    };
    const Case cases[] = {
        {home + "/data/Velkora", true, true},
        {home + "/data/Velkora/keychain/identity.key", true, false},
        {home + "/DATA/velkora/keychain", true, false},
        {home + "/config/Velkora/defaults.json", true, false},
        {programs.path("runtime/velkora/instance.sock"), true, false},
        {home + "/data", false, true},
        {home, false, true},
        {programs.path("runtime"), false, true},
        {home + "/data/Other", false, false},
        {home + "/data/Velkora-notes", false, false},
        {home + "/config", false, true},
        {home + "/Documents", false, false},
    };
    // The table runs on the rules as built and on a copy with its home resolved, and both must
    // give the same verdicts.
    for (const auto& rules : {programs.rules(), programs.rules().withHomeResolved()})
        for (const auto& c : cases) {
            EXPECT_EQ(rules.isProtected(c.path), c.isProtected) << c.path;
            EXPECT_EQ(rules.holdsProgramFolder(c.path), c.holdsProgramFolder) << c.path;
        }
    // These links are tried through resolve with the hidden grant given, so the refusals come from
    // where the paths lead. The link settings itself resolves, since config is not protected, but
    // the program's folder below it does not.
    programs.link("users/alice/Shared/keys", home + "/data/Velkora/keychain");
    programs.link("users/alice/settings", "config");
    EXPECT_FALSE(programs.rules().resolve(home, {"data", "Velkora", "keychain", "identity.key"}, true));
    EXPECT_FALSE(programs.rules().resolve(home + "/Shared", {"keys", "identity.key"}, true));
    EXPECT_FALSE(programs.rules().resolve(home, {"settings", "Velkora"}, true));
    EXPECT_TRUE(programs.rules().resolve(home, {"settings"}, true));
    // A folder that holds a program folder may still be shared as a root; the program folder
    // itself may not.
    EXPECT_FALSE(programs.rules().isShareableRoot(home + "/config/Velkora"));
    EXPECT_TRUE(programs.rules().isShareableRoot(home + "/config"));
}

// The places where a file makes the desktop run something are found where the XDG variables put them
// (here folders that are not hidden, one reached through a link) and where they really are: the session's
// folders with everything below them whatever its names, the config and data folders it adds in the
// home (not those outside it), and the start files and folders of the shells, the session and the
// window managers. Each, everything below it and every folder that holds one is refused a change;
// look-alikes elsewhere are not.
TEST_F(PathRules, LaunchPlacesAreFoundWhereTheSessionReallyKeepsThem) {
    FileTree session;
    session.folder("users/alice/data/applications");
    session.folder("users/alice/config");
    session.link("users/alice/cfg-link", "config");
    session.folder("users/alice/Desktop");
    session.link("users/alice/Desktop/apps", "../data/applications");
    // The config folder is given through cfg-link, while the table names its real path. sys-share
    // and sys-xdg lie outside the home, and the table expects no launch place in them.
    session.keepLaunchPlaces("users/alice/data", "users/alice/cfg-link", {"users/alice/extra-share", "sys-share"},
                             "users/alice/zsh", "users/alice/state", {"users/alice/xdg", "sys-xdg"});
    const std::string home = session.home();
    struct Case {
        std::string path;
        bool touches;
    };
    // Under data, config, state, extra-share and xdg any path counts, so config/autostart.txt is
    // refused like config/autostart. The zsh folder is different: its start file counts, and so
    // does the folder holding it, but zsh/notes.txt does not. Start files of the home count
    // directly below it, not in Documents. Names are compared whole, so database and config-old
    // are not taken for data and config.
    const Case cases[] = {
        {home + "/data/applications", true},
        {home + "/data/applications/notes-helper.desktop", true},
        {home + "/data/applications/kept/deeper.desktop", true},
        {home + "/data", true},
        {home, true},
        {home + "/data/applications-old", true},
        {home + "/data/Other/notes.desktop", true},
        {home + "/data/thumbnailers/notes.thumbnailer", true},
        {home + "/data/systemd/user/helper.service", true},
        {home + "/data/dbus-1/services/org.example.Helper.service", true},
        {home + "/database/notes.txt", false},
        {home + "/config/autostart", true},
        {home + "/config/autostart/x.desktop", true},
        {home + "/config/autostart.txt", true},
        {home + "/config/openbox/autostart", true},
        {home + "/config/systemd/user/helper.service", true},
        {home + "/config/systemd", true},
        {home + "/config/systemd/system", true},
        {home + "/config/environment.d/path.conf", true},
        {home + "/config/user-dirs.dirs", true},
        {home + "/config-old/autostart", false},
        {home + "/Documents/autostart", false},
        {home + "/Documents/autostart.txt", false},
        {home + "/Documents/thumbnailers/notes.thumbnailer", false},
        {home + "/state/history", true},
        {home + "/xdg/autostart/x.desktop", true},
        {session.path("sys-xdg/autostart/x.desktop"), false},
        {home + "/.profile", true},
        {home + "/.bashrc", true},
        {home + "/.bash_aliases", true},
        {home + "/.zshenv", true},
        {home + "/.xsessionrc", true},
        {home + "/.xsession", true},
        {home + "/.pam_environment", true},
        {home + "/.fluxbox/startup", true},
        {home + "/.vnc/xstartup", true},
        {home + "/.profile.bak", false},
        {home + "/Documents/.bashrc", false},
        {home + "/Documents/.fluxbox/startup", false},
        {home + "/zsh/.zshrc", true},
        {home + "/zsh", true},
        {home + "/zsh/notes.txt", false},
        {home + "/extra-share/applications/tool.desktop", true},
        {home + "/extra-share/icons", true},
        {home + "/extra-share/thumbnailers/notes.thumbnailer", true},
        {session.path("sys-share/applications/tool.desktop"), false},
        {session.path("sys-share/thumbnailers/notes.thumbnailer"), false},
        {home + "/Documents/applications", false},
    };
    for (const auto& rules : {session.rules(), session.rules().withHomeResolved()})
        for (const auto& c : cases) EXPECT_EQ(rules.touchesLaunchPlace(c.path), c.touches) << c.path;
    // The path runs through Desktop/apps but resolves to data/applications. The launch check is
    // then given the resolved path, which is how a link into a launch place is recognised.
    const auto throughLink = session.rules().resolve(home, {"Desktop", "apps", "helper.desktop"}, false);
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(*throughLink, home + "/data/applications/helper.desktop");
    EXPECT_TRUE(session.rules().touchesLaunchPlace(*throughLink));
    EXPECT_FALSE(session.rules().touchesLaunchPlace(home + "/Desktop/apps-notes"));
}

TEST_F(PathRules, ShareableRootsAreTheHomeFoldersAndVolumesThatAreNeitherHiddenNorProtected) {
    tree.folder("volumes/USBSTICK/photos");
    tree.folder("volumes/.hiddenvol");
    tree.folder("users/alice/.dotfolder/inner");
    const std::string home = tree.home();
    struct Case {
        std::string path;
        bool shareable;
    };
    // One hidden name on the way is enough: inner is refused for its parent .dotfolder. The folder
    // outside and /etc have no hidden name but lie neither in the home nor on a volume, so they
    // are refused for their place.
    const Case cases[] = {
        {home, true},
        {home + "/Shared", true},
        {home + "/Library", false},
        {home + "/.dotfolder/inner", false},
        {tree.path("volumes/USBSTICK"), true},
        {tree.path("volumes/USBSTICK/photos"), true},
        {tree.path("volumes/.hiddenvol"), false},
        {tree.path("users/bob"), false},
        {tree.path("outside"), false},
        {"/etc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.rules().isShareableRoot(c.path), c.shareable) << c.path;
}

TEST_F(PathRules, InsideRootComparesPathsWithTheirCase) {
    const std::string docs = tree.folder("data/Docs");
    tree.folder("data/docs");
    EXPECT_TRUE(tree.rules().isInsideRoot(docs + "/a.txt", docs, false));
    EXPECT_FALSE(tree.rules().isInsideRoot(tree.path("data/docs/a.txt"), docs, false));
    // As text this path begins with the root's, so the comparison has to end at a separator: Docsx
    // is not inside Docs.
    EXPECT_FALSE(tree.rules().isInsideRoot(tree.path("data/Docsx/a.txt"), docs, false));
    // The last argument is the hidden grant. The path lies below the root both times, but without
    // the grant its component .git is enough to refuse it.
    EXPECT_FALSE(tree.rules().isInsideRoot(docs + "/.git/config", docs, false));
    EXPECT_TRUE(tree.rules().isInsideRoot(docs + "/.git/config", docs, true));
}

TEST(FileNames, TheNameRulesTable) {
    struct Case {
        std::string name;
        bool allowHidden;
        bool valid;
    };
    // allowHidden lets through .profile but not ".", ".." or an upload's temporary name. The name
    // with a zero byte is built with its length, 3, because a plain literal would end after the a.
    // The last rows test UTF-8: C3 A9 is a whole two-byte character, FF occurs in no character, C3
    // alone lacks its second byte, C0 AF spells a slash in two bytes where one is required, and ED
    // A0 80 gives D800, a surrogate.
    const Case cases[] = {
        {"report.txt", false, true},
        {"", true, false},
        {".", true, false},
        {"..", true, false},
        {".profile", false, false},
        {".profile", true, true},
        {"a:b", true, false},
        {std::string("a\0b", 3), true, false},
        {".radevirozez-abc.upload", true, false},
        {std::string(255, 'n'), false, true},
        {std::string(256, 'n'), false, false},
        {"caf\xC3\xA9", false, true},
        {"bad\xFF", false, false},
        {"half\xC3", false, false},
        {"overlong\xC0\xAF", false, false},
        {"surrogate\xED\xA0\x80", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileRules::isValidName(c.name, c.allowHidden), c.valid) << c.name;
}

// Whoever starts the program may point $HOME anywhere; what may be approved follows the account's home.
TEST(FileRulesOfThisUser, TheHomeComesFromThePasswordDatabaseNotFromHome) {
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite.
    const std::string accountHome = account->pw_dir;
    testing::TempHome elsewhere;
    const std::string saved = getenv("HOME") ? getenv("HOME") : "";
    ASSERT_EQ(setenv("HOME", elsewhere.path().c_str(), 1), 0);
    // Has to be read between the two setenv calls, while HOME points elsewhere. home then follows
    // the variable and accountHome the password database.
    const paths::Folders read = paths::Folders::fromEnvironment();
    setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(read.home, elsewhere.path());
    EXPECT_EQ(read.accountHome, accountHome);

    // The rules judge against the account's home of the folders in force.
    std::filesystem::create_directories(elsewhere.path() / "Shared");
    // Starts from the folders in force and changes just the account's home, then puts the result
    // in force before the rules are built from it.
    paths::Folders moved = paths::folders();
    moved.accountHome = accountHome;
    paths::useFolders(moved);
    const FileRules rules = FileRules::forCurrentUser();
    EXPECT_EQ(rules.home, accountHome);
    EXPECT_FALSE(rules.isShareableRoot((elsewhere.path() / "Shared").string())) << "a folder in $HOME only";
    // Left out where the account's home is the root of the disk or is not there as a folder, as
    // with some service accounts.
    if (accountHome != "/" && std::filesystem::is_directory(accountHome))
        EXPECT_TRUE(rules.isShareableRoot(accountHome)) << "the account's home itself";
}

// The program's folders of the rules are those of the folders in force, wherever the XDG variables put
// them: its data (the keychain), config (the defaults), state (the log) and runtime folders.
TEST(FileRulesOfThisUser, TheProgramsFoldersComeFromTheFoldersInForce) {
    // TempHome puts folders below its own path in force, so it has to be built before the rules
    // are.
    testing::TempHome elsewhere;
    const FileRules rules = FileRules::forCurrentUser();
    const std::string top = elsewhere.path().string();
    for (const std::string& path : {top + "/data/Velkora/keychain/identity", top + "/config/Velkora/defaults.json",
                                   top + "/state/Velkora/Velkora.log", top + "/runtime/velkora/instance"})
        EXPECT_TRUE(rules.isProtected(path)) << path;
    for (const std::string& path : {top + "/data/Other", top + "/config/user-dirs.dirs", top + "/Documents"})
        EXPECT_FALSE(rules.isProtected(path)) << path;
}

// The launch places of the rules are those of the folders in force, and the data and config folders and
// the zsh folder are read from the environment as the session sets them.
TEST(FileRulesOfThisUser, TheLaunchPlacesComeFromTheFoldersInForce) {
    testing::TempHome elsewhere;
    const std::string top = elsewhere.path().string();
    paths::Folders session = paths::folders();
    // Each list pairs a folder inside the home with a system folder outside it. The rules take up
    // the first kind, and /etc/xdg/autostart below shows that the second does not count.
    session.dataDirs = {elsewhere.path() / "share", "/usr/share"};
    session.configDirs = {elsewhere.path() / "xdg", "/etc/xdg"};
    session.zdotDir = elsewhere.path() / "zsh";
    paths::useFolders(session);
    const FileRules rules = FileRules::forCurrentUser();
    for (const std::string& path : {top + "/data/applications/notes-helper.desktop", top + "/data/Other",
                                   top + "/config/autostart/x.desktop", top + "/state/Velkora", top + "/share/icons",
                                   top + "/xdg/autostart/x.desktop", top + "/zsh/.zshrc", top + "/.profile"})
        EXPECT_TRUE(rules.touchesLaunchPlace(path)) << path;
    for (const std::string& path : {top + "/Documents/x.desktop", top + "/zsh/notes.txt", std::string("/etc/xdg/autostart")})
        EXPECT_FALSE(rules.touchesLaunchPlace(path)) << path;

    const char* names[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "ZDOTDIR"};
    std::vector<std::optional<std::string>> saved;
    // A missing variable is kept as no value, distinct from an empty one, so it can be unset
    // again. The text is copied because a later setenv may invalidate the pointer from getenv.
    for (const char* name : names) saved.push_back(getenv(name) ? std::optional<std::string>(getenv(name)) : std::nullopt);
    // The list has four entries: a folder, an empty one, a relative one and /usr/share. The empty
    // and the relative one are dropped and the order is kept, which leaves two.
    ASSERT_EQ(setenv("XDG_DATA_DIRS", (top + "/share::relative:/usr/share").c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_DIRS", ("relative:" + top + "/xdg:/etc/xdg").c_str(), 1), 0);
    ASSERT_EQ(setenv("ZDOTDIR", (top + "/zsh").c_str(), 1), 0);
    const paths::Folders read = paths::Folders::fromEnvironment();
    // saved and names share their index. The variables are put back before the comparisons, which
    // look only at the folders already read.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
        else unsetenv(names[i]);
    }
    EXPECT_EQ(read.dataDirs, (std::vector<std::filesystem::path>{elsewhere.path() / "share", "/usr/share"}));
    EXPECT_EQ(read.configDirs, (std::vector<std::filesystem::path>{elsewhere.path() / "xdg", "/etc/xdg"}));
    EXPECT_EQ(read.zdotDir, elsewhere.path() / "zsh");
}

}  // namespace
}  // namespace velkora
