// The receiver's files model against the real file service, in process: what the model sends goes to the
// service, and what the service sends is decoded and handed back to the model.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "FileServiceRig.h"
#include "support/ManualScheduler.h"
#include "receiver/files/RemoteFilesModel.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;
using Access = RemoteFilesModel::Access;

// Couples the model and the service in both directions. Requests, and the messages the model
// decodes, go through dump() and parse(), so a side sees just what survives as JSON text, not the
// other's objects. The callback set on the service fills `sent` itself, since assigning it
// replaces any callback that was there before.
class ClientRig : public FileServiceRig {
public:
    ClientRig() {
        model.send = [this](const nlohmann::ordered_json& message) {
            requests.push_back(json::parse(message.dump()));
            // The offset is recorded before the service gets the request, so an acknowledgement
            // sent from inside handleRequest() would still find its piece here, and the peak on
            // the next line counts this piece.
            if (message["op"] == "uploadData") unacknowledged.push_back(message["o"]);
            mostUnacknowledged = std::max(mostUnacknowledged, unacknowledged.size());
            service->handleRequest(requests.back(), mayOpen);
            return true;
        };
        service->sendMessage = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            // Takes off the oldest offset without comparing it with the one acknowledged: the
            // count is what matters here. The empty() test is needed because erasing begin() of an
            // empty vector is undefined.
            if (message["op"] == "uploadAck" && !unacknowledged.empty()) unacknowledged.erase(unacknowledged.begin());
            // A message that decode() cannot turn into a reply stays in `sent` for the checks but
            // does not reach the model.
            if (auto reply = RemoteFilesReply::decode(json::parse(message.dump()))) model.handleReply(*reply);
        };
    }
    std::vector<std::string> opsSent() const {
        std::vector<std::string> ops;
        for (const auto& request : requests) ops.push_back(request["op"]);
        return ops;
    }
    std::string contents(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Throws on an unknown id, so a wrong id ends the test instead of comparing some other
    // transfer. The tests look items up after settle(), when the state they check has been
    // reached.
    const RemoteTransferItem& item(const std::string& id) const {
        for (const auto& item : model.transfers().items())
            if (item.id == id) return item;
        throw std::runtime_error("no such transfer");
    }

    // Time here moves when a test calls advance(). It must stay declared above `model`, whose
    // initialiser uses it, because members are initialised in the order of their declaration.
    testing::ManualScheduler main;
    RemoteFilesModel model{main, tree.folder("staging")};
    std::vector<json> requests;
    std::vector<int64_t> unacknowledged;  // offsets of the pieces sent and not yet acknowledged
    // The highest length `unacknowledged` has reached, which shows how many pieces the model lets
    // run ahead of the service.
    size_t mostUnacknowledged = 0;
};

TEST(FilesClient, ListsAndSearchesTheSharedFolderOnceTheOwnerAgreed) {
    ClientRig rig;
    rig.tree.file("users/alice/Shared/report.txt", "r");
    rig.tree.file("users/alice/Shared/Old/report 2019.txt", "o");
    rig.model.setOpen(true);
    rig.model.sendRequest("state", json::object(), rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().access, Access::asking);

    // The test sends no list request of its own. The owner's answer pushes a "ready" state, and
    // the model goes on from there to pick the root and load its entries.
    rig.decide(FileServiceRig::sessionGrant());
    EXPECT_EQ(rig.model.state().access, Access::ready);
    ASSERT_EQ(rig.model.state().location.root, FileServiceRig::kShared);
    std::vector<std::string> names;
    for (const auto& entry : rig.model.state().entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Old", "report.txt"}));
    EXPECT_FALSE(rig.model.state().loading);

    rig.model.setQuery("report");
    // The search waits for this delay after the query is set. Moving the manual clock lets it pass
    // without real waiting, and settle() then carries the request and its results.
    rig.main.advance(RemoteFilesModel::kSearchDelay);
    rig.settle();
    EXPECT_FALSE(rig.model.state().searching);
    std::vector<std::string> found;
    for (const auto& entry : rig.model.state().results) found.push_back(entry.id());
    // Sorted because the order of the results is not what is tested. In the expected ids the
    // folder part stands between two slashes, so it is empty for a file at the top: "//report.txt"
    // against "/Old/report 2019.txt". The first sorts ahead because '/' is below 'O'.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{std::string(FileServiceRig::kShared) + "//report.txt",
                                               std::string(FileServiceRig::kShared) + "/Old/report 2019.txt"}));

    rig.service->revokeAccess();
    rig.settle();
    EXPECT_EQ(rig.model.state().access, Access::revoked);
    EXPECT_FALSE(rig.model.state().grant);
}

TEST(FilesClient, OpeningWithoutControlOfTheSenderShowsWhyItFailed) {
    ClientRig rig;
    rig.tree.file("users/alice/Shared/photo.jpg");
    // The grant is the same for both attempts below. What changes between them is `mayOpen`, which
    // the rig hands to the service along with each request.
    rig.grant(FileServiceRig::sessionGrant());
    rig.model.willOpen("photo.jpg");
    rig.model.sendRequest("open", {{"root", FileServiceRig::kShared}, {"path", {"photo.jpg"}}}, rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().notice->kind, RemoteFilesModel::Notice::Kind::needsControl);
    // The flag is read when a request is sent, so it applies from the next "open" on and the
    // refused one has to be sent again.
    rig.mayOpen = true;
    rig.model.sendRequest("open", {{"root", FileServiceRig::kShared}, {"path", {"photo.jpg"}}}, rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().notice, (RemoteFilesModel::Notice{RemoteFilesModel::Notice::Kind::opened, "photo.jpg", 0, {}}));
}

TEST(FilesClient, AFileUploadedAndDownloadedForSavingComesBackIdentical) {
    ClientRig rig;
    // Upload is named here because the default session grant covers just browsing and downloading.
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse, FilesCapability::download, FilesCapability::upload}));
    // One byte more than two reads of 524288 bytes, so the download must end with a read of a
    // single byte. The fixed seed gives the same contents on each run.
    std::string bytes(1'048'577, '\0');
    std::mt19937 generator(7);
    for (char& c : bytes) c = char(generator());
    const std::string local = rig.tree.file("local/big.bin", bytes);

    const std::string up = rig.model.transfers().addUpload(local, FileServiceRig::kShared, {});
    rig.settle();
    EXPECT_EQ(rig.item(up).state, RemoteTransferItem::State::done) << rig.item(up).reason;
    EXPECT_EQ(rig.item(up).resultName, "big.bin");
    EXPECT_EQ(rig.contents(rig.shared + "/big.bin"), bytes);
    // At most 16 pieces may wait for an acknowledgement at once. The next check, more than one,
    // shows that the model does not stop after each piece to wait for its answer.
    EXPECT_LE(rig.mostUnacknowledged, 16u);
    EXPECT_GT(rig.mostUnacknowledged, 1u);

    const std::string down = rig.model.transfers().addDownload(FileServiceRig::kShared, {"big.bin"}, false);
    rig.settle();
    const auto& fetched = rig.item(down);
    EXPECT_EQ(fetched.state, RemoteTransferItem::State::done) << fetched.reason;
    EXPECT_EQ(fetched.transferred, int64_t(bytes.size()));
    EXPECT_TRUE(fetched.localPath.ends_with("/big.bin")) << fetched.localPath;
    EXPECT_EQ(rig.contents(fetched.localPath), bytes);
    std::vector<std::string> reads;
    for (const auto& request : rig.requests)
        if (request["op"] == "read") reads.push_back(std::to_string(request["o"].get<int64_t>()) + "+" + std::to_string(request["n"].get<int64_t>()));
    // Offset and length of each read: 0 and 524288 are two full pieces, and 1048577 - 1048576
    // leaves 1 for the last. The length asked for is cut to what remains of the file.
    EXPECT_EQ(reads, (std::vector<std::string>{"0+524288", "524288+524288", "1048576+1"}));
}

TEST(FilesClient, AnEmptyUploadSendsNoDataAndEndsWithTheDigestOfNothing) {
    ClientRig rig;
    rig.grant(FileServiceRig::sessionGrant({FilesCapability::browse, FilesCapability::upload}));
    const std::string local = rig.tree.file("local/empty.txt", "");
    const std::string up = rig.model.transfers().addUpload(local, FileServiceRig::kShared, {});
    rig.settle();
    EXPECT_EQ(rig.item(up).state, RemoteTransferItem::State::done) << rig.item(up).reason;
    // The whole list is compared, so a stray "uploadData" with no bytes would fail the test, and
    // so would any other request the model made on the way.
    EXPECT_EQ(rig.opsSent(), (std::vector<std::string>{"uploadBegin", "uploadEnd"}));
    EXPECT_EQ(rig.requests.back()["sha"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(std::filesystem::exists(rig.shared + "/empty.txt"));
}

TEST(FilesClient, AFileGoneBeforeItsDownloadFailsOnlyThatTransfer) {
    ClientRig rig;
    rig.grant(FileServiceRig::sessionGrant());
    rig.tree.file("users/alice/Shared/kept.txt", "kept");
    // This file is not created at all, and its download is queued ahead of the good one. The
    // second transfer therefore has to get past a failure to finish.
    const std::string gone = rig.model.transfers().addDownload(FileServiceRig::kShared, {"gone.txt"}, false);
    const std::string kept = rig.model.transfers().addDownload(FileServiceRig::kShared, {"kept.txt"}, false);
    rig.settle();
    EXPECT_EQ(rig.item(gone).state, RemoteTransferItem::State::failed);
    EXPECT_EQ(rig.item(gone).reason, "notFound");
    EXPECT_EQ(rig.item(kept).state, RemoteTransferItem::State::done);
    EXPECT_EQ(rig.contents(rig.item(kept).localPath), "kept");
}

TEST(FilesClient, AnExportGathersTheFilesThatArrivedAndCountsTheOnesThatDidNot) {
    ClientRig rig;
    std::vector<std::string> logs;
    rig.model.log = [&logs](std::string_view line) { logs.emplace_back(line); };
    rig.grant(FileServiceRig::sessionGrant());
    rig.tree.file("users/alice/Shared/kept.txt", "kept");
    rig.tree.file("users/alice/Shared/gone.txt", "gone");
    const std::string batch = rig.model.exportFiles({{FileServiceRig::kShared, {"kept.txt"}}, {FileServiceRig::kShared, {"gone.txt"}}});
    // The file has to exist when the export is asked for and be gone before settle() serves it.
    // Removing it at any other point would test a different path.
    std::filesystem::remove(rig.shared + "/gone.txt");  // deleted before its download is served
    rig.settle();

    // The line carries the first eight characters of the batch id, while the folder checked below
    // carries the whole id. One file arrived and was moved, the other is counted as failed.
    const std::string line = "files export: batch=" + batch.substr(0, 8) + " ready moved=1 urls=1 failed=1";
    EXPECT_EQ(std::count(logs.begin(), logs.end(), line), 1) << ::testing::PrintToString(logs);
    ASSERT_TRUE(rig.model.state().exported);
    const auto& exported = *rig.model.state().exported;
    EXPECT_EQ(exported.directory, rig.tree.path("staging/export-" + batch));
    EXPECT_EQ(exported.urls, std::vector<std::string>{exported.directory + "/kept.txt"});
    EXPECT_EQ(exported.failed, 1);
    EXPECT_EQ(rig.contents(exported.urls[0]), "kept");
    // Nothing but the export folder is left of the downloads.
    std::vector<std::string> staged;
    // Two names are let through: the export folder, and the id of the second transfer, which is
    // the one for gone.txt because the export listed it second. A folder left by the transfer that
    // succeeded would be reported.
    for (const auto& entry : std::filesystem::directory_iterator(rig.tree.path("staging")))
        if (entry.path().filename() != "export-" + batch && entry.path().filename() != rig.model.transfers().items()[1].id)
            staged.push_back(entry.path().filename());
    EXPECT_TRUE(staged.empty()) << ::testing::PrintToString(staged);
}

}  // namespace
}  // namespace velkora
