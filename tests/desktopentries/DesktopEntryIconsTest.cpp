// An entry's Icon looked up in the "pixmaps" folders, the lookup's last resort after the icon themes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktopentries/DesktopEntryIcons.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "picture";
}

TEST(DesktopEntryIcons, AnIconIsFoundInTheFirstPixmapsFolderThatHoldsIt) {
    testing::TempHome home;
    const fs::path mine = home / "mine", system = home / "system";
    touch(mine / "pixmaps/editor.xpm");
    touch(system / "pixmaps/editor.png");
    touch(system / "pixmaps/clock.svg");
    touch(system / "pixmaps/mini.term.xpm");
    touch(system / "pixmaps/logo.png");
    touch(system / "pixmaps/viewer.png.xpm");
    fs::create_directories(system / "pixmaps/folder.png");
    touch(home / "secret.png");
    const std::vector<std::string> folders{mine.string(), system.string()};
    const struct {
        const char* icon;
        std::optional<fs::path> found;
    } cases[] = {
        {"editor", mine / "pixmaps/editor.xpm"},  // the first folder ranks highest, whatever the type
        {"clock", system / "pixmaps/clock.svg"},
        {"mini.term", system / "pixmaps/mini.term.xpm"},  // a dot in the name is no ending
        {"logo.png", system / "pixmaps/logo.png"},
        {"viewer.png", std::nullopt},  // named with its ending: no other is added
        {"folder.png", std::nullopt},
        {"missing", std::nullopt},
        {"", std::nullopt},
        {"../secret", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = pixmapsIconFile(c.icon, folders);
        EXPECT_EQ(found, c.found ? std::optional(c.found->string()) : std::nullopt) << c.icon;
    }
}

}  // namespace
}  // namespace velkora
