// The walk of the applications folders and GIO's reading of each entry, its list keys included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "desktopentries/DesktopEntries.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string entry(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n" + more;
}

// A list key is split at the semicolons the key file does not escape, and each item's escapes are undone
// as GLib undoes them; a value GLib refuses is no list at all. "Categories" and "MimeType" are read alike.
TEST(DesktopEntries, ListKeysAreSplitAndUnescapedAsTheKeyFileSaysAndARefusedValueIsNoList) {
    const struct {
        const char* value;  // as the file holds it
        List items;
    } cases[] = {
        {"Utility;TextEditor;", {"Utility", "TextEditor"}},
        {"Utility;TextEditor", {"Utility", "TextEditor"}},
        {"System\\;TerminalEmulator;", {"System;TerminalEmulator"}},
        {"Ends\\;;Next", {"Ends;", "Next"}},
        {"Back\\\\slash;", {"Back\\slash"}},
        {"Back\\\\;Split;", {"Back\\", "Split"}},
        {"Sp\\sace;Tab\\tbed;Line\\nbreak;", {"Sp ace", "Tab\tbed", "Line\nbreak"}},
        {"A;;B;", {"A", "", "B"}},
        {"", {}},
        {"Unknown\\qescape;Utility;", {}},
        {"Utility;Dangling\\", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto read = parseDesktopEntry(entry("Tool", std::string("Categories=") + c.value + "\nMimeType=" + c.value + "\n"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->categories, c.items);
        EXPECT_EQ(read->mimeTypes, c.items);
    }
    const auto without = parseDesktopEntry(entry("Tool"));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->categories, List{});
    EXPECT_EQ(without->mimeTypes, List{});
}

// The walk finds entries through links (to a file, to a folder) and passes over names starting with ".";
// it keeps the entries a menu leaves out but no deleted one, and the folders it lists for watching are
// those it read.
TEST(DesktopEntries, TheWalkFollowsLinksPassesOverDotNamesAndKeepsWhatAMenuLeavesOut) {
    testing::TempHome home;
    const fs::path applications = home / "data/applications", elsewhere = home / "elsewhere";
    write(applications / "org.example.Shown.desktop", entry("Shown"));
    write(applications / "org.example.Quiet.desktop", entry("Quiet", "NoDisplay=true\n"));
    write(applications / "org.example.Elsewhere.desktop", entry("Elsewhere", "OnlyShowIn=NoSuchDesktop;\n"));
    write(applications / "org.example.Gone.desktop", entry("Gone", "Hidden=true\n"));
    write(applications / ".org.example.Dotted.desktop", entry("Dotted"));
    write(applications / ".cache/org.example.Cached.desktop", entry("Cached"));
    write(elsewhere / "linked.desktop", entry("Linked"));
    write(elsewhere / "tools/org.example.Tool.desktop", entry("Tool"));
    fs::create_symlink(elsewhere / "linked.desktop", applications / "org.example.Linked.desktop");
    fs::create_symlink(elsewhere / "tools", applications / "extra");

    const auto installed = installedApplications({applications.string()});
    List ids, shown;
    for (const auto& e : installed) {
        ids.push_back(e.id);
        if (shownInMenus(e)) shown.push_back(e.id);
    }
    EXPECT_EQ(ids, (List{"extra-org.example.Tool.desktop", "org.example.Elsewhere.desktop", "org.example.Linked.desktop",
                         "org.example.Quiet.desktop", "org.example.Shown.desktop"}));
    EXPECT_EQ(shown, (List{"extra-org.example.Tool.desktop", "org.example.Linked.desktop", "org.example.Shown.desktop"}));
    const auto linked = installedApplication(installed, "org.example.Linked.desktop");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->file, (applications / "org.example.Linked.desktop").string());
    EXPECT_EQ(linked->name, "Linked");
    EXPECT_FALSE(installedApplication(installed, "org.example.Gone.desktop"));

    List folders = walkedFolders({applications.string(), (home / "data/missing").string()});
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (List{applications.string(), (applications / "extra").string()}));
}

}  // namespace
}  // namespace velkora
