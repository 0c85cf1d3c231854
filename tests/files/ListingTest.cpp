/*
 * Checks what a device gets back when it lists a folder or searches below one: which names appear,
 * in what order, how they are described and which error a refusal carries. Each test fills the
 * tree of its own FileServiceRig, gives a grant and then sends JSON requests, mostly through
 * answer, which hands back the reply. The two tests about overlapping searches call the service
 * directly and settle afterwards, because there the order and number of replies is the point.
 * Unless a test asks for more, the default grant offers the shared folder as root and shows no
 * hidden names.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "FileServiceRig.h"

namespace velkora {
namespace {

using testing::entryNames;
using testing::FileServiceRig;
using json = nlohmann::json;
using Names = std::vector<std::string>;

TEST(FilesListing, AFolderOfMoreThanTwoThousandItemsIsCutAndFlagged) {
    struct Case {
        int files;
        int hiddenFiles;
        size_t entries;
        bool truncated;
    };
    // The limit counts items that may be shown, not files on disk. 2000 files fit exactly, the
    // 2001st is cut and sets the flag, and 1999 files with 5 hidden ones make 2004 on disk but
    // still give 1999 entries and no flag.
    const Case cases[] = {{2000, 0, 2000, false}, {2001, 0, 2000, true}, {1999, 5, 1999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        FileServiceRig rig;
        for (int i = 0; i < c.files; ++i) rig.tree.file("users/alice/Shared/f" + std::to_string(i));
        for (int i = 0; i < c.hiddenFiles; ++i) rig.tree.file("users/alice/Shared/.h" + std::to_string(i));
        rig.grant(FileServiceRig::sessionGrant());
        auto reply = rig.answer(rig.list({}));
        EXPECT_EQ(reply["entries"].size(), c.entries);
        // An uncut reply leaves the key out instead of sending false, so presence is what counts.
        EXPECT_EQ(reply.contains("truncated"), c.truncated);
    }
}

TEST(FilesListing, FoldersComeFirstThenNamesInTheirNaturalOrder) {
    FileServiceRig rig;
    for (const char* name : {"file10", "file2", "File1.txt", "beta"}) rig.tree.file("users/alice/Shared/" + std::string(name));
    rig.tree.folder("users/alice/Shared/zeta");
    rig.tree.folder("users/alice/Shared/Alpha");
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(rig.list({}));
    // Letter case is ignored and digits compare as numbers. Plain byte order would put "File1.txt"
    // before "beta" and "file10" before "file2".
    EXPECT_EQ(entryNames(reply), (Names{"Alpha", "zeta", "beta", "File1.txt", "file2", "file10"}));
    EXPECT_EQ(reply["root"], FileServiceRig::kShared);
    EXPECT_EQ(reply["req"], 1);
}

TEST(FilesListing, AnEntryDescribesTheItemItself) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/Docs/photo.JPG", "12345");
    rig.tree.link("users/alice/Shared/Docs/latest", "photo.JPG");
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(rig.list({"Docs"}));
    ASSERT_EQ(reply["entries"].size(), 2u);
    // Indexes rely on the sort order: neither item is a folder, and "latest" comes before
    // "photo.JPG".
    const auto& link = reply["entries"][0];
    const auto& photo = reply["entries"][1];
    EXPECT_EQ(reply["path"].dump(), R"(["Docs"])");
    EXPECT_EQ(photo["name"], "photo.JPG");
    EXPECT_EQ(photo["dir"], false);
    EXPECT_EQ(photo["kind"], "image");
    EXPECT_EQ(photo["size"], 5);
    EXPECT_TRUE(photo["mod"].is_number_integer());
    EXPECT_FALSE(photo.contains("hidden"));
    EXPECT_EQ(link["name"], "latest");
    // The link points at an image but is described by itself, so its kind is "file" and not the
    // target's "image".
    EXPECT_EQ(link["kind"], "file");

    auto root = rig.answer(rig.list({}));
    EXPECT_EQ(root["entries"][0]["dir"], true);
    EXPECT_EQ(root["entries"][0]["kind"], "folder");
    EXPECT_FALSE(root["entries"][0].contains("size"));
}

TEST(FilesListing, WhatTheRulesOrTheGrantHideIsNeverListed) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/plain.txt");
    rig.tree.file("users/alice/Shared/.profile");
    // Unlike ".profile", this name stays out even with the hidden grant, as the second half of the
    // test shows.
    rig.tree.file("users/alice/Shared/.radevirozez-0000.upload");
    rig.tree.file("users/alice/Shared/a:b");
    rig.tree.file("users/alice/Shared/.git/config");
    rig.tree.file("outside/secret.txt");
    rig.tree.link("users/alice/Shared/escape", rig.tree.path("outside"));
    rig.tree.link("users/alice/Shared/to-git", ".git");
    // A link as such is no reason to leave an item out: this one is listed because its target lies
    // inside the root and is not hidden.
    rig.tree.link("users/alice/Shared/inside", "plain.txt");
    {
        rig.grant(FileServiceRig::sessionGrant());
        EXPECT_EQ(entryNames(rig.answer(rig.list({}))), (Names{"inside", "plain.txt"}));
    }
    FileServiceRig hidden;
    hidden.tree.file("users/alice/Shared/plain.txt");
    hidden.tree.file("users/alice/Shared/.profile");
    hidden.tree.file("users/alice/Shared/.radevirozez-0000.upload");
    hidden.grant(FileServiceRig::sessionGrant({FilesCapability::browse}, true));
    auto reply = hidden.answer(hidden.list({}));
    EXPECT_EQ(entryNames(reply), (Names{".profile", "plain.txt"}));
    EXPECT_EQ(reply["entries"][0]["hidden"], true);
}

TEST(FilesListing, ANameThatIsNotUtf8IsLeftOutAndTheRestStillReachTheDevice) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/plain.txt");
    // The single byte E9 is no valid UTF-8, and dump throws on such a string. One name like this
    // in a reply would keep the whole listing from being sent, so the entry is dropped instead.
    rig.tree.file("users/alice/Shared/latin1-caf\xE9.txt");
    // The file's own name is valid, but its place would have to name the unreadable folder. The
    // search for "caf" therefore must not return it, although the name matches.
    rig.tree.file("users/alice/Shared/caf\xE9-folder/cafe-inside.txt");
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(rig.list({}));
    EXPECT_NO_THROW(reply.dump());
    EXPECT_EQ(entryNames(reply), (Names{"plain.txt"}));
    auto found = rig.answer({{"type", "filesRequest"}, {"op", "search"}, {"root", FileServiceRig::kShared}, {"q", "caf"}});
    EXPECT_NO_THROW(found.dump());
    EXPECT_TRUE(found["entries"].empty());
}

TEST(FilesListing, PathsOutsideTheGrantAreNotFoundAndUnreadableFoldersArePermission) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/Docs/report.txt");
    rig.tree.file("users/alice/Shared/.git/config");
    rig.tree.file("outside/secret.txt");
    rig.tree.link("users/alice/Shared/escape", rig.tree.path("outside"));
    rig.tree.link("users/alice/Shared/to-git", ".git");
    rig.tree.file("users/alice/.ssh/id_ed25519");
    struct Case {
        const char* name;
        std::vector<std::string> path;
        const char* root;
        const char* error;
    };
    // Two kinds of refusal. What the grant or the rules keep out answers notFound, even when it
    // exists, such as ".git". A path that is allowed but can't be opened as a folder answers
    // permission, and that covers a plain file as well as a name that does not exist.
    const Case cases[] = {
        {"up and out", {"..", "x"}, FileServiceRig::kShared, "notFound"},
        {"a link to outside the root", {"escape"}, FileServiceRig::kShared, "notFound"},
        {"a hidden folder without the hidden grant", {".git"}, FileServiceRig::kShared, "notFound"},
        {"a link into a hidden folder without the grant", {"to-git"}, FileServiceRig::kShared, "notFound"},
        {"a root the scope does not offer", {}, "home", "notFound"},
        {"a path naming a file", {"Docs", "report.txt"}, FileServiceRig::kShared, "permission"},
        {"a path that does not exist", {"Nothing"}, FileServiceRig::kShared, "permission"},
    };
    rig.grant(FileServiceRig::sessionGrant());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = rig.answer(rig.list(c.path, c.root));
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], c.error);
        EXPECT_EQ(reply["op"], "list");
    }
}

TEST(FilesListing, TheHomesKeysStayOutOfReachEvenWithTheHiddenGrant) {
    FileServiceRig rig;
    rig.tree.file("users/alice/.ssh/id_ed25519");
    rig.tree.file("users/alice/.bashrc");
    rig.service->livePolicy = nullptr;
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse}, true, FilesScope::allAccessible));
    EXPECT_EQ(rig.answer(rig.list({".ssh"}, "home"))["error"], "notFound");
    // The key folder is matched without regard to case, so another spelling gets the same answer.
    EXPECT_EQ(rig.answer(rig.list({".SSH"}, "home"))["error"], "notFound");
    auto names = entryNames(rig.answer(rig.list({}, "home")));
    EXPECT_EQ(names, (Names{"Shared", ".bashrc"}));
}

// The program's own folders where XDG variables put them in plain folders of the home: a device with every
// right over all files (hidden ones too) lists, finds, downloads, packs and changes nothing of the keychain,
// the defaults or the log, by their own paths, by other cases of them or through a link that leads there.
TEST(FilesListing, TheProgramsOwnFoldersAreOutOfReachOfAnAllFilesGrant) {
    // The paths name the program's own folders, relative to the tree. Their parents "data",
    // "config" and "state" stay ordinary folders that can be listed.
    FileServiceRig rig({"users/alice/data/Velkora", "users/alice/config/Velkora", "users/alice/state/Velkora"});
    rig.tree.file("users/alice/data/Velkora/keychain/identity.key", "private");
    rig.tree.file("users/alice/data/Other/kept.txt");
    rig.tree.file("users/alice/config/Velkora/defaults.json", "{}");
    rig.tree.file("users/alice/state/Velkora/Velkora.log", "log");
    rig.tree.link("users/alice/Shared/to-keys", rig.tree.path("users/alice/data/Velkora/keychain"));
    rig.service->livePolicy = nullptr;
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                                            FilesCapability::modify, FilesCapability::remove},
                                           true, FilesScope::allAccessible));
    EXPECT_EQ(entryNames(rig.answer(rig.list({"data"}, "home"))), (Names{"Other"}));
    EXPECT_EQ(entryNames(rig.answer(rig.list({"config"}, "home"))), Names{});
    EXPECT_EQ(entryNames(rig.answer(rig.list({"Shared"}, "home"))), Names{});
    // The words match names of files and of folders in the closed places, so neither a protected
    // folder nor anything below it may turn up as a result.
    for (const char* q : {"identity", "defaults", "Velkora", "keychain"}) {
        auto found = rig.answer({{"type", "filesRequest"}, {"op", "search"}, {"req", 2}, {"root", "home"}, {"q", q}});
        EXPECT_EQ(entryNames(found), Names{}) << q;
    }
    auto home = [](const char* op, Names path, json more = json::object()) {
        json request{{"type", "filesRequest"}, {"op", op}, {"req", 3}, {"root", "home"}, {"path", path}};
        request.update(more);
        return request;
    };
    // Besides direct paths, the list holds requests on the parents: packing, renaming, trashing,
    // moving or copying "data", "config" or "state" would carry the protected folder along, so the
    // parent is refused as a whole.
    const json refused[] = {
        home("list", {"data", "Velkora"}),
        home("list", {"DATA", "velkora", "keychain"}),
        home("list", {"Shared", "to-keys"}),
        home("download", {"data", "Velkora", "keychain", "identity.key"}),
        home("download", {"Shared", "to-keys", "identity.key"}),
        home("download", {"config", "Velkora", "defaults.json"}),
        home("download", {"state", "Velkora", "Velkora.log"}),
        home("zip", {}, {{"names", {"data"}}}),
        home("zip", {"config"}, {{"names", {"Velkora"}}}),
        home("rename", {"data"}, {{"name", "loose"}}),
        home("trash", {"state"}),
        home("move", {"config"}, {{"toRoot", "home"}, {"toPath", {"Shared"}}}),
        home("copy", {"data"}, {{"toRoot", "home"}, {"toPath", {"Shared"}}}),
        home("uploadBegin", {"data", "Velkora", "keychain"}, {{"name", "identity.key"}, {"size", 1}}),
    };
    for (const auto& request : refused) {
        auto reply = rig.answer(request);
        EXPECT_EQ(reply["ok"], false) << request.dump() << " -> " << reply.dump();
        EXPECT_EQ(reply["error"], "notFound") << request.dump() << " -> " << reply.dump();
    }
    std::ifstream key(rig.tree.path("users/alice/data/Velkora/keychain/identity.key"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(key), {}), "private");
    // The rename, trash and move requests above would each have taken one of these folders away;
    // all four names still being here shows that none took effect.
    EXPECT_EQ(entryNames(rig.answer(rig.list({}, "home"))), (Names{"config", "data", "Shared", "state"}));
}

// An empty path searches from the shared root. The req value comes back in the reply, which lets a
// test tell two searches apart.
json search(const std::string& q, std::vector<std::string> path = {}, int req = 9) {
    return {{"type", "filesRequest"}, {"op", "search"}, {"req", req},
            {"root", FileServiceRig::kShared}, {"path", path}, {"q", q}};
}

TEST(FilesSearch, QueriesAreTrimmedAndBounded) {
    FileServiceRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    struct Case {
        std::string q;
        const char* error;  // none: accepted
    };
    // Length is checked at the edge: 100 characters pass and 101 do not. Blank queries are refused
    // because nothing is left after trimming, while "  a  " is trimmed to "a" and accepted. The
    // last query is an "e" followed by a combining accent.
    const Case cases[] = {{"   ", "badQuery"},       {"\n\t", "badQuery"},      {std::string(101, 'q'), "badQuery"},
                          {std::string(100, 'q'), nullptr}, {"  a  ", nullptr}, {"e\xCC\x81", nullptr}};
    for (const auto& c : cases) {
        auto reply = rig.answer(search(c.q));
        if (c.error) EXPECT_EQ(reply["error"], c.error) << c.q;
        else EXPECT_EQ(reply["ok"], true) << c.q;
    }
    EXPECT_EQ(rig.answer(search("  a  "))["q"], "a");
}

TEST(FilesSearch, ResultsCarryTheirPlaceFromTheRootAndStayInside) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/Report-top.txt");
    rig.tree.file("users/alice/Shared/Work/2024/report-q1.pdf");
    rig.tree.file("users/alice/Shared/Work/notes.txt");
    rig.tree.file("users/alice/Shared/.hidden/report-secret.txt");
    rig.tree.file("outside/report-outside.txt");
    rig.tree.link("users/alice/Shared/Work/report-link", rig.tree.path("outside/report-outside.txt"));
    rig.grant(FileServiceRig::sessionGrant());

    auto reply = rig.answer(search("REPORT", {"Work"}));
    EXPECT_EQ(reply["complete"], true);
    ASSERT_EQ(reply["entries"].size(), 1u);
    EXPECT_EQ(reply["entries"][0]["name"], "report-q1.pdf");
    // The search starts in "Work", yet the place is given from the root, so it begins with "Work"
    // and not with "2024". The upper-case query also shows that case is ignored.
    EXPECT_EQ(reply["entries"][0]["in"].dump(), R"(["Work","2024"])");

    auto everything = rig.answer(search("report"));
    auto names = entryNames(everything);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"Report-top.txt", "report-q1.pdf"}));
    for (const auto& entry : everything["entries"])
        if (entry["name"] == "Report-top.txt") EXPECT_EQ(entry["in"].dump(), "[]");
}

TEST(FilesSearch, ManyMatchesStopAtTwoHundred) {
    FileServiceRig rig;
    for (int i = 0; i < 250; ++i) rig.tree.file("users/alice/Shared/match-" + std::to_string(i));
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(search("match"));
    EXPECT_EQ(reply["entries"].size(), 200u);
    // Of 250 matches 200 are returned, and complete turns false to tell the device that there may
    // be more.
    EXPECT_EQ(reply["complete"], false);
}

TEST(FilesSearch, OfTwoSearchesBackToBackOnlyTheSecondIsAnswered) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/alpha.txt");
    rig.tree.file("users/alice/Shared/beta.txt");
    rig.grant(FileServiceRig::sessionGrant());
    // Messages may already have been sent by now, so replies are counted from here.
    const size_t before = rig.sent.size();
    rig.service->handleRequest(search("alpha", {}, 1), false);
    rig.service->handleRequest(search("beta", {}, 2), false);
    rig.settle();
    // The first search is dropped without a reply of its own, not even an error. Settling only
    // after both requests lets the second replace the first.
    ASSERT_EQ(rig.sent.size(), before + 1);
    EXPECT_EQ(rig.sent.back()["req"], 2);
    EXPECT_EQ(entryNames(rig.sent.back()), (Names{"beta.txt"}));
}

TEST(FilesSearch, ASearchRefusedLeavesTheRunningOneAnswered) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/alpha.txt");
    rig.grant(FileServiceRig::sessionGrant());
    const size_t before = rig.sent.size();
    rig.service->handleRequest(search("alpha", {}, 1), false);
    rig.service->handleRequest(search("   ", {}, 2), false);
    rig.settle();
    ASSERT_EQ(rig.sent.size(), before + 2);
    // The refusal arrives first, ahead of the search that was already waiting. A bad query must be
    // turned down before it replaces the running search; otherwise the device would lose the
    // answer to request 1.
    EXPECT_EQ(rig.sent[before]["error"], "badQuery");
    EXPECT_EQ(rig.sent[before + 1]["req"], 1);
}

}  // namespace
}  // namespace velkora
