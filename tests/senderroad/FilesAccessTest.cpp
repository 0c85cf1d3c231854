// A paired device browses this computer's files through the program's own sender road: the program's
// factory makes the session's file service and the stored "always" policy answers the owner's question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "LoopbackReceiverPeer.h"
#include "files/FilesConsentOwner.h"
#include "files/FilesDevicePolicy.h"
#include "files/RemoteFileRoots.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Plays one conversation about files between a real sender and a loopback peer. The test stores
// its settings first, then builds the road, connects, and alternates between sending a
// filesRequest and pumping until enough replies have arrived. The peer's replies are read as one
// growing list, so later checks index past the earlier answers: 0 and 1 belong to the state
// request, 2 to the listing.
constexpr char kFilesPeer[] = "receiver-files";
constexpr char kSharedID[] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

class DeviceFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(server.display().empty()); }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                {"id", kFilesPeer}, {"pv", 23},         {"device", "Test tablet"}};
    }
    // The "files" messages the device received, in order.
    std::vector<nlohmann::json> files(const LoopbackReceiverPeer& peer) const {
        std::vector<nlohmann::json> out;
        // The default of "" lets a control message without a type be skipped instead of throwing.
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "files") out.push_back(message);
        return out;
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    // Declared after the server and the identity because its constructor reads server.display()
    // and its key lookup reads receiverIdentity. Members are destroyed in reverse order, so both
    // outlive the road.
    ProgramSender road{server.display(), kFilesPeer, [this] { return keyOf(receiverIdentity); },
                       [](SenderSessionFactory::Dependencies& parts) {
                           parts.filesConsent = std::make_shared<StoredPolicyFilesConsent>(*parts.defaults);
                       }};
};

TEST_F(DeviceFiles, AnAlwaysPolicyLetsThePairedDeviceListTheSharedFolder) {
    const auto shared = home.folders().home / "Projects";
    std::filesystem::create_directories(shared / "Drafts");
    // Exactly four bytes, the size the listing is checked for at the end. The temporary stream
    // closes with the statement, so the content is written before the peer asks.
    std::ofstream(shared / "plan.txt") << "plan";
    road.defaults.setBool("remoteFilesEnabled", true);
    saveRemoteFileRoots(road.defaults, {{kSharedID, shared.string()}});
    FilesDevicePolicy::store(road.defaults, kFilesPeer,
                             {FilesAccess::always, FilesScope::selectedFolders,
                              {FilesCapability::browse, FilesCapability::download}, false});
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    // One request brings two messages: "asking" echoes req 1, and the "ready" that follows carries
    // the grant and no req.
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 2; }, 10s));
    auto replies = files(peer);
    // The JSON library writes object keys in sorted order, so the whole text can be compared.
    EXPECT_EQ(replies[0].dump(), R"({"op":"state","req":1,"state":"asking","type":"files"})");
    EXPECT_EQ(replies[1].dump(),
              R"({"grant":{"caps":["browse","download"],"duration":"always","hidden":false,"scope":"selectedFolders"},)"
              R"("op":"state","roots":[{"id":")" + std::string(kSharedID) +
                  R"(","name":"Projects"}],"state":"ready","type":"files"})");

    // The empty path array asks for the root itself, hence the two direct children of Projects
    // below.
    peer.sendControl({{"type", "filesRequest"}, {"op", "list"}, {"req", 2}, {"root", kSharedID}, {"path", nlohmann::json::array()}});
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 3; }, 10s));
    const auto list = files(peer)[2];
    EXPECT_EQ(list["ok"], true);
    EXPECT_EQ(list["req"], 2);
    ASSERT_EQ(list["entries"].size(), 2u);
    EXPECT_EQ(list["entries"][0]["name"], "Drafts");
    EXPECT_EQ(list["entries"][1]["name"], "plan.txt");
    EXPECT_EQ(list["entries"][1]["size"], 4);
}

}  // namespace
}  // namespace velkora::testing
