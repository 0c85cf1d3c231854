#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileTree.h"
#include "files/HomeTrash.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(HomeTrash, AnItemKeepsItsContentsAndWhereItCameFromUnderAFreeName) {
    testing::FileTree tree;
    const std::string data = tree.folder("data");
    const auto first = tree.file("users/alice/My Notes.txt", "first");
    ASSERT_TRUE(moveToHomeTrash(first, data));
    const auto second = tree.file("users/alice/My Notes.txt", "second");
    ASSERT_TRUE(moveToHomeTrash(second, data));

    EXPECT_FALSE(fs::exists(first));
    const fs::path trash = fs::path(data) / "Trash";
    EXPECT_EQ(fileText(trash / "files/My Notes.txt"), "first");
    EXPECT_EQ(fileText(trash / "files/My Notes.txt.2"), "second");
    const std::string record = fileText(trash / "info/My Notes.txt.2.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + tree.path("users/alice/My%20Notes.txt") + "\nDeletionDate="))
        << record;
}

TEST(HomeTrash, AnItemThatCannotMoveStaysAndLeavesNoRecord) {
    testing::FileTree tree;
    const std::string data = tree.folder("data");
    EXPECT_FALSE(moveToHomeTrash(tree.path("users/alice/missing.txt"), data));
    EXPECT_TRUE(fs::is_empty(fs::path(data) / "Trash/info"));
}

}  // namespace
}  // namespace velkora
