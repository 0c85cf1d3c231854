// A paired device asks for this computer's files through the program's own sender road, and the owner's
// files prompt answers: the question names the session's device, the owner's answer reaches the device
// on the connection it asked on, and a session that ends takes its waiting question with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "FilesReplies.h"
#include "LoopbackReceiverPeer.h"
#include "app/OwnerFilesConsent.h"
#include "files/RemoteFileRoots.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
// Named apart: the road tests are built as one unit.
namespace files_consent_road_test {

using namespace std::chrono_literals;

constexpr char kPeer[] = "receiver-asks-files";
constexpr char kRootID[] = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

class OwnerAnswersFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        consent = std::make_shared<OwnerFilesConsent>(road.defaults);
        consent->showPanel = [this](FilesConsentPrompt& prompt) {
            shownPrompt = &prompt;
            shown.push_back(prompt.shown());
        };
        consent->inputControlActive = [] { return false; };
        road.moreServices = [this](SenderController::Services& services) {
            services.filesConsent = consent;
            services.sessionsChanged = [this](const std::set<std::string>& ids) { consent->keepSessions(ids); };
            services.withdrawFilesRequests = [this](const std::string& id) { consent->withdrawSession(id); };
        };
        const auto shared = home.folders().home / "Shared";
        std::filesystem::create_directories(shared);
        road.defaults.setBool("remoteFilesEnabled", true);
        saveRemoteFileRoots(road.defaults, {{kRootID, shared.string()}});
        road.build();
    }
    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                {"id", kPeer},     {"pv", 23},          {"device", "Test tablet"}};
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    std::shared_ptr<OwnerFilesConsent> consent;  // made once the road's defaults exist; outlives the road
    ProgramSender road{server.display(), kPeer, [this] { return keyOf(receiverIdentity); }};
    // A session with `peer` whose device asked for the files: it read "asking" and the owner is asked.
    std::shared_ptr<DeviceSession> askedForFiles(LoopbackReceiverPeer& peer, size_t& seen) {
        auto session = road.connect(peer.port());
        if (!session || !road.pump([&] { return session->invitationAdmitted; })) return nullptr;
        peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
        auto asking = awaitFilesReply(road, peer, seen, "state");
        EXPECT_TRUE(asking && (*asking)["state"] == "asking");
        if (!road.pump([&] { return !shown.empty() && shown.back(); }, 10s)) return nullptr;
        return session;
    }

    FilesConsentPrompt* shownPrompt = nullptr;
    std::vector<std::optional<FilesConsentPrompt::Shown>> shown;  // at every change of the panel
};

TEST_F(OwnerAnswersFiles, TheOwnersAnswerReachesTheDeviceAndAnEndedSessionTakesItsQuestion) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    size_t seen = 0;
    auto session = askedForFiles(peer, seen);
    ASSERT_TRUE(session) << "the owner is asked";
    EXPECT_EQ(shown.back()->name, session->name);
    EXPECT_FALSE(shown.back()->capabilities);
    EXPECT_TRUE(shown.back()->alwaysAllowed) << "a paired device with no device in control";

    shownPrompt->decide(shown.back()->id, FilesConsentDecision::session);
    auto ready = awaitFilesReply(road, peer, seen, "state");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["state"], "ready");
    EXPECT_EQ((*ready)["grant"]["duration"], "session");
    EXPECT_EQ(FilesDevicePolicy::stored(road.defaults, kPeer), std::nullopt) << "a session answer stores nothing";

    peer.sendControl({{"type", "filesRequest"}, {"op", "requestAccess"}, {"req", 2}, {"caps", {"upload", "fly"}}});
    ASSERT_TRUE(road.pump([&] { return shown.back() && shown.back()->capabilities; }, 10s));
    EXPECT_EQ(shown.back()->capabilities, FilesCapabilities{FilesCapability::upload}) << "unknown names are left out";

    const size_t before = shown.size();
    road.controller->endSessionExplicitly(session);
    ASSERT_TRUE(road.pump([&] { return shown.size() > before; }, 10s)) << "the ended session's question leaves";
    EXPECT_FALSE(shown.back());
}

TEST_F(OwnerAnswersFiles, ALostConnectionTakesTheQuestionAskedOnIt) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted; })) << session->status;
    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    ASSERT_TRUE(road.pump([&] { return !shown.empty() && shown.back(); }, 10s));

    const size_t before = shown.size();
    peer.resetConnection();
    // The session dials again at once and asks again on the new connection, so the panel may already
    // show the question again: it left in between.
    ASSERT_TRUE(road.pump([&] { return std::any_of(shown.begin() + before, shown.end(), [](const auto& s) { return !s; }); }, 10s))
        << "the question asked on the lost connection leaves";
    EXPECT_EQ(road.controller->session(road.key()), session) << "while the session itself stays";
}

// How many invitations the device was sent: one on each connection, which it accepts at once.
size_t invites(const LoopbackReceiverPeer& peer) {
    const auto messages = peer.controlMessages();
    return std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.value("type", "") == "sessionInvite"; });
}

// A question the owner had not answered when the session dialled again is asked again on the new
// connection, and the owner's answer there reaches the device, which no longer reads "asking".
TEST_F(OwnerAnswersFiles, AQuestionPendingAcrossARedialIsAskedAgainAndItsAnswerReachesTheDevice) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    size_t seen = 0;
    auto session = askedForFiles(peer, seen);
    ASSERT_TRUE(session);

    const size_t before = shown.size();
    peer.resetConnection();
    ASSERT_TRUE(road.pump([&] {
        const bool left = std::any_of(shown.begin() + before, shown.end(), [](const auto& s) { return !s; });
        return left && shown.back() && invites(peer) == 2;
    }, 20s)) << "the question is asked again once the session is back";
    EXPECT_EQ(shown.back()->name, session->name);
    EXPECT_FALSE(shown.back()->capabilities);

    shownPrompt->decide(shown.back()->id, FilesConsentDecision::session);
    // Whatever the device reads from here on says the owner's answer.
    seen = peer.controlMessages().size();
    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 2}});
    auto ready = awaitFilesReply(road, peer, seen, "state");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["state"], "ready") << ready->dump();
    EXPECT_EQ((*ready)["grant"]["duration"], "session");
}

}  // namespace files_consent_road_test
}  // namespace velkora::testing
