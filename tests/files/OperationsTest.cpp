/*
 * Sends JSON requests to the file service and checks both the reply and what is left on disk. Each
 * test, or each case of a table, builds its own rig, lays out files in its tree, sends requests
 * and looks at the folders afterwards. The rig's public fields stand for the world around the
 * service, such as the shared roots, the permission to open and the applications on offer. Tests
 * change them between requests, so the order of statements matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileServiceRig.h"
#include "files/FilePathRules.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kShared = FileServiceRig::kShared;
// Id of the second root, used to transfer across roots and to withdraw one root while the first
// stays shared.
constexpr const char* kOther = "0B1E0C3D-0000-4000-8000-000000000002";

class OperationsRig : public FileServiceRig {
public:
    // The folder is made first because the root entry needs its path. The entry goes last in
    // sharedRoots, so pop_back takes away exactly this root. With these capabilities granted, the
    // refusals below come from paths, names, conflicts or input control and not from a missing
    // grant.
    OperationsRig() {
        other = tree.folder("users/alice/Other");
        sharedRoots.push_back({kOther, other});
        grant(sessionGrant({FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                            FilesCapability::modify, FilesCapability::remove}));
    }
    // Builds a request on the shared root, where an empty path means the root itself. The keys in
    // more are merged last and win over the defaults, so passing a root of kOther sends the
    // request to the other root.
    static json op(const char* name, Names path = {}, json more = json::object()) {
        json request{{"type", "filesRequest"}, {"op", name}, {"req", 4}, {"root", kShared}, {"path", path}};
        request.update(more);
        return request;
    }
    std::string in(const std::string& relative) const { return shared + "/" + relative; }
    // A file that cannot be opened reads as an empty string, so comparing with nonempty text also
    // proves that the file is there.
    std::string text(const std::string& path) const {
        std::ifstream file(path);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }
    // Every name below `folder`, hidden ones included, as paths relative to it.
    static Names treeOf(const std::string& folder) {
        Names names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        // Directory order is unspecified, while the expected lists are compared element by
        // element. The order is by byte value: "b/sub" comes before "bc" because a slash is
        // smaller than a c, and "s 2.txt" before "s.txt" because a space is smaller than a dot.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string other;
};

TEST(FileOperations, RenameRefusesEveryNameButAFreeOneOrTheItemItself) {
    struct Case {
        const char* what;
        Names path;
        // Kept as JSON rather than a string, so that one case can send the number 7 and see it
        // refused like an invalid name.
        json name;
        const char* expected;  // the error, or none for a rename that goes on
    };
    // A taken name is answered with exists, the other refusals with notFound. The 256 characters
    // are one past the longest name the name rules accept. The link case sends a path that is not
    // empty but leads to the root, so the root check has to look at the resolved item.
    const Case cases[] = {
        {"a free name", {"a.txt"}, "b.txt", nullptr},
        {"another item's name differing only in case", {"a.txt"}, "A.TXT", "exists"},
        {"the same name", {"a.txt"}, "a.txt", nullptr},
        {"the root itself", {}, "x", "notFound"},
        {"a link that leads back to the root", {"home"}, "x", "notFound"},
        {"a hidden name", {"a.txt"}, ".a.txt", "notFound"},
        {"a slash", {"a.txt"}, "x/y", "notFound"},
        {"a colon", {"a.txt"}, "x:y", "notFound"},
        {"256 characters", {"a.txt"}, std::string(256, 'n'), "notFound"},
        {"an upload's temporary name", {"a.txt"}, ".radevirozez-1.upload", "notFound"},
        {"no name", {"a.txt"}, 7, "notFound"},
        {"a missing item", {"gone.txt"}, "x", "notFound"},
        {"into a hidden folder", {".cache", "c.txt"}, "d.txt", "notFound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperationsRig rig;
        rig.tree.file("users/alice/Shared/a.txt", "lower");
        rig.tree.file("users/alice/Shared/A.TXT", "upper");
        rig.tree.file("users/alice/Shared/.cache/c.txt", "hidden");
        rig.tree.link("users/alice/Shared/home", ".");
        auto reply = rig.answer(OperationsRig::op("rename", c.path, {{"name", c.name}}));
        if (c.expected) {
            EXPECT_EQ(reply["error"], c.expected) << reply.dump();
            EXPECT_EQ(rig.text(rig.in("a.txt")), "lower");
        } else {
            EXPECT_EQ(reply["ok"], true) << reply.dump();
            EXPECT_EQ(json(reply["name"]), c.name);
            EXPECT_EQ(rig.text(rig.in(c.name.get<std::string>())), "lower");
        }
        // Holds after refusals and successes alike: the item whose name differs only in case is
        // not overwritten.
        EXPECT_EQ(rig.text(rig.in("A.TXT")), "upper");
    }
}

// The link is resolved before the rename, so the new name lands in docs beside the old target and
// not beside the link in Shared.
TEST(FileOperations, RenamingALinkRenamesWhatItLeadsTo) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/docs/report.txt", "r");
    rig.tree.link("users/alice/Shared/latest", "docs/report.txt");
    auto reply = rig.answer(OperationsRig::op("rename", {"latest"}, {{"name", "final.txt"}}));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_TRUE(fs::exists(rig.in("docs/final.txt")));
    // is_symlink looks at the link itself. exists would follow it to docs/report.txt, which has
    // just been renamed away.
    EXPECT_TRUE(fs::is_symlink(rig.in("latest")));
}

TEST(FileOperations, ATrashedItemComesBackOnceItsPlaceIsFreeAndOnlyOnce) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/plan.txt", "first");
    auto trashed = rig.answer(OperationsRig::op("trash", {"plan.txt"}));
    ASSERT_EQ(trashed["ok"], true) << trashed.dump();
    const std::string token = trashed["token"];
    // Turning the token into a canonical UUID string changes nothing, so it was issued in that
    // form. Its 36 characters are 32 hex digits and 4 hyphens.
    EXPECT_EQ(canonicalUUIDString(token), token);
    EXPECT_EQ(token.size(), 36u);
    EXPECT_FALSE(fs::exists(rig.in("plan.txt")));
    EXPECT_EQ(rig.text(rig.dataHome + "/Trash/files/plan.txt"), "first");

    rig.tree.file("users/alice/Shared/plan.txt", "newcomer");
    // No root or path is sent: the token alone tells the service which item is meant and where it
    // belongs.
    const json putBack{{"type", "filesRequest"}, {"op", "putBack"}, {"req", 5}, {"token", token}};
    // The refusal must neither overwrite the newcomer nor use up the token, since the same request
    // succeeds below.
    EXPECT_EQ(rig.answer(putBack)["error"], "exists");
    EXPECT_EQ(rig.text(rig.in("plan.txt")), "newcomer");

    fs::remove(rig.in("plan.txt"));
    auto restored = rig.answer(putBack);
    EXPECT_EQ(restored["ok"], true) << restored.dump();
    EXPECT_EQ(restored["name"], "plan.txt");
    EXPECT_EQ(rig.text(rig.in("plan.txt")), "first");
    EXPECT_FALSE(fs::exists(rig.dataHome + "/Trash/info/plan.txt.trashinfo"));
    EXPECT_EQ(rig.answer(putBack)["error"], "notFound");
    EXPECT_EQ(rig.answer({{"type", "filesRequest"}, {"op", "putBack"}, {"token", "5A1E0C3D-0000-4000-8000-00000000FFFF"}})["error"],
              "notFound");
}

TEST(FileOperations, PutBackNeedsTheOriginalPlaceInsideACurrentRoot) {
    OperationsRig rig;
    rig.tree.file("users/alice/Other/kept.txt", "k");
    const std::string token = rig.answer(OperationsRig::op("trash", {"kept.txt"}, {{"root", kOther}}))["token"];
    rig.sharedRoots.pop_back();  // the owner stopped sharing that folder
    const json putBack{{"type", "filesRequest"}, {"op", "putBack"}, {"token", token}};
    // The refusal comes from the root no longer being in the list. It does not use up the token,
    // as the same request works once the root is back.
    EXPECT_EQ(rig.answer(putBack)["error"], "notFound");
    EXPECT_FALSE(fs::exists(rig.other + "/kept.txt"));
    rig.sharedRoots.push_back({kOther, rig.other});
    EXPECT_EQ(rig.answer(putBack)["ok"], true);
    EXPECT_TRUE(fs::exists(rig.other + "/kept.txt"));
}

TEST(FileOperations, TheRootCannotBeTrashed) {
    OperationsRig rig;
    // A second way to name the root: the path is not empty, but it resolves to the shared folder
    // itself.
    rig.tree.link("users/alice/Shared/self", ".");
    EXPECT_EQ(rig.answer(OperationsRig::op("trash"))["error"], "notFound");
    EXPECT_EQ(rig.answer(OperationsRig::op("trash", {"self"}))["error"], "notFound");
    EXPECT_TRUE(fs::is_directory(rig.shared));
}

// One row of the transfer table. A null toRoot or conflict leaves that key out of the request,
// which shows the default: without a conflict key, a taken name is answered with exists and a
// suggestion.
struct TransferCase {
    const char* what;
    const char* op;
    Names path;
    const char* toRoot;
    Names toPath;
    const char* conflict;
    json expected;       // the reply's keys besides type, op and req
    Names after;         // the shared folder's tree afterwards
    Names trashedAfter;  // the trash's "files" afterwards
};

TEST(FileOperations, MovesCopiesAndDuplicatesFollowTheirConflictPolicy) {
    // As text, "b" begins "bc", so the check for moving a folder into itself has to compare whole
    // path components. A move to where the item already is succeeds and changes nothing, but a
    // copy there is a conflict, and replacing the source with itself is answered like asking. A
    // duplicate takes a free name with the number before the extension: "s.txt" gives "s 2.txt".
    const TransferCase cases[] = {
        {"a folder into its own subfolder", "move", {"b"}, kShared, {"b", "sub"}, nullptr,
         {{"ok", false}, {"error", "intoItself"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a folder into itself", "copy", {"b"}, kShared, {"b"}, nullptr,
         {{"ok", false}, {"error", "intoItself"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a folder into a sibling sharing its first letter", "move", {"b"}, kShared, {"bc"}, nullptr,
         {{"ok", true}, {"name", "b"}}, {"bc", "bc/b", "bc/b/sub", "bc/b/sub/s.txt", "x.txt"}, {}},
        {"a move into the folder that holds it", "move", {"x.txt"}, kShared, {}, nullptr,
         {{"ok", true}, {"name", "x.txt"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a copy onto its own name", "copy", {"x.txt"}, kShared, {}, nullptr,
         {{"ok", false}, {"error", "exists"}, {"suggest", "x 2.txt"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a copy replacing itself", "copy", {"x.txt"}, kShared, {}, "replace",
         {{"ok", false}, {"error", "exists"}, {"suggest", "x 2.txt"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a copy under a free name", "copy", {"x.txt"}, kShared, {}, "rename",
         {{"ok", true}, {"name", "x 2.txt"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x 2.txt", "x.txt"}, {}},
        {"a skipped copy", "copy", {"x.txt"}, kShared, {}, "skip",
         {{"ok", true}, {"skipped", true}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a folder copied with everything in it", "copy", {"b"}, kShared, {"bc"}, "ask",
         {{"ok", true}, {"name", "b"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "bc/b", "bc/b/sub", "bc/b/sub/s.txt", "x.txt"}, {}},
        {"a duplicate whatever the policy says", "duplicate", {"b", "sub", "s.txt"}, nullptr, {}, "ask",
         {{"ok", true}, {"name", "s 2.txt"}}, {"b", "b/sub", "b/sub/s 2.txt", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"a move into another root", "move", {"x.txt"}, kOther, {}, nullptr,
         {{"ok", true}, {"name", "x.txt"}}, {"b", "b/sub", "b/sub/s.txt", "bc"}, {}},
        {"into a folder that does not exist", "move", {"x.txt"}, kShared, {"none"}, nullptr,
         {{"ok", false}, {"error", "notFound"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"into a file", "copy", {"b"}, kShared, {"x.txt"}, nullptr,
         {{"ok", false}, {"error", "notFound"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"into an unknown root", "copy", {"x.txt"}, "F00D0000-0000-4000-8000-000000000000", {}, nullptr,
         {{"ok", false}, {"error", "notFound"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
        {"the root itself", "copy", {}, kShared, {"b"}, nullptr,
         {{"ok", false}, {"error", "notFound"}}, {"b", "b/sub", "b/sub/s.txt", "bc", "x.txt"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperationsRig rig;
        rig.tree.file("users/alice/Shared/x.txt", "x");
        rig.tree.file("users/alice/Shared/b/sub/s.txt", "s");
        rig.tree.folder("users/alice/Shared/bc");
        json more{{"toPath", c.toPath}};
        if (c.toRoot) more["toRoot"] = c.toRoot;
        if (c.conflict) more["conflict"] = c.conflict;
        auto reply = rig.answer(OperationsRig::op(c.op, c.path, more));
        // Without these envelope keys the comparison is exact, so an extra or a missing key in the
        // reply fails the case.
        for (const auto& key : {"type", "op", "req"}) reply.erase(key);
        EXPECT_EQ(json(reply), c.expected);
        EXPECT_EQ(OperationsRig::treeOf(rig.shared), c.after);
        // Once x.txt has left Shared it must be in Other, the sibling folder that "../Other"
        // reaches, with its content intact.
        EXPECT_EQ(rig.text(rig.in(fs::exists(rig.in("x.txt")) ? "x.txt" : "../Other/x.txt")), "x");
    }
}

TEST(FileOperations, ReplacingSendsTheOldItemToTheTrashButNeverTheSourceOrAFolderHoldingIt) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/p/p", "inner");
    rig.tree.file("users/alice/Shared/q/note.txt", "new");
    rig.tree.file("users/alice/Shared/note.txt", "old");
    auto onto = [&](Names path) {
        return rig.answer(OperationsRig::op("move", path, {{"toRoot", kShared}, {"toPath", json::array()}, {"conflict", "replace"}}));
    };
    // The file p lies in a folder also called p, so replacing its namesake in the root would put
    // the folder into the trash together with the very file being moved. The request is refused
    // and the file stays.
    EXPECT_EQ(onto({"p", "p"})["error"], "intoItself");
    EXPECT_EQ(rig.text(rig.in("p/p")), "inner");

    auto replaced = onto({"q", "note.txt"});
    EXPECT_EQ(replaced["ok"], true) << replaced.dump();
    EXPECT_EQ(rig.text(rig.in("note.txt")), "new");
    EXPECT_EQ(rig.text(rig.dataHome + "/Trash/files/note.txt"), "old");
}

TEST(FileOperations, ATransferWhoseSourceVanishedBeforeItsTurnChangesNothing) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/x.txt", "x");
    rig.tree.folder("users/alice/Shared/d");
    // Sent without the usual helper, so the test can act between the two stages: draining the
    // queue runs the check, and settle then runs the copy, by which time the source has gone.
    rig.service->handleRequest(OperationsRig::op("copy", {"x.txt"}, {{"toRoot", kShared}, {"toPath", {"d"}}}), false);
    rig.queue->drain();  // the request is checked; its work waits
    fs::rename(rig.in("x.txt"), rig.in("y.txt"));
    rig.settle();
    ASSERT_FALSE(rig.sent.empty());
    EXPECT_EQ(rig.sent.back()["error"], "notFound");
    EXPECT_EQ(OperationsRig::treeOf(rig.in("d")), Names{});
}

TEST(FileOperations, NewFoldersNeverReplaceAnything) {
    struct Case {
        const char* what;
        json name;
        const char* conflict;
        json expected;
    };
    // Replacing is treated like asking here: a taken name gives exists for both. Skipping succeeds
    // with existed set, even when the name belongs to a file and not to a folder.
    const Case cases[] = {
        {"a free name", "New", nullptr, {{"ok", true}, {"name", "New"}}},
        {"a taken name, asking", "Taken", nullptr, {{"ok", false}, {"error", "exists"}}},
        {"a taken name, replacing", "Taken", "replace", {{"ok", false}, {"error", "exists"}}},
        {"a taken name, renaming", "Taken", "rename", {{"ok", true}, {"name", "Taken 2"}}},
        {"a taken name, skipping", "Taken", "skip", {{"ok", true}, {"name", "Taken"}, {"existed", true}}},
        {"a file's name, skipping", "file.txt", "skip", {{"ok", true}, {"name", "file.txt"}, {"existed", true}}},
        {"a hidden name", ".New", nullptr, {{"ok", false}, {"error", "notFound"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperationsRig rig;
        rig.tree.file("users/alice/Shared/Taken/inside.txt", "i");
        rig.tree.file("users/alice/Shared/file.txt", "f");
        json more{{"name", c.name}};
        if (c.conflict) more["conflict"] = c.conflict;
        auto reply = rig.answer(OperationsRig::op("mkdir", {}, more));
        for (const auto& key : {"type", "op", "req"}) reply.erase(key);
        EXPECT_EQ(json(reply), c.expected);
        EXPECT_EQ(rig.text(rig.in("Taken/inside.txt")), "i");
        EXPECT_EQ(rig.text(rig.in("file.txt")), "f");
        // With existed set the name may be a file's, as in the file.txt case, so the folder check
        // is left out. The name is taken from the reply because renaming turns "Taken" into "Taken
        // 2".
        if (reply.value("ok", false) && !reply.contains("existed"))
            EXPECT_TRUE(fs::is_directory(rig.in(reply["name"].get<std::string>())));
    }
}

TEST(FileOperations, OpeningNeedsInputControlBeforeAnythingElse) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/photo.jpg");
    // Root and path are both invalid, yet the answer is control: the right to open is checked
    // first, so the reply does not tell whether a place exists.
    auto refused = rig.answer(OperationsRig::op("open", {"no", "such"}, {{"root", "nowhere"}}));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "control");
    EXPECT_TRUE(rig.opened.empty());

    rig.mayOpen = true;
    EXPECT_EQ(rig.answer(OperationsRig::op("open"))["error"], "notFound");
    const auto opened = rig.answer(OperationsRig::op("open", {"photo.jpg"}, {{"with", "org.example.Viewer.desktop"}}));
    EXPECT_EQ(json(opened), json({{"type", "files"}, {"op", "open"}, {"req", 4}, {"ok", true}}));
    // A failed opening replies ok false without an error key. The 256-character application name
    // is dropped rather than refused: the file still goes to the opener, with no application
    // chosen.
    rig.openSucceeds = false;
    const auto failed = rig.answer(OperationsRig::op("open", {"photo.jpg"}, {{"with", std::string(256, 'v')}}));
    EXPECT_EQ(json(failed), json({{"type", "files"}, {"op", "open"}, {"req", 4}, {"ok", false}}));
    using Open = std::pair<std::string, std::optional<std::string>>;
    // Two entries for four requests: the one without control and the one for the root never
    // reached the opener.
    EXPECT_EQ(rig.opened, (std::vector<Open>{{rig.in("photo.jpg"), "org.example.Viewer.desktop"},
                                             {rig.in("photo.jpg"), std::nullopt}}));
    EXPECT_EQ(rig.logs.back(), "files: open requested ok=false");
}

TEST(FileOperations, TheApplicationListStopsAtTwentyFour) {
    OperationsRig rig;
    rig.tree.file("users/alice/Shared/photo.jpg");
    for (int i = 0; i < 30; ++i)
        rig.apps.push_back({{"bundle", "app" + std::to_string(i) + ".desktop"}, {"name", "App"}, {"default", i == 0}});
    auto reply = rig.answer(OperationsRig::op("openWithApps", {"photo.jpg"}));
    ASSERT_EQ(reply["apps"].size(), 24u) << reply.dump();
    // Of the 30 applications offered, indexes 0 to 23 make up the 24 that are kept, so the cut
    // falls at the end of the list.
    EXPECT_EQ(reply["apps"][23]["bundle"], "app23.desktop");
    EXPECT_EQ(rig.answer(OperationsRig::op("openWithApps"))["error"], "notFound");
}

TEST(FileOperations, TheTwoHundredAndFirstTrashedItemLeavesTwoHundredTokens) {
    OperationsRig rig;
    std::vector<std::string> tokens;
    // Counts from 0 to 200 inclusive, which makes 201 items. Their names all differ, so no item
    // blocks the place of another when they are put back.
    for (int i = 0; i <= 200; ++i) {
        const std::string name = "item " + std::to_string(i) + ".txt";
        rig.tree.file("users/alice/Shared/" + name, name);
        auto reply = rig.answer(OperationsRig::op("trash", {name}));
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        tokens.push_back(reply["token"]);
    }
    int restored = 0;
    for (const auto& token : tokens)
        restored += rig.answer({{"type", "filesRequest"}, {"op", "putBack"}, {"token", token}}).value("ok", false) ? 1 : 0;
    // One token of the 201 has stopped working. The test counts the successes and does not say
    // which one was dropped.
    EXPECT_EQ(restored, 200);
}

}  // namespace
}  // namespace velkora
