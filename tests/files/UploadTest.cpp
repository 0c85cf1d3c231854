/*
 * Drives uploads into a shared folder through the file service and checks both the replies and
 * what then lies on the disk. An upload begins with a request that yields a handle, goes on with
 * pieces that must each start where the last one stopped, and ends with a request that gives the
 * file its name. Until then its bytes lie in a temporary file in the same folder, and a failure or
 * a cancel deletes that file and ends the handle. The tables of cases build a new rig for each
 * case, so no file, handle or clock carries over. One test drives the transfers directly, on a
 * folder it opened itself, and the last one only asks for a free name.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "FileServiceRig.h"
#include "files/FileTransfers.h"
#include "files/HomeTrash.h"
#include "support/FolderWatch.h"
#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"

namespace velkora {
namespace {

using testing::entryNames;
using testing::FileServiceRig;
using json = nlohmann::json;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// 98,304 is divisible by three, so a full piece becomes exactly 131,072 characters of Base64
// without padding. The case of a text too long, further down, goes twelve characters past that.
constexpr size_t kPiece = 98'304;

// Adds the steps of an upload to the service's rig. The builders and senders are separate, so that
// a test can change a begin request before it is sent.
class UploadRig : public FileServiceRig {
public:
    // The grant is made here, so a test can begin an upload at once.
    UploadRig() {
        grant(sessionGrant({FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                            FilesCapability::remove}));
    }
    // Only builds the request. Without `conflict` the key is left out altogether, which is how the
    // tests reach the service's default policy.
    json begin(const std::string& name, int64_t size, const char* conflict = nullptr) {
        json request{{"type", "filesRequest"}, {"op", "uploadBegin"}, {"req", 7}, {"root", kShared},
                     {"path", json::array()}, {"name", name}, {"size", size}};
        if (conflict) request["conflict"] = conflict;
        return request;
    }
    // Begins an upload of `name` and returns its handle.
    int64_t open(const std::string& name, int64_t size, const char* conflict = nullptr) {
        auto reply = answer(begin(name, size, conflict));
        // An ASSERT cannot be used in a function that returns a value. A refused begin is
        // therefore recorded as a failure and the test goes on with the handle 0.
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply.value("x", int64_t(0));
    }
    // `offset` is sent as given, also when it is wrong: the tests of gaps and repeats rely on
    // that. The request carries no "req"; its answer is known by the handle.
    nlohmann::ordered_json piece(int64_t x, int64_t offset, std::string_view bytes) {
        return answer({{"type", "filesRequest"}, {"op", "uploadData"}, {"x", x}, {"o", offset},
                       {"d", base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})}});
    }
    // Without `sha` the key is absent, so a digest given at the begin is the one that counts, if
    // there was one.
    nlohmann::ordered_json end(int64_t x, std::optional<std::string> sha = std::nullopt) {
        json request{{"type", "filesRequest"}, {"op", "uploadEnd"}, {"req", 9}, {"x", x}};
        if (sha) request["sha"] = *sha;
        return answer(request);
    }
    // Every name in the shared folder, hidden ones included.
    Names names() const {
        Names found;
        for (const auto& entry : fs::directory_iterator(shared)) found.push_back(entry.path().filename().string());
        // A directory is read in no particular order; sorted, the names can be compared with a
        // written list.
        std::sort(found.begin(), found.end());
        return found;
    }
    Names tempFiles() const {
        Names found;
        for (const auto& name : names())
            if (name.starts_with(kUploadTempPrefix)) found.push_back(name);
        return found;
    }
    // A file that cannot be opened reads as "", the same as an empty one.
    std::string contents(const std::string& name) const {
        std::ifstream in(shared + "/" + name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// The multiplier alone would repeat every 256 bytes, and a piece is a multiple of 256 long, so all
// pieces would look alike. The added i / 97 shifts the pattern: byte 0 is 0, while byte 98,304,
// the first of the second piece, is 1013 & 0xff = 245. A piece written at the wrong place thus
// changes the contents.
std::string uploadBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 13 + i / 97) & 0xff);
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    return sha256Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(FilesUpload, PiecesAreAckedInOrderAndTheFileTakesItsNameOnlyWhenComplete) {
    UploadRig rig;
    // 295,012 bytes make three full pieces and a last one of 100 bytes, so the acks must read
    // 98304, 196608, 294912 and 295012.
    const std::string bytes = uploadBytes(3 * kPiece + 100);
    const int64_t x = rig.open("report.pdf", int64_t(bytes.size()));
    const auto temps = rig.tempFiles();
    ASSERT_EQ(temps.size(), 1u);
    // The temporary file is the only thing in the folder: the final name is not reserved by an
    // empty file.
    EXPECT_EQ(rig.names(), temps);
    struct stat status {};
    ASSERT_EQ(::stat((rig.shared + "/" + temps[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The file is on the disk, yet the service's own listing does not show it.
    EXPECT_EQ(entryNames(rig.answer(rig.list({}))), Names{});

    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        auto ack = rig.piece(x, int64_t(at), std::string_view(bytes).substr(at, kPiece));
        EXPECT_EQ(ack["op"], "uploadAck");
        EXPECT_EQ(ack["ok"], true);
        EXPECT_EQ(ack["x"], x);
        // An ack names the offset the next piece must have, not the one just received. The last
        // one is cut to the file's size.
        EXPECT_EQ(ack["o"], int64_t(std::min(at + kPiece, bytes.size())));
        EXPECT_FALSE(ack.contains("req"));
    }
    // Even with all bytes received the name is not given; only the end does that.
    EXPECT_EQ(rig.names(), temps);
    // The first 16 hexadecimal digits of the digest are enough for the end to compare.
    auto done = rig.end(x, sha256Of(bytes).substr(0, 16));
    EXPECT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["name"], "report.pdf");
    EXPECT_EQ(done["req"], 9);
    EXPECT_EQ(rig.names(), Names{"report.pdf"});
    EXPECT_EQ(rig.contents("report.pdf"), bytes);
    EXPECT_NE(std::find(rig.logs.begin(), rig.logs.end(), "files: upload finished"), rig.logs.end());
    char mark[64] = {};
    // getxattr returns the length without adding a terminator, or -1 if the attribute is missing
    // or the file system keeps none. The clamp to 0 turns -1 into an empty string that fails the
    // comparison, where a cast alone would ask for an enormous one.
    const ssize_t marked = ::getxattr((rig.shared + "/report.pdf").c_str(), "user.xdg.publisher", mark, sizeof mark);
    EXPECT_EQ(std::string(mark, size_t(std::max<ssize_t>(marked, 0))), "Velkora")
        << "a file that came from a device is marked so";
}

// Whichever step fails, the outcome is the same: an error that carries the handle, an empty
// folder, and a handle that no longer exists.
TEST(FilesUpload, AFailedUploadLeavesNeitherItsNameNorItsTemporaryFile) {
    struct Case {
        const char* name;
        // Runs the failing steps; returns what the last of them answered.
        nlohmann::ordered_json (*fail)(UploadRig& rig, int64_t x, const std::string& bytes);
        const char* error;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer of `Case`; what
    // they need comes in as arguments.
    const Case cases[] = {
        {"a repeated piece",
         [](UploadRig& rig, int64_t x, const std::string& bytes) {
             // The first 500 bytes are accepted and move the expected offset to 500, so the same
             // piece at offset 0 is refused.
             rig.piece(x, 0, bytes.substr(0, 500));
             return rig.piece(x, 0, bytes.substr(0, 500));
         },
         "badRange"},
        {"a piece beyond the size",
         [](UploadRig& rig, int64_t x, const std::string& bytes) { return rig.piece(x, 0, bytes + "!"); }, "badRange"},
        {"a gap",
         [](UploadRig& rig, int64_t x, const std::string& bytes) { return rig.piece(x, 1, bytes.substr(1)); },
         "badRange"},
        {"one byte short",
         [](UploadRig& rig, int64_t x, const std::string& bytes) {
             rig.piece(x, 0, bytes.substr(0, 999));
             return rig.end(x);
         },
         "short"},
        {"another digest",
         [](UploadRig& rig, int64_t x, const std::string& bytes) {
             rig.piece(x, 0, bytes);
             std::string wrong = sha256Of(bytes).substr(0, 16);
             // Swaps one digit for another that surely differs, so the text stays a well-formed
             // digest and fails only by its value.
             wrong[3] = wrong[3] == '0' ? '1' : '0';
             return rig.end(x, wrong);
         },
         "digest"},
        {"not Base64",
         [](UploadRig& rig, int64_t x, const std::string&) {
             return rig.answer({{"type", "filesRequest"}, {"op", "uploadData"}, {"x", x}, {"o", 0}, {"d", "ab c"}});
         },
         "badRequest"},
        {"Base64 text too long",
         [](UploadRig& rig, int64_t x, const std::string&) {
             // 131,084 characters are well-formed Base64 for 98,313 bytes, which also exceeds the
             // 1,000 announced. The answer is badRequest and not badRange, so the length of the
             // text is judged before the range.
             return rig.answer({{"type", "filesRequest"}, {"op", "uploadData"}, {"x", x}, {"o", 0},
                                {"d", std::string(131'084, 'A')}});
         },
         "badRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        const std::string bytes = uploadBytes(1000);
        const int64_t x = rig.open("data.bin", 1000);
        auto answer = c.fail(rig, x, bytes);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"], c.error);
        EXPECT_EQ(answer["x"], x);
        EXPECT_EQ(rig.names(), Names{});
        // The failure has already ended the upload, so a later end finds nothing to finish. Where
        // the end itself failed, this is the second one.
        EXPECT_EQ(rig.end(x)["error"], "notFound");
    }
}

TEST(FilesUpload, TheDigestIsCheckedInEitherCaseAndFromTheBeginWhenTheEndHasNone) {
    struct Case {
        const char* name;
        std::optional<std::string> atBegin;
        std::optional<std::string> atEnd;
        bool placed;
    };
    const std::string bytes = uploadBytes(5000);
    const std::string whole = sha256Of(bytes);
    std::string upper = whole.substr(0, 20);
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // Sixteen times one letter, chosen to differ from the true digest in the first digit, so it
    // can never match by chance.
    const std::string wrong = std::string(16, whole[0] == 'a' ? 'b' : 'a');
    // A digest at the end overrides the one from the begin. A text with fewer than 16 leading
    // hexadecimal digits, such as 15 right ones and a "z", is no digest at all: it is ignored and
    // the file placed unchecked, not refused.
    const Case cases[] = {
        {"upper case at the end", std::nullopt, upper, true},
        {"all 64 digits", std::nullopt, whole, true},
        {"wrong at the begin", wrong, std::nullopt, false},
        {"the end's wins", wrong, whole.substr(0, 16), true},
        {"too short to count", std::nullopt, whole.substr(0, 15) + "z", true},
        {"none", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        // The request is changed before it is sent, since `open` has no parameter for a digest.
        auto begin = rig.begin("a.bin", int64_t(bytes.size()));
        if (c.atBegin) begin["sha"] = *c.atBegin;
        const int64_t x = rig.answer(begin)["x"];
        rig.piece(x, 0, bytes);
        auto done = rig.end(x, c.atEnd);
        EXPECT_EQ(done["ok"], c.placed) << done.dump();
        EXPECT_EQ(rig.names(), c.placed ? Names{"a.bin"} : Names{});
    }
}

TEST(FilesUpload, TheAnnouncedSizeMustFitTheLimitAndTheVolume) {
    struct Case {
        int64_t size;
        std::optional<int64_t> freeSpace;
        const char* error;  // none: begins
    };
    // 32 GiB is the largest size that begins; one byte more is tooLarge, and so is a negative
    // size.
    const int64_t limit = 34'359'738'368;
    // 256 MiB must stay free beyond the file itself. For 1,000 bytes, 268,436,456 free bytes are
    // just enough and 268,436,455 give noSpace.
    const int64_t margin = 268'435'456;
    const Case cases[] = {
        {limit, std::nullopt, nullptr},
        {limit + 1, std::nullopt, "tooLarge"},
        {-1, std::nullopt, "tooLarge"},
        {1000, 1000 + margin, nullptr},
        {1000, 999 + margin, "noSpace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        UploadRig rig;
        rig.freeSpace = c.freeSpace;
        auto reply = rig.answer(rig.begin("big.bin", c.size));
        if (c.error) {
            EXPECT_EQ(reply["error"], c.error);
            EXPECT_EQ(rig.names(), Names{});
        } else {
            EXPECT_EQ(reply["ok"], true);
        }
    }
}

TEST(FilesUpload, ATakenNameFollowsThePolicy) {
    struct Case {
        const char* name;
        const char* conflict;
        json expected;  // the begin's reply, without its envelope
    };
    // Four names are taken, among them "photo 2.jpg", so the next free one is "photo 3.jpg". A
    // number already at the end is counted on, "notes 7" to "notes 8", and goes before the last
    // extension only, so "archive.tar.gz" becomes "archive.tar 2.gz". No policy at all acts like
    // "ask".
    const Case cases[] = {
        {"photo.jpg", "ask", {{"ok", false}, {"error", "exists"}, {"suggest", "photo 3.jpg"}}},
        {"photo.jpg", nullptr, {{"ok", false}, {"error", "exists"}, {"suggest", "photo 3.jpg"}}},
        {"photo.jpg", "skip", {{"ok", true}, {"skipped", true}, {"name", "photo.jpg"}}},
        {"photo.jpg", "rename", {{"ok", true}, {"name", "photo 3.jpg"}}},
        {"notes 7", "rename", {{"ok", true}, {"name", "notes 8"}}},
        {"archive.tar.gz", "rename", {{"ok", true}, {"name", "archive.tar 2.gz"}}},
        {"photo.jpg", "replace", {{"ok", true}, {"name", "photo.jpg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.conflict ? c.conflict : "-"));
        UploadRig rig;
        for (const char* taken : {"photo.jpg", "photo 2.jpg", "notes 7", "archive.tar.gz"})
            rig.tree.file("users/alice/Shared/" + std::string(taken), "old");
        auto reply = rig.answer(rig.begin(c.name, 3, c.conflict));
        // The two sides are different JSON types, so their texts are compared. A key missing from
        // the reply reads as null and fails the comparison.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(reply[key].dump(), value.dump()) << key;
        // Without a handle nothing was begun, be it refused or skipped, so no temporary file may
        // exist.
        if (!reply.contains("x")) {
            EXPECT_TRUE(rig.tempFiles().empty());
            continue;
        }
        const int64_t x = reply["x"];
        rig.piece(x, 0, "new");
        // The name promised at the begin must be the one given at the end. The lookup in the
        // constant `expected` needs the key to exist, which holds for each case that gets this
        // far.
        EXPECT_EQ(rig.end(x)["name"].dump(), c.expected["name"].dump());
        EXPECT_EQ(rig.contents(c.expected["name"]), "new");
        EXPECT_TRUE(rig.tempFiles().empty());
    }
}

// The name is free at the begin, so "ask" has nothing to ask; the clash appears only at the end,
// when the file takes the next free name instead of failing.
TEST(FilesUpload, ANameTakenDuringTheUploadIsNeverReplaced) {
    UploadRig rig;
    const int64_t x = rig.open("late.txt", 3, "ask");
    rig.piece(x, 0, "new");
    rig.tree.file("users/alice/Shared/late.txt", "someone else's");
    auto done = rig.end(x);
    EXPECT_EQ(done["name"], "late 2.txt");
    EXPECT_EQ(rig.contents("late.txt"), "someone else's");
    EXPECT_EQ(rig.contents("late 2.txt"), "new");

    // With the replace policy the item taking the name is moved out of the way first.
    const int64_t y = rig.open("other.txt", 3, "replace");
    rig.piece(y, 0, "new");
    rig.tree.file("users/alice/Shared/other.txt", "old");
    EXPECT_EQ(rig.end(y)["name"], "other.txt");
    EXPECT_EQ(rig.contents("other.txt"), "new");
    // The list holds this one path, so the first upload moved nothing to the trash.
    EXPECT_EQ(rig.trashed, Names{rig.shared + "/other.txt"});
}

// A replacing upload: where the volume exchanges two names, the finished file and the item under the
// name swap places at once; where it cannot (vfat, exFAT and FUSE mounts refuse RENAME_EXCHANGE with
// EINVAL, some FUSE mounts any flag), the item goes to the trash first and the finished file is renamed
// into its place. Until the end the name holds the old item whole; afterwards the new file, with the old
// one in the trash and no temporary file left.
TEST(FilesUpload, AReplacingUploadTakesTheNameWhetherOrNotTheVolumeExchangesNames) {
    struct Case {
        const char* what;
        // The rename flags the volume turns down; an empty set refuses none.
        std::set<unsigned> refused;
    };
    const Case cases[] = {
        {"the names exchanged", {}},
        {"no exchange", {RENAME_EXCHANGE}},
        {"no exchange and no flag at all", {RENAME_EXCHANGE, RENAME_NOREPLACE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UploadRig rig;
        rig.refusedRenameFlags = c.refused;
        rig.tree.file("users/alice/Shared/report.txt", "old report");
        // Ten bytes more than one piece, so the old item can be checked both in the middle of the
        // upload and when all bytes are in.
        const std::string bytes = uploadBytes(kPiece + 10);
        const int64_t x = rig.open("report.txt", int64_t(bytes.size()), "replace");
        rig.piece(x, 0, std::string_view(bytes).substr(0, kPiece));
        EXPECT_EQ(rig.contents("report.txt"), "old report");
        rig.piece(x, kPiece, std::string_view(bytes).substr(kPiece));
        EXPECT_EQ(rig.contents("report.txt"), "old report");
        const auto done = rig.end(x);
        EXPECT_EQ(done["ok"], true) << done.dump();
        EXPECT_EQ(done["name"], "report.txt");
        EXPECT_EQ(rig.contents("report.txt"), bytes);
        // After an exchange the old item sits under the temporary name; this shows it did not stay
        // there.
        EXPECT_EQ(rig.names(), Names{"report.txt"});
        std::ifstream trashed(rig.dataHome + "/Trash/files/report.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(trashed), {}), "old report");
        std::ifstream record(rig.dataHome + "/Trash/info/report.txt.trashinfo");
        const std::string info{std::istreambuf_iterator<char>(record), {}};
        // The line breaks on both sides make this match the whole line, so a longer path would not
        // pass.
        EXPECT_NE(info.find("\nPath=" + rig.shared + "/report.txt\n"), std::string::npos) << info;
    }
}

// The folder of an upload is open from its beginning; a process writing in the shared folder swaps that
// folder for a link to a folder outside holding an item of the same name before the upload finishes
// replacing: the item replaced is the one in the opened folder, and nothing outside is touched.
TEST(FilesUpload, AReplacingUploadTrashesTheItemInItsOpenedFolder) {
    testing::FileTree tree;
    const std::string root = tree.folder("users/alice/Shared"), data = tree.folder("users/alice/data");
    tree.file("users/alice/Shared/Docs/report.txt", "old report");
    tree.file("users/alice/outside/report.txt", "secret");
    FileTransfers::Hooks hooks;
    // The hook gets the folder's descriptor beside the path. After the swap below, the path leads
    // to the outside folder while the descriptor still means the opened one.
    hooks.trash = [&](int folder, const std::string& name, const std::string& path) {
        return moveToTrash(folder, name, path, data);
    };
    FileTransfers transfers(hooks);
    auto opened = openInsideRoot(tree.rules(), root + "/Docs", root, false, false, O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(opened);
    FileTransfers::UploadPlan plan;
    plan.folder = root + "/Docs";
    // The descriptor moves into the plan, and with it the upload holds the folder itself, whatever
    // its name comes to lead to.
    plan.folderFd = std::move(opened->fd);
    plan.name = "report.txt";
    plan.size = 3;
    plan.conflict = FileConflict::replace;
    // std::get throws if the begin was refused, which fails the test here.
    const auto begun = std::get<FileTransfers::BegunUpload>(transfers.beginUpload(std::move(plan)));
    const std::string bytes = "new";
    ASSERT_EQ(std::get<int64_t>(transfers.writeChunk(begun.x, 0, {reinterpret_cast<const uint8_t*>(bytes.data()), 3})), 3);
    // Begun after the outside file was written and before the swap, so it hears only what
    // finishing the upload does there.
    testing::FolderWatch outside(tree.path("users/alice/outside"));
    fs::rename(root + "/Docs", tree.path("users/alice/Docs-away"));
    // Read from the shared folder, "../outside" is users/alice/outside, so Docs/report.txt now
    // names the secret file.
    tree.link("users/alice/Shared/Docs", "../outside");
    const auto finished = transfers.finishUpload(begun.x, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(finished));
    // This must come before the contents are read below, because the test's own reading of the
    // outside file would be heard too.
    EXPECT_EQ(outside.heard(), 0) << "something outside the root was opened, read or written";
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(tree.path("users/alice/Docs-away/report.txt")), "new");
    EXPECT_EQ(text(data + "/Trash/files/report.txt"), "old report");
    EXPECT_EQ(text(tree.path("users/alice/outside/report.txt")), "secret");
}

TEST(FilesUpload, AnEmptyUploadAndAGivenModificationTime) {
    UploadRig rig;
    // A size of 0 needs no piece: the end may follow the begin directly.
    const int64_t empty = rig.open("empty.txt", 0);
    EXPECT_EQ(rig.end(empty)["ok"], true);
    EXPECT_EQ(rig.contents("empty.txt"), "");

    auto begin = rig.begin("dated.txt", 2);
    // Seconds since 1970. Writing a file renews its modification time, so the given one survives
    // only if it is set after the last piece.
    begin["mod"] = 1'600'000'000;
    const int64_t x = rig.answer(begin)["x"];
    rig.piece(x, 0, "ok");
    EXPECT_EQ(rig.end(x)["ok"], true);
    struct stat status {};
    ASSERT_EQ(::stat((rig.shared + "/dated.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
}

TEST(FilesUpload, TheFifthUploadIsBusyUntilOneHasBeenIdleForTwoMinutes) {
    UploadRig rig;
    std::vector<int64_t> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(rig.open("f" + std::to_string(i), 10));
    EXPECT_EQ(rig.answer(rig.begin("f4", 10))["error"], "busy");
    rig.clock += 100;
    // Pieces for all but the first handle renew their idle time at second 100. At 121 the first
    // has been idle for 121 seconds and the others for 21, so only the first gives way.
    for (size_t i = 1; i < handles.size(); ++i) rig.piece(handles[i], 0, "a");
    rig.clock += 21;
    EXPECT_EQ(rig.answer(rig.begin("f4", 10))["ok"], true);
    // Still four: the idle upload's temporary file went as the new one's came.
    EXPECT_EQ(rig.tempFiles().size(), 4u);
    // For a handle that is gone, a piece is answered with noTransfer but an end with notFound.
    EXPECT_EQ(rig.piece(handles[0], 0, "a")["error"], "noTransfer");
    EXPECT_EQ(rig.end(handles[0])["error"], "notFound");
}

TEST(FilesUpload, BadBeginsCreateNothing) {
    UploadRig rig;
    rig.tree.folder("users/alice/Shared/.secret");
    std::vector<json> requests;
    // Starts from a request that would succeed and spoils one thing, so each refusal has a single
    // cause.
    auto bad = [&](auto change) {
        auto request = rig.begin("a.txt", 3);
        change(request);
        requests.push_back(request);
    };
    bad([](json& r) { r.erase("name"); });
    bad([](json& r) { r["name"] = ".hidden"; });
    bad([](json& r) { r["name"] = "a/b"; });
    bad([](json& r) { r["name"] = ".radevirozez-x.upload"; });
    bad([](json& r) { r.erase("size"); });
    bad([](json& r) { r["size"] = "3"; });
    // This folder exists but is hidden, and the reply is the same as for the missing one below, so
    // it does not tell that the folder is there.
    bad([](json& r) { r["path"] = json::array({".secret"}); });
    bad([](json& r) { r["path"] = json::array({"missing"}); });
    bad([](json& r) { r["root"] = "00000000-0000-4000-8000-000000000000"; });
    for (const auto& request : requests) {
        auto reply = rig.answer(request);
        EXPECT_EQ(reply["error"], "notFound") << request.dump();
    }
    // All requests went to one rig, so this covers them together.
    EXPECT_EQ(rig.names(), Names{".secret"});
}

TEST(FilesUpload, CancelAndTheSessionsEndDeleteTheTemporaryFile) {
    UploadRig rig;
    const int64_t cancelled = rig.open("a.txt", 10);
    rig.piece(cancelled, 0, "abc");
    // A cancel gets no answer, not even a confirmation; its effect shows in the folder and in the
    // refused piece.
    EXPECT_TRUE(rig.request({{"type", "filesRequest"}, {"op", "uploadCancel"}, {"x", cancelled}}).empty());
    EXPECT_EQ(rig.names(), Names{});
    EXPECT_EQ(rig.piece(cancelled, 3, "d")["error"], "noTransfer");

    const int64_t open = rig.open("b.txt", 10);
    rig.piece(open, 0, "abc");
    // Counted before the stop, so that anything sent by the stop or by the late request would
    // show.
    const size_t sent = rig.sent.size();
    rig.service->stop();
    rig.service->handleRequest({{"type", "filesRequest"}, {"op", "uploadEnd"}, {"x", open}}, false);
    rig.settle();
    EXPECT_EQ(rig.names(), Names{});
    EXPECT_EQ(rig.sent.size(), sent);
}

TEST(FilesUpload, AnUploadMovedAwayFromIsNotPlaced) {
    UploadRig rig;
    rig.tree.folder("users/alice/Shared/In");
    auto begin = rig.begin("a.txt", 1);
    begin["path"] = json::array({"In"});
    const int64_t x = rig.answer(begin)["x"];
    rig.piece(x, 0, "a");
    // The temporary file moves along with its folder. The end must refuse, because the path it was
    // begun for is gone, and still delete the file where it now lies.
    fs::rename(rig.shared + "/In", rig.shared + "/Moved");
    auto done = rig.end(x);
    EXPECT_EQ(done["error"], "notFound");
    EXPECT_EQ(done["x"], x);
    EXPECT_TRUE(fs::is_empty(rig.shared + "/Moved"));
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

TEST(FilesFreeName, PastTenThousandTheNameTakesPartOfANewUUID) {
    testing::FileTree tree;
    const std::string folder = tree.folder("box");
    tree.file("box/report 10000.txt");
    tree.file("box/report 10001.txt");
    // Counting on would give "report 10002.txt", which is free. Instead eight characters take the
    // number's place, as the length of "report 12345678.txt" checks.
    const std::string name = freeFileName(folder, "report 10000.txt");
    ASSERT_EQ(name.size(), std::string("report 12345678.txt").size()) << name;
    EXPECT_TRUE(name.starts_with("report ")) << name;
    EXPECT_TRUE(name.ends_with(".txt")) << name;
    EXPECT_NE(name, "report 10002.txt");
    // Nothing named ".profile" exists here and a number is added all the same: the function takes
    // the given name as taken. The leading dot does not begin an extension, so the number goes at
    // the end.
    EXPECT_EQ(freeFileName(folder, ".profile"), ".profile 2");
}

}  // namespace
}  // namespace velkora
