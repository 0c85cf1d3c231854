/*
 * Drives RemoteTransferQueue through whole downloads and uploads with no peer and no real clock.
 * QueueRig captures each request the queue sends, and the test answers with hand-written JSON that
 * is decoded and passed to the queue's handle(). Checks then look at the item states, the recorded
 * requests, the log lines and the files in the staging folder. Replies are tied to transfers by
 * request number ("req") or by handle ("x"), so a test usually reads the number back from the last
 * recorded request. Time has two sources here, the scheduler and the rig's own seconds, and a
 * timeout test must move both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"
#include "receiver/files/RemoteTransferQueue.h"

namespace velkora {
namespace {

using json = nlohmann::json;
using State = RemoteTransferItem::State;
namespace fs = std::filesystem;

// A queue whose requests are recorded and whose replies the test writes.
class QueueRig {
public:
    // The four hooks must be set before a test adds a transfer, because adding one can send a
    // request at once.
    QueueRig() {
        queue.send = [this](const std::string& op, nlohmann::ordered_json payload, int64_t req) {
            payload["op"] = op;
            payload["req"] = req;
            // Dumping and parsing turns the ordered JSON into the plain kind, whose objects
            // compare without regard to key order. Tests can therefore compare a whole request
            // with a literal.
            sent.push_back(json::parse(payload.dump()));
            return true;
        };
        // The counter is raised before it is returned, so the first request of each rig carries
        // number 1. Tests that write "req" as a literal 1 depend on this.
        queue.nextRequestID = [this] { return ++lastID; };
        queue.now = [this] { return seconds; };
        queue.log = [this](std::string_view line) { logs.emplace_back(line); };
    }
    // Only for replies the queue must claim, even when the reply makes the transfer fail. A
    // message that should be refused has to be decoded and given to handle() directly, as a false
    // result counts as a failure here.
    void reply(const json& message) {
        auto decoded = RemoteFilesReply::decode(message);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(queue.handle(*decoded)) << message.dump();
    }
    const RemoteTransferItem& only() const { return queue.items().at(0); }
    // A download of `size` bytes, its "download" reply given (handle 5).
    void downloading(int64_t size) {
        queue.addDownload("R", {"doc.txt"}, false);
        // The answer takes its number from the newest request, so this works only if the download
        // was started at once and nothing was sent after it.
        reply({{"op", "download"}, {"req", sent.back()["req"]}, {"ok", true}, {"x", 5}, {"size", size}, {"name", "doc.txt"}});
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> names;
        for (const auto& request : sent) names.push_back(request["op"]);
        return names;
    }

    testing::ManualScheduler main;
    testing::TempHome home;
    // Built from home and then passed to the queue's constructor. Members are initialised in the
    // order they are declared, so home, staging and queue have to stay in this order.
    std::string staging = (home.folders().runtimeBase / "RemoteFinder").string();
    RemoteTransferQueue queue{main, staging};
    std::vector<json> sent;
    std::vector<std::string> logs;
    int64_t lastID = 0;
    double seconds = 100;
};

std::string piece(std::string_view text) {
    return base64Encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
std::string digestOf(std::string_view text) {
    return shortDigest({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Each case starts with a 5-byte download whose range has already been asked for, then feeds
// replies that must end it. The message that breaks the rule is still claimed by the queue, since
// it does belong to the transfer.
TEST(RemoteTransferQueue, ADownloadFailsOnDataThatDoesNotContinueItsRangeOrOnAWrongDigest) {
    struct Case {
        const char* what;
        std::vector<json> replies;
        const char* reason;
    };
    const std::string upper = [] {
        std::string d = digestOf("hello");
        // The cast matters because toupper has undefined behaviour for a negative char.
        for (char& c : d) c = char(std::toupper(static_cast<unsigned char>(c)));
        return d;
    }();
    // The expected range is bytes 0 to 5. "llo" at offset 2 leaves a gap, "hello!" has 6 bytes,
    // and "hel" closes the range at 3 of 5, which fails as badData although its digest is right.
    // The last data cases deliver all 5 bytes, so only the digest can fail them: it is compared
    // with regard to case, and a missing one counts as wrong.
    const Case cases[] = {
        {"a piece out of order", {{{"op", "data"}, {"x", 5}, {"o", 2}, {"d", piece("llo")}}}, "badData"},
        {"a piece past the range", {{{"op", "data"}, {"x", 5}, {"o", 0}, {"d", piece("hello!")}}}, "badData"},
        {"a range ending early", {{{"op", "data"}, {"x", 5}, {"o", 0}, {"d", piece("hel")}},
                                  {{"op", "read"}, {"x", 5}, {"ok", true}, {"o", 0}, {"n", 3}, {"sha", digestOf("hel")}}}, "badData"},
        {"a digest in upper case", {{{"op", "data"}, {"x", 5}, {"o", 0}, {"d", piece("hello")}},
                                    {{"op", "read"}, {"x", 5}, {"ok", true}, {"o", 0}, {"n", 5}, {"sha", upper}}}, "digest"},
        {"no digest", {{{"op", "data"}, {"x", 5}, {"o", 0}, {"d", piece("hello")}},
                       {{"op", "read"}, {"x", 5}, {"ok", true}, {"o", 0}, {"n", 5}}}, "digest"},
        {"the sender's error", {{{"op", "read"}, {"x", 5}, {"ok", false}, {"error", "changed"}}}, "changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueueRig rig;
        rig.downloading(5);
        for (const auto& reply : c.replies) rig.reply(reply);
        EXPECT_EQ(rig.only().state, State::failed);
        EXPECT_EQ(rig.only().reason, c.reason);
        // The download had been given handle 5, so a failure has to release it with a final
        // "close" request.
        EXPECT_EQ(rig.ops().back(), "close");
        EXPECT_EQ(rig.logs, std::vector<std::string>{std::string("files: transfer down failed: ") + c.reason});
        EXPECT_FALSE(fs::exists(rig.staging + "/" + rig.only().id + "/doc.txt"));
    }
}

// Data alone fills only a ".part" file, even once all 5 bytes are there. The rename waits for the
// "read" reply that confirms length and digest, so a file under its real name is complete.
TEST(RemoteTransferQueue, OnlyAVerifiedDownloadTakesItsName) {
    QueueRig rig;
    rig.downloading(5);
    const std::string folder = rig.staging + "/" + rig.only().id;
    rig.reply({{"op", "data"}, {"x", 5}, {"o", 0}, {"d", piece("hello")}});
    EXPECT_TRUE(fs::exists(folder + "/doc.txt.part"));
    EXPECT_FALSE(fs::exists(folder + "/doc.txt"));
    rig.reply({{"op", "read"}, {"x", 5}, {"ok", true}, {"o", 0}, {"n", 5}, {"sha", digestOf("hello")}});
    EXPECT_EQ(rig.only().state, State::done);
    EXPECT_EQ(rig.only().localPath, folder + "/doc.txt");
    EXPECT_FALSE(fs::exists(folder + "/doc.txt.part"));
    // The mask leaves out the set-id and sticky bits. What remains must be exactly read, write and
    // search for the owner, with nothing for group or others.
    EXPECT_EQ((fs::status(rig.staging).permissions() & fs::perms::all), fs::perms::owner_all);
}

// Two downloads run at once and the third waits, which is why three additions produce two
// requests.
TEST(RemoteTransferQueue, ATransferWithoutProgressForTwentySecondsFailsAndTheNextOneStarts) {
    QueueRig rig;
    rig.queue.addDownload("R", {"a"}, false);
    rig.queue.addDownload("R", {"b"}, false);
    rig.queue.addDownload("R", {"c"}, false);
    EXPECT_EQ(rig.ops(), (std::vector<std::string>{"download", "download"}));
    // Exactly 20 s without progress is still allowed; the limit must be passed. The second step
    // brings the rig's clock to 21.5 s, and the scheduler moves along so that the queue's check
    // gets to run.
    rig.seconds += 20;
    rig.main.advance(std::chrono::seconds(20));
    EXPECT_EQ(rig.queue.items()[0].state, State::running);
    rig.seconds += 1.5;
    rig.main.advance(std::chrono::seconds(2));
    EXPECT_EQ(rig.queue.items()[0].reason, "timeout");
    EXPECT_EQ(rig.queue.items()[1].reason, "timeout");
    EXPECT_EQ(rig.queue.items()[2].state, State::running);
    // The third request is the waiting download taking a freed place. The two that timed out were
    // never given a handle, and no "close" is sent for them.
    EXPECT_EQ(rig.ops().size(), 3u);
}

TEST(RemoteTransferQueue, AnUploadMeetingATakenNameWaitsAndTheEndOfTheSessionFailsWhatIsNotAtRest) {
    QueueRig rig;
    const std::string local = (rig.home.folders().home / "notes.txt").string();
    // The temporary stream is closed at the end of this statement, so the 5 bytes are on disk
    // before addUpload looks at the file.
    std::ofstream(local) << "notes";
    rig.queue.addUpload(local, "R", {"Inbox"});
    EXPECT_EQ(rig.sent.back(), json({{"root", "R"}, {"path", {"Inbox"}}, {"name", "notes.txt"}, {"size", 5},
                                     {"conflict", "ask"}, {"op", "uploadBegin"}, {"req", 1}}));
    rig.reply({{"op", "uploadBegin"}, {"req", 1}, {"ok", false}, {"error", "exists"}, {"suggest", "notes 2.txt"}});
    EXPECT_EQ(rig.only().state, State::conflict);
    // While an upload is in conflict, its reason field carries the free name the other side
    // suggested instead of an error.
    EXPECT_EQ(rig.only().reason, "notes 2.txt");
    rig.queue.addDownload("R", {"view.jpg"}, true);
    // Both kinds of unfinished item are covered: the upload waiting in conflict and the download
    // still without an answer.
    rig.queue.failAll("disconnected");
    EXPECT_EQ(rig.queue.items()[0].reason, "disconnected");
    EXPECT_EQ(rig.queue.items()[1].reason, "disconnected");
    // Removes the download that was added with true as its last argument and leaves the upload in
    // the list.
    rig.queue.discardViewDownloads();
    ASSERT_EQ(rig.queue.items().size(), 1u);
    EXPECT_EQ(rig.only().kind, RemoteTransferItem::Kind::upload);
    const auto ops = rig.ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "uploadCancel"), 0);
}

TEST(RemoteTransferQueue, RepliesOfNoTransferAreLeftToTheModel) {
    QueueRig rig;
    for (const json& message : {json{{"op", "list"}, {"req", 1}}, json{{"op", "download"}, {"req", 9}},
                                json{{"op", "data"}, {"x", 3}}, json{{"op", "uploadAck"}}}) {
        auto decoded = RemoteFilesReply::decode(message);
        EXPECT_FALSE(rig.queue.handle(*decoded)) << message.dump();
    }
}

TEST(RemoteTransferQueue, AReplyNamingAnotherTransfersRequestOrOfTheWrongKindChangesNoTransfer) {
    // A download (handle 5, its range asked for) and an upload begun as handle 7 (its piece sent, no end
    // asked for yet) run side by side.
    QueueRig rig;
    rig.downloading(5);
    const json downloadReq = rig.sent.front()["req"];
    const std::string local = (rig.home.folders().home / "notes.txt").string();
    std::ofstream(local) << "notes";
    rig.queue.addUpload(local, "R", {});
    const json uploadReq = rig.sent.back()["req"];
    rig.reply({{"op", "uploadBegin"}, {"req", uploadReq}, {"ok", true}, {"x", 7}, {"name", "notes.txt"}});
    ASSERT_EQ(rig.ops(), (std::vector<std::string>{"download", "read", "uploadBegin", "uploadData"}));
    // Copies taken before the stray replies, so each one can be shown to change no item and send
    // no request.
    const auto items = rig.queue.items();
    const auto sent = rig.sent;
    const json cases[] = {
        {{"op", "uploadEnd"}, {"req", downloadReq}, {"ok", true}, {"name", "notes 2.txt"}},
        {{"op", "uploadEnd"}, {"req", uploadReq}, {"ok", true}},  // its end was never asked for
        {{"op", "download"}, {"req", uploadReq}, {"ok", true}, {"x", 9}, {"size", 3}},
        {{"op", "download"}, {"req", downloadReq}, {"ok", true}, {"x", 5}, {"size", 3}},  // answered already
        {{"op", "uploadBegin"}, {"req", downloadReq}, {"ok", true}, {"x", 9}},
        {{"op", "uploadBegin"}, {"req", uploadReq}, {"ok", false}, {"error", "exists"}},  // answered already
        {{"op", "uploadAck"}, {"x", 5}, {"ok", true}, {"o", 5}},
        {{"op", "data"}, {"x", 7}, {"o", 0}, {"d", piece("notes")}},
        {{"op", "read"}, {"x", 7}, {"ok", true}, {"o", 0}, {"n", 5}, {"sha", digestOf("notes")}},
    };
    for (const json& message : cases) {
        auto decoded = RemoteFilesReply::decode(message);
        ASSERT_TRUE(decoded) << message.dump();
        EXPECT_FALSE(rig.queue.handle(*decoded)) << message.dump();
        EXPECT_EQ(rig.queue.items(), items) << message.dump();
        EXPECT_EQ(rig.sent, sent) << message.dump();
    }
    EXPECT_FALSE(fs::exists(rig.staging + "/" + items[0].id + "/doc.txt"));
    // One paced line for the lot, and the count of the rest with the next one.
    EXPECT_EQ(rig.logs.size(), 8u);
    EXPECT_EQ(rig.logs.front(), "files: a \"uploadEnd\" reply matches no transfer; ignored");
    rig.seconds += 10;
    // The acknowledged offset 5 equals the file's size, and this is what makes the queue ask for
    // the end of the upload.
    rig.reply({{"op", "uploadAck"}, {"x", 7}, {"ok", true}, {"o", 5}});
    EXPECT_EQ(rig.sent.back()["op"], "uploadEnd");
    // An "uploadEnd" is now awaited, but under the upload's number. The same reply under the
    // download's number must still be refused.
    auto late = RemoteFilesReply::decode(json{{"op", "uploadEnd"}, {"req", downloadReq}, {"ok", true}});
    EXPECT_FALSE(rig.queue.handle(*late));
    EXPECT_EQ(rig.logs.back(), "files: a \"uploadEnd\" reply matches no transfer; ignored (1 more since the last report)");
    // The upload's own end, answered to its own request, still ends it.
    rig.reply({{"op", "uploadEnd"}, {"req", rig.sent.back()["req"]}, {"ok", true}, {"name", "notes.txt"}});
    EXPECT_EQ(rig.queue.items()[1].state, State::done);
    EXPECT_EQ(rig.queue.items()[0].state, State::running);
}

}  // namespace
}  // namespace velkora
