// A device with every right over all files still changes nothing where a file makes the desktop run
// something: here the session keeps its data, config and state folders in the home under names that are
// not hidden, as "data", "config" and "state", and adds a data folder "share" and a config folder "xdg"
// there. Nothing below any of them changes, whatever the names inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileServiceRig.h"
#include "foundation/text/Base64.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using testing::FileTree;
using json = nlohmann::json;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Builds the whole scene in its constructor, so one instance serves one case and a change made by
// one request can't colour the next. The request builders are static because the case tables are
// filled before a rig exists.
class LaunchPlacesRig : public FileServiceRig {
public:
    LaunchPlacesRig()
        : FileServiceRig({}, [](FileTree& tree) {
              tree.keepLaunchPlaces("users/alice/data", "users/alice/config", {"users/alice/share"}, {},
                                    "users/alice/state", {"users/alice/xdg"});
          }) {
        home = tree.home();
        tree.file("users/alice/data/applications/owner.desktop", "[Desktop Entry]");
        tree.folder("users/alice/data/Other");
        // No "autostart" folder is made here or in "xdg", nor "thumbnailers", "systemd" or
        // "dbus-1" in "data". The cases that ask for those names meet no name already taken, so a
        // refusal has to come from the place.
        tree.folder("users/alice/config/other");
        tree.folder("users/alice/state");
        tree.folder("users/alice/share");
        tree.folder("users/alice/xdg");
        tree.file("users/alice/Documents/notes.txt", "notes");
        tree.file("users/alice/Documents/autostart/inside.txt", "look-alike");
        tree.file("users/alice/Documents/Notes/inside.txt", "packed");
        // The scope matters: a root the scope does not offer answers notFound too, the same error
        // the refusals are checked for. With a narrower scope the refusal cases could pass without
        // reaching the launch places.
        grant(sessionGrant({FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                            FilesCapability::modify, FilesCapability::remove},
                           false, FilesScope::allAccessible));
        // The device packs a folder; the archive is laid beside the session's folders under names that
        // would unpack into them.
        const auto packed = answer(op("zip", {"Documents"}, {{"names", {"Notes"}}}));
        EXPECT_EQ(packed.value("name", ""), "Notes.zip") << packed.dump();
        // Copied on disk and not by request, as the service refuses changes in these folders. An
        // archive unpacks into a folder named after it: "applications.zip" gives
        // "applications/Notes/inside.txt", so "autostart.zip" in "config" would give
        // "config/autostart".
        fs::copy_file(home + "/Documents/Notes.zip", home + "/config/autostart.zip");
        fs::copy_file(home + "/Documents/Notes.zip", home + "/data/Other/applications.zip");
        fs::copy_file(home + "/Documents/Notes.zip", home + "/Documents/applications.zip");
    }
    // Keys in more replace the ones set here, since update overwrites. Paths are lists of names
    // from the home down, not strings with slashes.
    static json op(const char* name, Names path, json more = json::object()) {
        json request{{"type", "filesRequest"}, {"op", name}, {"req", 4}, {"root", "home"}, {"path", path}};
        request.update(more);
        return request;
    }
    // Only the first of the three upload steps. The declared size of 5 is the length of "hello",
    // which the last test sends; another text there needs this number changed too.
    static json upload(Names path, const std::string& name) {
        return op("uploadBegin", std::move(path), {{"name", name}, {"size", 5}});
    }
    // Every name below the session's folders, hidden ones included.
    Names sessionTree() const {
        // Paths are kept relative to the home, such as "data/applications/owner.desktop", so lists
        // from two moments compare directly. Names alone are compared: a file rewritten in place
        // would not show.
        Names names;
        // The iterator throws when its folder is missing, so all five must exist. A case that
        // really renamed "data" would end here in an exception, which fails the test as well.
        for (const char* folder : {"/data", "/config", "/state", "/share", "/xdg"})
            for (const auto& entry : fs::recursive_directory_iterator(home + folder))
                names.push_back(fs::relative(entry.path(), home).string());
        // Directory iteration has no set order, so two walks of an unchanged tree may differ
        // without this.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string home;
};

TEST(FileLaunchPlaces, NoChangeReachesThemWhateverTheGrant) {
    struct Case {
        const char* what;
        json request;
    };
    // The table goes from the known names to neighbours that only resemble them, such as
    // "autostart-old", "autostart.txt" and "data/Other". The same refusal for both shows that the
    // whole folder is closed, not a list of names.
    const Case cases[] = {
        {"an entry uploaded into the applications", LaunchPlacesRig::upload({"data", "applications"}, "notes-helper.desktop")},
        {"a file uploaded as the autostart folder", LaunchPlacesRig::upload({"config"}, "autostart")},
        {"a folder made as the autostart folder", LaunchPlacesRig::op("mkdir", {"config"}, {{"name", "autostart"}})},
        {"a folder made in the applications", LaunchPlacesRig::op("mkdir", {"data", "applications"}, {{"name", "more"}})},
        {"an entry renamed", LaunchPlacesRig::op("rename", {"data", "applications", "owner.desktop"}, {{"name", "x.desktop"}})},
        {"a folder holding one renamed", LaunchPlacesRig::op("rename", {"data"}, {{"name", "data-old"}})},
        {"a folder renamed into the autostart folder",
         LaunchPlacesRig::op("rename", {"config", "other"}, {{"name", "autostart"}})},
        {"a file copied into the applications",
         LaunchPlacesRig::op("copy", {"Documents", "notes.txt"}, {{"toRoot", "home"}, {"toPath", {"data", "applications"}}})},
        {"a look-alike folder copied in as the autostart folder",
         LaunchPlacesRig::op("copy", {"Documents", "autostart"}, {{"toRoot", "home"}, {"toPath", {"config"}}})},
        {"a file moved into the applications",
         LaunchPlacesRig::op("move", {"Documents", "notes.txt"}, {{"toRoot", "home"}, {"toPath", {"data", "applications"}}})},
        {"the applications moved away",
         LaunchPlacesRig::op("move", {"data", "applications"}, {{"toRoot", "home"}, {"toPath", {"Documents"}}})},
        {"an entry duplicated", LaunchPlacesRig::op("duplicate", {"data", "applications", "owner.desktop"})},
        {"an entry trashed", LaunchPlacesRig::op("trash", {"data", "applications", "owner.desktop"})},
        {"an archive unpacked as the autostart folder", LaunchPlacesRig::op("unzip", {"config", "autostart.zip"})},
        {"an archive packed into the applications",
         LaunchPlacesRig::op("zip", {"data", "applications"}, {{"names", {"owner.desktop"}}})},
        {"a thumbnailers folder made in the data folder", LaunchPlacesRig::op("mkdir", {"data"}, {{"name", "thumbnailers"}})},
        {"a thumbnailers folder made in a data folder of the session",
         LaunchPlacesRig::op("mkdir", {"share"}, {{"name", "thumbnailers"}})},
        {"a user service folder made in the data folder", LaunchPlacesRig::op("mkdir", {"data"}, {{"name", "systemd"}})},
        {"a bus service folder made in the data folder", LaunchPlacesRig::op("mkdir", {"data"}, {{"name", "dbus-1"}})},
        {"an autostart folder made in a config folder of the session",
         LaunchPlacesRig::op("mkdir", {"xdg"}, {{"name", "autostart"}})},
        {"a window manager's start file uploaded", LaunchPlacesRig::upload({"config", "other"}, "autostart")},
        {"a file uploaded anywhere in the data folder", LaunchPlacesRig::upload({"data", "Other"}, "notes-helper.desktop")},
        {"a file uploaded into the state folder", LaunchPlacesRig::upload({"state"}, "notes.txt")},
        {"a folder made under another name in the config", LaunchPlacesRig::op("mkdir", {"config"}, {{"name", "autostart-old"}})},
        {"a look-alike renamed in the config", LaunchPlacesRig::op("rename", {"config", "other"}, {{"name", "autostart.txt"}})},
        {"a copy into another folder of the config",
         LaunchPlacesRig::op("copy", {"Documents", "autostart"}, {{"toRoot", "home"}, {"toPath", {"config", "other"}}})},
        {"an archive unpacked beside the applications", LaunchPlacesRig::op("unzip", {"data", "Other", "applications.zip"})},
        {"a file duplicated in the data folder", LaunchPlacesRig::op("duplicate", {"data", "Other"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchPlacesRig rig;
        const Names before = rig.sessionTree();
        const auto replies = rig.request(c.request);
        ASSERT_EQ(replies.size(), 1u);
        // The default is the failing value: a reply without "ok" counts as accepted. Where success
        // is expected the default is false for the same reason.
        EXPECT_FALSE(replies.front().value("ok", true)) << replies.front().dump();
        EXPECT_EQ(replies.front().value("error", ""), "notFound");
        EXPECT_EQ(rig.sessionTree(), before);
        // Several copy and move cases take this file as their source; a refused move must not have
        // removed it first.
        EXPECT_TRUE(fs::is_regular_file(rig.home + "/Documents/notes.txt"));
        EXPECT_TRUE(rig.trashed.empty());
    }
    // Reading them stays the owner's sharing choice.
    LaunchPlacesRig rig;
    EXPECT_EQ(testing::entryNames(rig.answer(LaunchPlacesRig::op("list", {"data", "applications"}))),
              Names{"owner.desktop"});
    // Copying out only reads the launch place and writes to "Documents", so it passes, while
    // moving the applications to the same target is refused above because a move also removes.
    const auto copied = rig.answer(
        LaunchPlacesRig::op("copy", {"data", "applications", "owner.desktop"}, {{"toRoot", "home"}, {"toPath", {"Documents"}}}));
    EXPECT_TRUE(copied.value("ok", false)) << copied.dump();
    EXPECT_TRUE(fs::is_regular_file(rig.home + "/Documents/owner.desktop"));
}

// The same changes, with the same names, in a folder of the home that is none of the session's.
TEST(FileLaunchPlaces, TheSameChangesElsewhereInTheHomeStillWork) {
    struct Case {
        const char* what;
        json request;
        std::string made;  // relative to the home
    };
    // For the rename and the unzip the expected path names a file inside the new folder, so the
    // content must have come along, not just an empty folder of that name.
    const Case cases[] = {
        {"a thumbnailers folder made", LaunchPlacesRig::op("mkdir", {"Documents"}, {{"name", "thumbnailers"}}),
         "Documents/thumbnailers"},
        {"a look-alike renamed", LaunchPlacesRig::op("rename", {"Documents", "Notes"}, {{"name", "applications"}}),
         "Documents/applications/inside.txt"},
        {"a copy into a look-alike",
         LaunchPlacesRig::op("copy", {"Documents", "notes.txt"}, {{"toRoot", "home"}, {"toPath", {"Documents", "autostart"}}}),
         "Documents/autostart/notes.txt"},
        {"an archive unpacked as a look-alike", LaunchPlacesRig::op("unzip", {"Documents", "applications.zip"}),
         "Documents/applications/Notes/inside.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchPlacesRig rig;
        const auto replies = rig.request(c.request);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies.front().value("ok", false)) << replies.front().dump();
        EXPECT_TRUE(fs::exists(rig.home + "/" + c.made)) << c.made;
    }
    LaunchPlacesRig rig;
    // An upload takes three requests in this order: begin, data, end. The x from the first reply
    // goes into both later ones, so a refused begin stops the test here.
    const auto begun = rig.answer(LaunchPlacesRig::upload({"Documents", "autostart"}, "notes-helper.thumbnailer"));
    ASSERT_TRUE(begun.value("ok", false)) << begun.dump();
    const int64_t x = begun["x"];
    const std::string bytes = "hello";
    // One piece holds all 5 bytes. They travel as base64 text because JSON strings can't carry
    // arbitrary bytes.
    const auto piece = rig.answer({{"type", "filesRequest"}, {"op", "uploadData"}, {"x", x}, {"o", 0},
                                   {"d", base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})}});
    EXPECT_TRUE(piece.value("ok", false)) << piece.dump();
    const auto ended = rig.answer({{"type", "filesRequest"}, {"op", "uploadEnd"}, {"req", 9}, {"x", x}});
    EXPECT_TRUE(ended.value("ok", false)) << ended.dump();
    // Read back only after the end was accepted, from the final name on disk, so this checks the
    // placing and not just the replies.
    std::ifstream placed(rig.home + "/Documents/autostart/notes-helper.thumbnailer");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(placed), {}), "hello");
}

}  // namespace
}  // namespace velkora
