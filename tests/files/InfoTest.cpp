#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileServiceRig.h"
#include "files/FileItemInfo.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;

json infoRequest(std::vector<std::string> path) {
    return {{"type", "filesRequest"}, {"op", "info"}, {"req", 5}, {"root", FileServiceRig::kShared}, {"path", path}};
}

TEST(FilesInfo, AFileShowsItsDetails) {
    FileServiceRig rig;
    const auto path = rig.tree.file("users/alice/Shared/photo.jpg", "12345");
    ::chmod(path.c_str(), 0644);
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(infoRequest({"photo.jpg"}));
    EXPECT_EQ(reply["op"], "info");
    EXPECT_EQ(reply["req"], 5);
    const auto& info = reply["info"];
    EXPECT_EQ(info["name"], "photo.jpg");
    EXPECT_EQ(info["kind"], "JPEG image");
    EXPECT_EQ(info["perm"], "644");
    EXPECT_EQ(info["size"], 5);
    EXPECT_EQ(info["writable"], true);
    EXPECT_EQ(info["locked"], false);
    EXPECT_TRUE(info["mod"].is_number_integer());
    EXPECT_TRUE(info["used"].is_number_integer());
    EXPECT_TRUE(info["owner"].is_string());
    EXPECT_FALSE(info.contains("items"));
    EXPECT_FALSE(info.contains("cloud"));

    ::chmod(path.c_str(), 0400);
    auto readOnly = rig.answer(infoRequest({"photo.jpg"}))["info"];
    EXPECT_EQ(readOnly["perm"], "400");
    if (::geteuid() != 0) EXPECT_EQ(readOnly["writable"], false);
}

TEST(FilesInfo, AFolderCountsEverythingBelowIt) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/Box/a.txt", "123");
    rig.tree.file("users/alice/Shared/Box/.hidden", "4567");
    rig.tree.file("users/alice/Shared/Box/Inner/b.bin", std::string(1000, 'b'));
    rig.tree.link("users/alice/Shared/Box/link", "/usr");
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(infoRequest({"Box"}));
    const auto& info = reply["info"];
    EXPECT_EQ(info["name"], "Box");
    EXPECT_EQ(info["kind"], "Folder");
    EXPECT_EQ(info["size"], 1007);
    EXPECT_EQ(info["items"], 5);
    EXPECT_EQ(info["complete"], true);
    EXPECT_EQ(rig.answer(infoRequest({}))["info"]["name"], "Shared");
}

TEST(FilesInfo, AFolderCountStoppedByItsDeadlineIsIncomplete) {
    testing::FileTree tree;
    for (int i = 0; i < 1100; ++i) tree.file("big/f" + std::to_string(i), "ab");
    int asked = 0;
    const auto totals = measureFolder(tree.path("big"), [&asked] { return ++asked > 1; });
    EXPECT_FALSE(totals.complete);
    EXPECT_EQ(totals.items, 1024);
    EXPECT_EQ(totals.size, 2048);
}

TEST(FilesInfo, OnlyItemsTheGrantReachesAreDescribed) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/.secret", "s");
    rig.tree.file("users/alice/outside.txt", "o");
    rig.tree.link("users/alice/Shared/escape", "../outside.txt");
    rig.grant(FileServiceRig::sessionGrant());
    for (const auto& path : std::vector<std::vector<std::string>>{{".secret"}, {"escape"}, {"missing"}, {"..", "outside.txt"}})
        EXPECT_EQ(rig.answer(infoRequest(path))["error"], "notFound") << json(path).dump();
}

}  // namespace
}  // namespace velkora
