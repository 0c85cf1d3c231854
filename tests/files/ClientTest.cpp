// The receiver's files model against the real file service, in process: what the model sends goes to the
// service, and what the service sends is decoded and handed back to the model.
#include <gtest/gtest.h>

#include "FileServiceRig.h"
#include "support/ManualScheduler.h"
#include "workspace/client/RemoteFilesModel.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using json = nlohmann::json;
using Access = RemoteFilesModel::Access;

class ClientRig : public FileServiceRig {
public:
    ClientRig() {
        model.send = [this](const nlohmann::ordered_json& message) {
            service->handleRequest(json::parse(message.dump()), mayOpen);
            return true;
        };
        service->sendMessage = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            if (auto reply = RemoteFilesReply::decode(json::parse(message.dump()))) model.handleReply(*reply);
        };
    }
    testing::ManualScheduler main;
    RemoteFilesModel model{main};
};

TEST(FilesClient, ListsAndSearchesTheSharedFolderOnceTheOwnerAgreed) {
    ClientRig rig;
    rig.tree.file("users/alice/Shared/report.txt", "r");
    rig.tree.file("users/alice/Shared/Old/report 2019.txt", "o");
    rig.model.setOpen(true);
    rig.model.sendRequest("state", json::object(), rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().access, Access::asking);

    rig.decide(FileServiceRig::sessionGrant());
    EXPECT_EQ(rig.model.state().access, Access::ready);
    ASSERT_EQ(rig.model.state().location.root, FileServiceRig::kShared);
    std::vector<std::string> names;
    for (const auto& entry : rig.model.state().entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Old", "report.txt"}));
    EXPECT_FALSE(rig.model.state().loading);

    rig.model.setQuery("report");
    rig.main.advance(RemoteFilesModel::kSearchDelay);
    rig.settle();
    EXPECT_FALSE(rig.model.state().searching);
    std::vector<std::string> found;
    for (const auto& entry : rig.model.state().results) found.push_back(entry.id());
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
    rig.grant(FileServiceRig::sessionGrant());
    rig.model.willOpen("photo.jpg");
    rig.model.sendRequest("open", {{"root", FileServiceRig::kShared}, {"path", {"photo.jpg"}}}, rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().notice->kind, RemoteFilesModel::Notice::Kind::needsControl);
    rig.mayOpen = true;
    rig.model.sendRequest("open", {{"root", FileServiceRig::kShared}, {"path", {"photo.jpg"}}}, rig.model.issueRequestID());
    rig.settle();
    EXPECT_EQ(rig.model.state().notice, (RemoteFilesModel::Notice{RemoteFilesModel::Notice::Kind::opened, "photo.jpg", 0, {}}));
}

}  // namespace
}  // namespace velkora
