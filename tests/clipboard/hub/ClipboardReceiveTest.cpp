// Copies made on a device as this computer takes them: which events are taken, how their pieces are
// fetched and checked, what reaches the clipboard, what is passed on, and how a fetch fails.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <fstream>

#include "HubRig.h"
#include "foundation/text/Base64.h"

namespace velkora {
namespace {

using testing::filled;
using namespace std::chrono_literals;
using ReceiveTest = testing::ClipHubRig;
using testing::Json;

// The device's copy: text inline, then optionally a picture served as blob 0.
Json deviceEvent(uint64_t seq, const std::string& text, const std::vector<uint8_t>* png = nullptr,
                 const std::string& origin = "tablet-1") {
    ClipEvent event;
    // The number serves as both sequence and clock, and the seen list names only the event itself.
    // So an event built here never claims to know a copy of another origin, which is what makes
    // two of them concurrent.
    event.header = {{origin, seq}, seq, {{origin, seq}}, "h" + std::to_string(seq)};
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The text carries its own bytes and no blob number, so the hub has nothing to read for it.
    event.items.push_back({{{ClipKind::text, int64_t(bytes.size()), clipDigestText(bytes), bytes, std::nullopt}}});
    // The picture gives only size, digest and blob number 0. Its bytes are absent, so the hub has
    // to send a `read` before it can write the copy.
    if (png) event.items[0].reps.push_back({ClipKind::png, int64_t(png->size()), clipDigestText(*png), std::nullopt, 0});
    // Going through text hands the hub what a parser makes of the message, not the object built
    // here.
    return Json::parse(event.message().dump());
}

// The device answers `read` with the bytes of `blob`, through `mangle` first.
std::vector<Json> answer(const Json& read, const std::vector<uint8_t>& blob) {
    const int64_t off = read["off"], n = read["n"];
    // Only the end is clamped: asking for 262,144 bytes of a 9-byte blob gives 9. The offset
    // itself must not lie past the end of the blob.
    const std::vector<uint8_t> window(blob.begin() + off, blob.begin() + std::min<int64_t>(off + n, blob.size()));
    std::vector<Json> out;
    // Frames stay in sending order: the first carries the offset and the last the digest. The
    // cases that damage an answer rely on this.
    for (const auto& frame : ClipBlobFetch::readReply(read["req"], off, &window, std::nullopt)) out.push_back(Json::parse(frame.dump()));
    return out;
}

TEST_F(ReceiveTest, ADeviceCopyReachesTheClipboardAndTheOtherDevices) {
    join("s1");
    join("s2");
    // Session s1 belongs to tablet-1, so this origin does not match the sender. It goes first,
    // while an empty write list still proves that nothing was taken.
    send("s1", deviceEvent(1, "hello", nullptr, "someone-else"));
    EXPECT_TRUE(pasteboard_.writes.empty()) << "an event made by another origin than the device is ignored";

    send("s1", deviceEvent(1, "hello"));
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    EXPECT_EQ(pasteboard_.writes[0].text, "hello");
    EXPECT_EQ(pasteboard_.writes[0].marker, "tablet-1:1");
    ASSERT_TRUE(hub_->lastTransfer());
    EXPECT_TRUE(hub_->lastTransfer()->toHost);
    EXPECT_FALSE(hub_->lastTransfer()->failure);
    EXPECT_EQ(got("s1", "event").size(), 0u) << "not sent back to where it came from";
    ASSERT_EQ(got("s2", "event").size(), 1u) << "passed on to the other device";
    EXPECT_EQ(got("s2", "event")[0]["o"], "tablet-1");

    // Gives the hub one look at the changed clipboard. Without it the next check would hold merely
    // because no poll had run.
    main_.advance(ClipboardHub::kPollInterval);
    EXPECT_TRUE(got("s1", "event").empty()) << "the hub's own write is not offered as a local copy";
    // Taking a copy with clock 1 leaves the stored clock at 1; receiving does not count as making
    // a copy.
    EXPECT_EQ(defaults_.value("clipboard.sync.lamport"), Json(1));
}

TEST_F(ReceiveTest, PiecesAreFetchedAndChecked) {
    join("s1");
    const std::vector<uint8_t> png = filled(30'000, 'p');
    send("s1", deviceEvent(1, "caption", &png));
    auto reads = got("s1", "read");
    // One read only: the caption came inline, and 30,000 bytes fit in a single window.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]["off"], 0);
    EXPECT_EQ(reads[0]["n"], 30'000);
    ASSERT_EQ(hub_->transfers().size(), 1u);
    for (const auto& frame : answer(reads[0], png)) send("s1", frame);
    // The event makes a single write, so caption and picture land together once the picture has
    // been checked.
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    EXPECT_EQ(pasteboard_.writes[0].png, png);
    EXPECT_TRUE(hub_->transfers().empty());

    // `mangle` edits the good answer in place. `code` is the word expected in the log, `text` the
    // sentence shown to the user.
    struct Case {
        const char* name;
        std::function<void(std::vector<Json>&)> mangle;
        const char* code;
        const char* text;
    };
    // The first two spoil one frame: offset 1 where 0 was asked, or the digest in the last frame.
    // The third swaps the whole answer for one `readEnd`, copying `req` from the old first frame
    // before the list is replaced, so the refusal still belongs to the open read.
    const Case cases[] = {
        {"a chunk at a wrong offset", [](std::vector<Json>& f) { f[0]["off"] = 1; }, "badRange", "Transfer failed"},
        {"a wrong digest", [](std::vector<Json>& f) { f.back()["sha"] = "0000000000000000"; }, "digest", "The data arrived damaged"},
        {"the device's own refusal", [](std::vector<Json>& f) { f = {Json{{"op", "readEnd"}, {"req", f[0]["req"]}, {"error", "changed"}}}; },
         "changed", "The file changed while it was copied"},
    };
    // Number 1 went to the good copy above. Each case takes the next one, so its event is new and
    // later than those before.
    uint64_t seq = 2;
    for (const Case& c : cases) {
        log_.clear();
        const size_t writes = pasteboard_.writes.size();
        send("s1", deviceEvent(seq++, "caption", &png));
        // Reads of earlier cases stay in the list, so the newest one is at the back.
        auto frames = answer(got("s1", "read").back(), png);
        c.mangle(frames);
        for (const auto& frame : frames) send("s1", frame);
        EXPECT_EQ(pasteboard_.writes.size(), writes) << c.name;
        ASSERT_TRUE(hub_->lastTransfer()) << c.name;
        EXPECT_EQ(hub_->lastTransfer()->failure, c.text) << c.name;
        ASSERT_EQ(log_.size(), 1u) << c.name;
        EXPECT_TRUE(log_[0].starts_with("clipboard: transfer ") && log_[0].ends_with(" failed: " + std::string(c.code))) << log_[0];
    }
}

TEST_F(ReceiveTest, ADeviceThatFallsSilentFailsItsFetch) {
    join("s1");
    const std::vector<uint8_t> png = filled(60'000, 'p');
    send("s1", deviceEvent(1, "caption", &png));
    const auto frames = answer(got("s1", "read").back(), png);
    // The read goes out at 0 s and the chunk arrives at 10 s. The silence is counted from the
    // chunk, so 16 s of it end at 26 s: the test looks at 25.9 s and again at 26.1 s.
    main_.advance(10s);
    send("s1", frames[0]);  // one chunk, then nothing
    main_.advance(15'900ms);
    EXPECT_FALSE(hub_->lastTransfer()) << "the check 16 s after the read finds the chunk 6 s old";
    main_.advance(200ms);
    ASSERT_TRUE(hub_->lastTransfer());
    EXPECT_EQ(hub_->lastTransfer()->failure, "The device stopped answering");
    // The caption arrived whole, yet it is not written without its picture.
    EXPECT_TRUE(pasteboard_.writes.empty());
}

TEST_F(ReceiveTest, FilesAreStagedWholeOrNotAtAll) {
    join("s1");
    const std::string body = "file body";
    ClipEvent event;
    event.header = {{"tablet-1", 1}, 1, {{"tablet-1", 1}}, "files"};
    // A folder has size 0 and no blob, so only the note inside it is read. Paths are lists of
    // names, parent first.
    event.files = {{{"Folder"}, 0, true, std::nullopt}, {{"Folder", "note.txt"}, int64_t(body.size()), false, 0}};
    send("s1", Json::parse(event.message().dump()));
    const auto read = got("s1", "read").at(0);
    // Matches by prefix to find the file under its partial or its final name. With no match it
    // returns an empty path, which fails the comparison instead of throwing.
    const auto staged = [&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "staging"))
            if (entry.path().filename().string().starts_with("note.txt")) return entry.path();
        return std::filesystem::path();
    };
    EXPECT_EQ(staged().filename(), "note.txt.part") << "nothing partial carries the final name";
    for (const auto& frame : answer(read, std::vector<uint8_t>(body.begin(), body.end()))) send("s1", frame);
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    // Only the top of the tree is put on the clipboard; the note comes along inside its folder.
    ASSERT_EQ(pasteboard_.writes[0].files.size(), 1u);
    EXPECT_EQ(pasteboard_.writes[0].files[0].filename(), "Folder");
    const auto file = pasteboard_.writes[0].files[0] / "note.txt";
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    char mark[64] = {};
    // `getxattr` returns the length of the value, or -1 if the attribute is missing, so this asks
    // for a mark that is not empty.
    EXPECT_GT(::getxattr(file.c_str(), "user.xdg.publisher", mark, sizeof mark), 0);

    // A failed fetch leaves nothing behind.
    event.header = {{"tablet-1", 2}, 2, {{"tablet-1", 2}}, "files2"};
    send("s1", Json::parse(event.message().dump()));
    send("s1", Json{{"op", "readEnd"}, {"req", got("s1", "read").back()["req"]}, {"error", "gone"}});
    EXPECT_EQ(hub_->lastTransfer()->failure, "No longer available on the device");
    // The check picks out entries by the failed event's number, 2, so whatever the first event
    // staged does not matter here.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "staging"))
        EXPECT_FALSE(entry.path().filename().string().ends_with("-2")) << entry.path();
}

// A device's copy of text and a file, passed on: a device that takes text only reads the text of that
// event, and is refused its file.
TEST_F(ReceiveTest, APassedOnFileIsDeniedToATextOnlyDeviceWhileTheTextOfTheSameEventIsServed) {
    join("s1");
    join("s2", R"(,"types":"text")");
    const std::vector<uint8_t> text(20'000, 'q'), body = {'n', 'o', 't', 'e'};
    ClipEvent event;
    event.header = {{"tablet-1", 1}, 1, {{"tablet-1", 1}}, "both"};
    event.items.push_back({{{ClipKind::text, int64_t(text.size()), clipDigestText(text), std::nullopt, 0}}});
    event.files = {{{"note.txt"}, int64_t(body.size()), false, 1}};
    send("s1", Json::parse(event.message().dump()));
    for (const auto& frame : answer(got("s1", "read").at(0), text)) send("s1", frame);
    // The second read is looked up after the text was answered, so it does not matter whether the
    // hub sends both at once or one after the other.
    for (const auto& frame : answer(got("s1", "read").at(1), body)) send("s1", frame);
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    ASSERT_EQ(pasteboard_.writes[0].files.size(), 1u);

    const auto passed = got("s2", "event");
    ASSERT_EQ(passed.size(), 1u);
    // `contains` has to come first: indexing a const object by a missing key is not allowed.
    EXPECT_FALSE(passed[0].contains("files") && !passed[0]["files"].empty()) << "a text-only device is not told of files";
    // The passed-on copy serves the text as blob 0 (too long to travel inside) and the file as blob 1.
    const Json served = read("s2", readOf(passed[0], 0, 0, 10)).back();
    EXPECT_EQ(served["n"], 10);
    // The digest covers the ten bytes of this window, not the 20,000 of the whole text.
    EXPECT_EQ(served["sha"], clipDigestText(std::vector<uint8_t>(10, 'q')));
    EXPECT_EQ(read("s2", readOf(passed[0], 1, 0, 10)).back()["error"], "denied");
    EXPECT_EQ(read("s2", readOf(passed[0], 2, 0, 10)).back()["error"], "gone") << "no blob 2: the refusal above is the file's";
}

TEST_F(ReceiveTest, LargeFileSetsWaitForTheUser) {
    defaults_.setInteger("clipboard.maxBytes", 1'000'000);
    // The old hub goes before the new one is built, so the two never share the pasteboard and
    // defaults. The new one starts with the limit already stored.
    hub_.reset();
    ClipboardHub::Services services{&defaults_, &pasteboard_, "mac-origin", home_ / "staging", nullptr, {}};
    services.main = &main_;
    services.io = &io_;
    hub_ = std::make_unique<ClipboardHub>(std::move(services));
    join("s1");
    ClipEvent event;
    event.header = {{"tablet-1", 1}, 1, {{"tablet-1", 1}}, "big"};
    event.files = {{{"big.bin"}, 3'000'000, false, 0}};
    send("s1", Json::parse(event.message().dump()));
    EXPECT_TRUE(got("s1", "read").empty());
    ASSERT_TRUE(hub_->waitingFiles());
    EXPECT_EQ(hub_->waitingFiles()->bytes, 3'000'000);
    EXPECT_FALSE(hub_->lastTransfer()->failure) << "waiting is not a failure";
    hub_->fetchWaitingFiles();
    EXPECT_FALSE(hub_->waitingFiles());
    ASSERT_EQ(got("s1", "read").size(), 1u) << "the user lifts the limit";
    // The first read asks for one full window, not the whole file. At this size 3,000,000 bytes
    // take twelve reads, the last of 116,416 bytes.
    EXPECT_EQ(got("s1", "read")[0]["n"], 262'144);

    ClipEvent png;
    png.header = {{"tablet-1", 2}, 2, {{"tablet-1", 2}}, "png"};
    png.items = {{{{ClipKind::png, 3'000'000, "0123456789abcdef", std::nullopt, 0}}}};
    send("s1", Json::parse(png.message().dump()));
    // The limit is lifted by hand for files only: a picture of the same 3,000,000 bytes fails at
    // once instead of waiting.
    EXPECT_EQ(hub_->lastTransfer()->failure, "Too large or not a type this computer syncs");
}

TEST_F(ReceiveTest, AConcurrentCopyCanBeTakenInstead) {
    join("s1");
    join("s2");
    copy({{"text/plain"}, std::string("local")});  // mac-origin:1, lamport 1
    // tablet-2 copies without having seen the local copy, with the same clock: "tablet-2" sorts after
    // "mac-origin" and wins; then tablet-1's concurrent copy loses to it.
    Json fromTwo = deviceEvent(1, "two", nullptr, "tablet-2");
    send("s2", fromTwo);
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    EXPECT_EQ(pasteboard_.writes[0].text, "two");
    Json fromOne = deviceEvent(1, "one");
    send("s1", fromOne);
    // The losing copy is kept, not dropped, and is offered under the device's display name rather
    // than its origin.
    EXPECT_EQ(hub_->alternativeFrom(), "Tablet s1");
    EXPECT_EQ(pasteboard_.writes.size(), 1u);
    hub_->useAlternative();
    ASSERT_EQ(pasteboard_.writes.size(), 2u);
    EXPECT_EQ(pasteboard_.writes[1].text, "one");
    EXPECT_FALSE(pasteboard_.writes[1].marker) << "taken as this computer's own copy, offered again from here";
    EXPECT_FALSE(hub_->alternativeFrom());
}

}  // namespace
}  // namespace velkora
