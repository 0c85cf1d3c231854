/*
 * Asks the service for the details of single items and checks the reply's fields for files,
 * folders, a socket and items outside the grant. Most tests lay out a tree, put a session grant in
 * force and then send an "info" request through the rig, which runs the queued work and expects
 * exactly one reply. The deadline test instead calls measureFolder directly on an opened folder,
 * so that it decides when counting stops.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileServiceRig.h"
#include "files/FileItemInfo.h"
#include "files/FileOpening.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;

// `path` holds one name per level below the shared root; an empty list asks about the root itself.
// The request number 5 is what the reply must carry back.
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
    // Permissions are octal text without a leading zero: mode 0644 reads "644", and mode 0 reads
    // "0".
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
    // Copied with `auto` because the reply is a temporary; a reference into it would dangle after
    // this line.
    auto readOnly = rig.answer(infoRequest({"photo.jpg"}))["info"];
    EXPECT_EQ(readOnly["perm"], "400");
    // Root may write whatever the permission bits say, so this holds only for other users.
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
    // 3 + 4 + 1000 bytes = 1007: the hidden file counts although the grant does not show hidden
    // items, and the link adds nothing.
    EXPECT_EQ(info["size"], 1007);
    // a.txt, .hidden, Inner, b.bin and the link make 5. The link counts as one item and is not
    // followed into /usr.
    EXPECT_EQ(info["items"], 5);
    EXPECT_EQ(info["complete"], true);
    EXPECT_EQ(rig.answer(infoRequest({}))["info"]["name"], "Shared");
}

TEST(FilesInfo, AFolderCountStoppedByItsDeadlineIsIncomplete) {
    testing::FileTree tree;
    for (int i = 0; i < 1100; ++i) tree.file("big/f" + std::to_string(i), "ab");
    int asked = 0;
    const OwnedFd big(::open(tree.path("big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The callback says whether to stop: the first ask lets counting go on, the second ends it.
    // What was counted until then is kept, 1024 of the 1100 files at 2 bytes each, so 2048 bytes.
    // Equal sizes make the sum independent of the order in which the folder is read.
    const auto totals = measureFolder(big.get(), [&asked] { return ++asked > 1; });
    EXPECT_FALSE(totals.complete);
    EXPECT_EQ(totals.items, 1024);
    EXPECT_EQ(totals.size, 2048);
}

// An item that cannot be opened to read is still described: a socket, and a file without read permission.
TEST(FilesInfo, AnItemThatCannotBeReadIsDescribed) {
    FileServiceRig rig;
    const auto closed = rig.tree.file("users/alice/Shared/closed.txt", "abc");
    ::chmod(closed.c_str(), 0);
    const std::string socketPath = rig.tree.path("users/alice/Shared/talk.sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below also takes the terminating null. A long temporary
    // folder path would fail here rather than overrun the address.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding alone creates the socket's entry in the folder; nothing needs to listen or connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    rig.grant(FileServiceRig::sessionGrant());
    const auto socketInfo = rig.answer(infoRequest({"talk.sock"}))["info"];
    EXPECT_EQ(socketInfo["name"], "talk.sock") << socketInfo.dump();
    EXPECT_EQ(socketInfo["locked"], false);
    const auto closedInfo = rig.answer(infoRequest({"closed.txt"}))["info"];
    EXPECT_EQ(closedInfo["perm"], "0") << closedInfo.dump();
    EXPECT_EQ(closedInfo["size"], 3);
    ::close(listener);
}

// The hidden file and the link's target do exist, so "notFound" comes from the grant's limits
// there. The same answer for a missing item means that a reply does not reveal which of these
// exist. The last path tries to climb out of the root by a ".." step.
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
