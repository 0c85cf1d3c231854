/*
 * Sends JSON requests to the file service through a rig and checks the messages that come back for
 * downloads. A `download` request opens a file and returns a handle `x`; `read` requests then name
 * that handle with an offset `o` and a length `n`, and get base64 "data" messages followed by one
 * closing reply. The tests put files in the rig's tree and give a grant before they open anything,
 * then vary the clock, the policy, the enabled switch or the file itself to see when a handle
 * stops working.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileServiceRig.h"
#include "files/FilesDevicePolicy.h"
#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;

// The `i / 251` term shifts the pattern as it goes, so it doesn't simply repeat after 256 bytes:
// byte 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1. Pieces that are swapped or sent from the
// wrong offset therefore show up in a comparison.
std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// `path` holds one name per level below the root, not a joined string. Without a `purpose` the key
// is left out altogether, which makes the request a plain download.
json downloadRequest(std::vector<std::string> path, const char* purpose = nullptr) {
    json request{{"type", "filesRequest"}, {"op", "download"}, {"req", 3}, {"root", FileServiceRig::kShared}, {"path", path}};
    if (purpose) request["purpose"] = purpose;
    return request;
}

// `x` is the handle an open returned, `offset` counts from the start of the file, and `length` is
// the most the reader wants.
json readRequest(int64_t x, int64_t offset, int64_t length) {
    return {{"type", "filesRequest"}, {"op", "read"}, {"req", 4}, {"x", x}, {"o", offset}, {"n", length}};
}

// Opens `name` below the shared folder and returns its handle.
int64_t openDownload(FileServiceRig& rig, const std::string& name) {
    auto reply = rig.answer(downloadRequest({name}));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    // A refused open has no `x`; the fallback of 0 lies below the handles the service gives out,
    // which start at 1 or higher.
    return reply.value("x", int64_t(0));
}

// The bytes the "data" messages of one read carried, checked to follow each other from `offset`.
std::string joinedData(const std::vector<nlohmann::ordered_json>& messages, int64_t x, int64_t offset) {
    std::string bytes;
    // The last message is the closing reply and is left out. Writing `i + 1 < size()` instead of
    // `i < size() - 1` keeps an empty list from wrapping around to a huge unsigned bound.
    for (size_t i = 0; i + 1 < messages.size(); ++i) {
        const auto& data = messages[i];
        EXPECT_EQ(data["op"], "data");
        EXPECT_EQ(data["x"], x);
        // Offsets are positions in the file, not in the read: after one full piece of a read from
        // 25,000, the next would have to say 47,000.
        EXPECT_EQ(data["o"], offset + int64_t(bytes.size()));
        // Only the closing reply carries `req` and `ok`, which is how a receiver tells it from the
        // pieces.
        EXPECT_FALSE(data.contains("req"));
        EXPECT_FALSE(data.contains("ok"));
        const auto piece = base64Decode(data["d"].get<std::string>());
        // The limit applies to the decoded bytes; a full piece of 22,000 takes 29,336 base64
        // characters.
        EXPECT_TRUE(piece && piece->size() <= 22'000);
        if (piece) bytes.append(piece->begin(), piece->end());
    }
    return bytes;
}

TEST(FilesDownload, OpeningDescribesTheFile) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/notes.txt", "hello");
    rig.tree.file("users/alice/Shared/blob.zzunknown", "x");
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(downloadRequest({"notes.txt"}));
    EXPECT_EQ(reply["op"], "download");
    EXPECT_EQ(reply["req"], 3);
    EXPECT_EQ(reply["size"], 5);
    EXPECT_EQ(reply["name"], "notes.txt");
    EXPECT_EQ(reply["mime"], "text/plain");
    EXPECT_TRUE(reply["uti"].is_string());
    EXPECT_TRUE(reply["mod"].is_number_integer());
    EXPECT_GE(reply["x"].get<int64_t>(), 1);
    // An unknown file type doesn't stop the open. The type keys are absent, not null or empty.
    auto unknown = rig.answer(downloadRequest({"blob.zzunknown"}));
    EXPECT_EQ(unknown["ok"], true);
    EXPECT_FALSE(unknown.contains("uti"));
    EXPECT_FALSE(unknown.contains("mime"));
}

// The count and digest in the closing reply describe the whole read, so the receiver can check the
// pieces once it has joined them.
TEST(FilesDownload, AReadSendsItsBytesInPiecesThenTheCountAndDigest) {
    struct Case {
        size_t fileSize;
        int64_t offset;
        int64_t length;
        size_t pieces;
        int64_t sent;
    };
    // The first row asks for the longest read allowed from a file that is larger still. The third
    // fills one piece exactly and must not be followed by an empty one.
    const Case cases[] = {
        {3'000'000, 0, 1'048'576, 48, 1'048'576},  // 47 full pieces and one of 14,576 bytes
        {30'000, 25'000, 10'000, 1, 5'000},        // the rest of the file, no more
        {22'000, 0, 22'000, 1, 22'000},
        {1, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        FileServiceRig rig;
        const std::string contents = patternBytes(c.fileSize);
        rig.tree.file("users/alice/Shared/big.bin", contents);
        rig.grant(FileServiceRig::sessionGrant());
        const int64_t x = openDownload(rig, "big.bin");
        auto messages = rig.request(readRequest(x, c.offset, c.length));
        // One more than the pieces, for the closing reply. This is an ASSERT because the lines
        // below take `messages.back()`, which needs a list that isn't empty.
        ASSERT_EQ(messages.size(), c.pieces + 1);
        const std::string expected = contents.substr(size_t(c.offset), size_t(c.sent));
        EXPECT_EQ(joinedData(messages, x, c.offset), expected);
        const auto& reply = messages.back();
        EXPECT_EQ(reply["op"], "read");
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["x"], x);
        EXPECT_EQ(reply["o"], c.offset);
        // The count is what was sent, not what was asked: the second row requests 10,000 bytes and
        // is told 5,000.
        EXPECT_EQ(reply["n"], c.sent);
        EXPECT_EQ(reply["sha"], shortDigest({reinterpret_cast<const uint8_t*>(expected.data()), expected.size()}));
    }
}

TEST(FilesDownload, ABadRangeIsRefusedAndTheDownloadStaysOpen) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/f.bin", patternBytes(1000));
    rig.tree.file("users/alice/Shared/empty.bin", "");
    rig.grant(FileServiceRig::sessionGrant());
    const int64_t x = openDownload(rig, "f.bin");
    struct Case {
        int64_t offset;
        int64_t length;
    };
    // In turn: an offset exactly at the end of the file, a length of zero, one byte over the
    // longest read, a negative offset, and an offset past the end.
    for (const auto& c : {Case{1000, 1}, Case{0, 0}, Case{0, 1'048'577}, Case{-1, 10}, Case{5000, 1}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        auto reply = rig.answer(readRequest(x, c.offset, c.length));
        EXPECT_EQ(reply["error"], "badRange");
        EXPECT_EQ(reply["x"], x);
        EXPECT_EQ(reply["o"], c.offset);
    }
    // The handle has survived the refusals above. A range that begins inside the file and runs
    // past its end is cut short, not refused: 1000 - 990 leaves 10 bytes.
    EXPECT_EQ(rig.request(readRequest(x, 990, 100)).back()["n"], 10);

    // An empty file opens, but no read of it can succeed, since offset 0 is already its end.
    auto empty = rig.answer(downloadRequest({"empty.bin"}));
    EXPECT_EQ(empty["size"], 0);
    EXPECT_EQ(rig.answer(readRequest(empty["x"], 0, 1))["error"], "badRange");
}

TEST(FilesDownload, AReadMissingItsNumbersIsABadRequest) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/f.bin", "abc");
    rig.grant(FileServiceRig::sessionGrant());
    const int64_t x = openDownload(rig, "f.bin");
    for (const char* dropped : {"x", "o", "n"}) {
        auto request = readRequest(x, 0, 3);
        request.erase(dropped);
        auto reply = rig.answer(request);
        EXPECT_EQ(reply["error"], "badRequest") << dropped;
        // The request is turned down before it is tied to a download, so the handle isn't echoed,
        // even when the request did contain it.
        EXPECT_FALSE(reply.contains("x"));
    }
    auto stringLength = readRequest(x, 0, 3);
    stringLength["n"] = "3";
    EXPECT_EQ(rig.answer(stringLength)["error"], "badRequest");
    // An offset may come as any number.
    auto fraction = readRequest(x, 0, 3);
    // A whole number written as a fraction counts as offset 1, which leaves 2 of the 3 bytes.
    fraction["o"] = 1.0;
    EXPECT_EQ(rig.request(fraction).back()["n"], 2);
    // A well-formed read with a handle that was not given out gets an error of its own, distinct
    // from a malformed request.
    EXPECT_EQ(rig.answer(readRequest(x + 100, 0, 3))["error"], "noTransfer");
}

// Pieces of two versions of a file must not be joined into one download, so a read compares the
// file with what was opened.
TEST(FilesDownload, AFileChangedAfterOpeningEndsItsDownload) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"rewritten", [](const std::string& path) { std::ofstream(path) << "new contents, longer"; }},
        {"same size, new inode",
         [](const std::string& path) {
             // Both contents are ten bytes long, so the size gives nothing away; the rename then
             // puts a different file under the same name.
             std::ofstream(path + ".new") << "0123456789";
             std::filesystem::rename(path + ".new", path);
         }},
        {"touched",
         [](const std::string& path) {
             // Size and contents stay as they were, and the later modification time alone has to
             // count as a change.
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
         }},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServiceRig rig;
        const auto path = rig.tree.file("users/alice/Shared/f.txt", "abcdefghij");
        rig.grant(FileServiceRig::sessionGrant());
        const int64_t x = openDownload(rig, "f.txt");
        c.change(path);
        EXPECT_EQ(rig.answer(readRequest(x, 0, 5))["error"], "changed");
        // The first refusal also ended the download, so the handle is unknown from then on and the
        // device has to open the file again.
        EXPECT_EQ(rig.answer(readRequest(x, 0, 5))["error"], "noTransfer");
    }
}

// Six downloads may be open at once. A read restarts a download's idle time, and only one idle for
// more than 120 seconds gives up its place.
TEST(FilesDownload, TheSeventhOpenDownloadIsBusyUntilOneHasBeenIdleForTwoMinutes) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/f.txt", "abc");
    rig.grant(FileServiceRig::sessionGrant());
    std::vector<int64_t> handles;
    for (int i = 0; i < 6; ++i) handles.push_back(openDownload(rig, "f.txt"));
    EXPECT_EQ(rig.answer(downloadRequest({"f.txt"}))["error"], "busy");
    rig.clock += 120;
    // Five are kept busy by reading; the first is left idle.
    for (size_t i = 1; i < handles.size(); ++i) EXPECT_EQ(rig.request(readRequest(handles[i], 0, 1)).back()["ok"], true);
    EXPECT_EQ(rig.answer(downloadRequest({"f.txt"}))["error"], "busy");  // 120 s is not more than 120 s
    rig.clock += 1;
    // The first download has now been idle for 121 seconds and the other five for 1, so exactly
    // one place is free.
    auto opened = rig.answer(downloadRequest({"f.txt"}));
    EXPECT_EQ(opened["ok"], true);
    // Handles keep rising and a freed one isn't handed out again, so a late read with the old
    // number can't reach the new download.
    EXPECT_GT(opened["x"].get<int64_t>(), handles.back());
    EXPECT_EQ(rig.answer(readRequest(handles[0], 0, 1))["error"], "noTransfer");
}

TEST(FilesDownload, OnlyARegularFileInsideTheRootOpens) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/Docs/a.txt", "a");
    rig.tree.file("users/alice/Shared/.hidden.txt", "h");
    rig.tree.file("users/alice/outside.txt", "o");
    // The target is relative to the link's own folder and leads to a file that exists, so the
    // refusal below comes from leaving the root and not from a dangling link.
    rig.tree.link("users/alice/Shared/escape.txt", "../outside.txt");
    rig.tree.link("users/alice/Shared/inner.txt", "Docs/a.txt");
    rig.grant(FileServiceRig::sessionGrant());
    // The empty path is the root itself. All of these get the same answer, so a device can't tell
    // a hidden or outside file from a missing one.
    const std::vector<std::vector<std::string>> refused = {
        {}, {"Docs"}, {"escape.txt"}, {".hidden.txt"}, {"missing.txt"}, {"..", "outside.txt"}};
    for (const auto& path : refused) {
        SCOPED_TRACE(json(path).dump());
        EXPECT_EQ(rig.answer(downloadRequest(path))["error"], "notFound");
    }
    auto otherRoot = downloadRequest({"a.txt"});
    otherRoot["root"] = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(rig.answer(otherRoot)["error"], "notFound");
    EXPECT_EQ(rig.answer(downloadRequest({"Docs", "a.txt"}))["ok"], true);
    // A link that stays inside the root leads to its file.
    auto inner = rig.answer(downloadRequest({"inner.txt"}));
    // The name is the one asked for, while the size is that of the file the link leads to.
    EXPECT_EQ(inner["name"], "inner.txt");
    EXPECT_EQ(inner["size"], 1);
}

// Opening for viewing needs only browse, a plain download needs download, and later reads are held
// to whichever applied at the open.
TEST(FilesDownload, AReadIsAllowedByTheCapabilityItsDownloadWasOpenedWith) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/f.txt", "abc");
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse}));
    EXPECT_EQ(rig.answer(downloadRequest({"f.txt"}))["error"], "notAllowed");
    const int64_t viewed = rig.answer(downloadRequest({"f.txt"}, "view"))["x"];
    EXPECT_EQ(rig.request(readRequest(viewed, 0, 3)).back()["n"], 3);

    FileServiceRig full;
    full.tree.file("users/alice/Shared/f.txt", "abc");
    full.policy = FilesDevicePolicy{FilesAccess::always, FilesScope::selectedFolders,
                                    {FilesCapability::browse, FilesCapability::download}, false};
    // The grant and the policy start out with the same capabilities. Only the policy is changed
    // afterwards, which shows that a read looks at the current policy and not just at the grant.
    full.grant({FilesGrant::Duration::always, FilesScope::selectedFolders, full.policy->capabilities, false});
    const int64_t x = openDownload(full, "f.txt");
    // The owner narrows the device's policy to browsing: the download's read is refused and it ends.
    full.policy->capabilities = {FilesCapability::browse};
    auto refused = full.answer(readRequest(x, 0, 3));
    EXPECT_EQ(refused["error"], "notAllowed");
    EXPECT_EQ(refused["x"], x);
    // The refusal names the capability that was lacking, so the device can tell what to ask the
    // owner for.
    EXPECT_EQ(refused["need"], "download");
    full.policy->capabilities = {FilesCapability::browse, FilesCapability::download};
    // Giving the capability back doesn't revive the download; the refused read ended it for good.
    EXPECT_EQ(full.answer(readRequest(x, 0, 3))["error"], "noTransfer");
}

TEST(FilesDownload, CloseAndTheServiceStopEndDownloads) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/f.txt", "abc");
    rig.grant(FileServiceRig::sessionGrant());
    const int64_t closed = openDownload(rig, "f.txt");
    // A close carries no `req` and gets no message back, not even an acknowledgement.
    EXPECT_TRUE(rig.request({{"type", "filesRequest"}, {"op", "close"}, {"x", closed}}).empty());
    EXPECT_EQ(rig.answer(readRequest(closed, 0, 1))["error"], "noTransfer");

    const int64_t open = openDownload(rig, "f.txt");
    rig.enabled = false;
    EXPECT_EQ(rig.answer(readRequest(open, 0, 1))["error"], "off");
    rig.enabled = true;
    // Switching the service on again doesn't bring back downloads from before, so the device has
    // to open the file anew.
    EXPECT_EQ(rig.answer(readRequest(open, 0, 1))["error"], "noTransfer");
}

}  // namespace
}  // namespace velkora
