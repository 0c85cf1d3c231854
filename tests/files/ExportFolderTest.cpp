// The receiver's export folder over a transfer queue that downloads from the real file service, in
// process: a batch's downloads are gathered into one folder once all have settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "FileServiceRig.h"
#include "support/ManualScheduler.h"
#include "receiver/files/RemoteExportFolder.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Joins both ends in one process: a request from the queue goes straight into the service, and
// what the service sends comes back decoded into the queue. The service's messages no longer reach
// `sent`, so a test here reads results from `finished`, `loose` and `exportLogs` rather than from
// the base's `request` or `answer`.
class ExportRig : public FileServiceRig, public RemoteExportFolder::Link {
public:
    ExportRig() {
        transfers.nextRequestID = [this] { return ++lastID; };
        transfers.send = [this](const std::string& op, nlohmann::ordered_json payload, int64_t req) {
            // The queue hands over ordered_json while the service takes plain json, so the payload
            // is converted through its text. The operation and request number arrive beside the
            // payload and are put into the message here.
            json message = json::parse(payload.dump());
            message["type"] = "filesRequest";
            message["op"] = op;
            message["req"] = req;
            service->handleRequest(message, mayOpen);
            return true;
        };
        transfers.onSettled = [this](const RemoteTransferItem& item) {
            if (item.kind != RemoteTransferItem::Kind::save) return;
            // A save that belongs to a batch yields no value here, as its outcome comes through
            // exportFinished once the batch is done. One outside any batch yields its own result
            // at once.
            if (auto exported = folder.settled(item)) loose.push_back(*exported);
        };
        // Takes the place of the handler set by the base constructor. A message that does not
        // decode as a files reply is dropped.
        service->sendMessage = [this](const nlohmann::ordered_json& message) {
            if (auto reply = RemoteFilesReply::decode(json::parse(message.dump()))) transfers.handle(*reply);
        };
        // Granted once the wiring stands, so browsing and downloading are allowed before a test
        // starts its first transfer.
        grant(FileServiceRig::sessionGrant());
    }
    void exportFinished(std::optional<RemoteExportedFiles> exported) override { finished.push_back(std::move(exported)); }
    void exportLog(std::string_view line) override { exportLogs.emplace_back(line); }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    testing::ManualScheduler main;
    // Members are built in this order: `transfers` and `folder` both take `staging`, and `folder`
    // takes `transfers`, so each must stay below what it uses. `tree` belongs to the base and
    // exists already.
    std::string staging = tree.folder("staging");
    RemoteTransferQueue transfers{main, staging};
    RemoteExportFolder folder{transfers, staging, *this};
    int64_t lastID = 0;
    // One entry for each finished batch; an entry without a value means that nothing could be
    // copied.
    std::vector<std::optional<RemoteExportedFiles>> finished;
    std::vector<RemoteExportedFiles> loose;
    std::vector<std::string> exportLogs;
};

TEST(ExportFolder, ABatchIsGatheredUnderFreeNamesOnceEveryDownloadSettled) {
    using Files = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* what;
        Files files;
        std::vector<std::string> names;     // of the items handed on; none: nothing could be copied
        std::multiset<std::string> copied;  // their contents
        int failed;
    };
    const std::string root = FileServiceRig::kShared;
    const Case cases[] = {
        {"one name from two folders takes the next free one", {{root, {"a", "note.txt"}}, {root, {"b", "note.txt"}}},
         {"note 2.txt", "note.txt"}, {"A", "B"}, 0},
        {"a file that never arrives is counted", {{root, {"a", "note.txt"}}, {root, {"missing.txt"}}}, {"note.txt"}, {"A"}, 1},
        {"nothing arrived", {{root, {"missing.txt"}}}, {}, {}, 1},
        {"nothing asked for", {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case gives an empty staging folder and empty records, so the count of
        // finished batches below is this case's alone.
        ExportRig rig;
        rig.tree.file("users/alice/Shared/a/note.txt", "A");
        rig.tree.file("users/alice/Shared/b/note.txt", "B");
        const std::string batch = rig.folder.start(c.files, true);
        // Drains the service's queues until a whole pass runs no job, which covers follow-up
        // requests the queue makes when a reply arrives.
        rig.settle();

        // Exactly one report is due even when no file was asked for. The assertion also guards the
        // access to the first entry below.
        ASSERT_EQ(rig.finished.size(), 1u);
        EXPECT_TRUE(rig.loose.empty());
        const fs::path made = fs::path(rig.staging) / ("export-" + batch);
        const auto& exported = rig.finished[0];
        if (c.names.empty()) {
            EXPECT_FALSE(exported);
            EXPECT_FALSE(fs::exists(made)) << "an empty export folder is removed";
            continue;
        }
        ASSERT_TRUE(exported);
        EXPECT_TRUE(exported->share);
        EXPECT_EQ(exported->directory, made.string());
        EXPECT_EQ(exported->failed, c.failed);
        std::vector<std::string> names;
        std::multiset<std::string> copied;
        for (const auto& url : exported->urls) {
            // Copies lie directly in the export folder: "a/note.txt" arrives as "note.txt",
            // without its folder "a", which is why two sources can clash.
            EXPECT_EQ(fs::path(url).parent_path(), made);
            names.push_back(fs::path(url).filename().string());
            copied.insert(ExportRig::contents(url));
        }
        // The order of the urls is left open, so names are sorted before comparing. "note 2.txt"
        // comes before "note.txt" because a space sorts below a dot. Contents are compared apart
        // from names, so either source may get the plain name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(copied, c.copied);
    }
}

TEST(ExportFolder, ASavedDownloadOutsideAnyBatchIsHandedOnByItself) {
    ExportRig rig;
    rig.tree.file("users/alice/Shared/a/note.txt", "A");
    const std::string id = rig.transfers.addDownload(FileServiceRig::kShared, {"a", "note.txt"}, false);
    rig.settle();

    EXPECT_TRUE(rig.finished.empty());
    ASSERT_EQ(rig.loose.size(), 1u);
    const auto& exported = rig.loose[0];
    ASSERT_EQ(exported.urls.size(), 1u);
    EXPECT_EQ(ExportRig::contents(exported.urls[0]), "A");
    EXPECT_EQ(exported.directory, (fs::path(rig.staging) / id).string()) << "left in its own staging folder";
    EXPECT_EQ(fs::path(exported.urls[0]).parent_path(), exported.directory);
    EXPECT_FALSE(exported.share);
    EXPECT_EQ(exported.failed, 0);
    // The settled item is still listed by the queue, and it has a batch id although the export
    // folder started no such batch, hence "inBatch=false" in the one log line expected. The log
    // shows just the first eight characters of the id.
    const std::string batch = rig.transfers.items().at(0).batch;
    EXPECT_EQ(rig.exportLogs,
              std::vector<std::string>{"files export: copy settled state=done batch=" + batch.substr(0, 8) + " inBatch=false"});
}

}  // namespace
}  // namespace velkora
