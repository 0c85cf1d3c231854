#include <gtest/gtest.h>

#include "receiver/invitations/SessionInvitations.h"
#include "shell/SoftwareUpdate.h"
#include "support/SessionHostFakes.h"

namespace velkora::testing {
namespace {

class FakeReceiver final : public InvitationAnswering {
public:
    std::optional<PendingSessionApproval> pendingSessionApproval() const override { return pending; }
    std::optional<std::string> awaitingSenderApprovalName() const override { return awaiting; }
    void answerSessionInvite(const std::string& id, ReceiverApprovalDecision decision) override {
        answers.emplace_back(id, decision);
    }
    void cancelAwaitingSenderApproval() override { ++cancels; }

    std::optional<PendingSessionApproval> pending;
    std::optional<std::string> awaiting;
    std::vector<std::pair<std::string, ReceiverApprovalDecision>> answers;
    int cancels = 0;
};

TEST(InvitationPanelClose, AnswersWhatIsStillOpen) {
    PendingSessionApproval approval{"inv-7", "peer", "Studio", "sender", "extend", 0};
    struct Case {
        const char* name;
        std::optional<PendingSessionApproval> pending;
        std::optional<std::string> awaiting;
        size_t answers;
        int cancels;
    } cases[] = {
        {"pending approval and own request", approval, "Studio Mac", 1, 0},
        {"pending approval", approval, std::nullopt, 1, 0},
        {"own request only", std::nullopt, "Studio Mac", 0, 1},
        {"nothing open", std::nullopt, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto receiver = std::make_shared<FakeReceiver>();
        receiver->pending = c.pending;
        receiver->awaiting = c.awaiting;
        InvitationPanelDelegate delegate(receiver);
        delegate.windowWillClose();
        ASSERT_EQ(receiver->answers.size(), c.answers);
        if (c.answers) {
            EXPECT_EQ(receiver->answers[0].first, "inv-7");
            EXPECT_EQ(receiver->answers[0].second, ReceiverApprovalDecision::rejectForSession);
        }
        EXPECT_EQ(receiver->cancels, c.cancels);
    }
}

TEST(InvitationPanelClose, DoesNotKeepTheReceiverAlive) {
    auto receiver = std::make_shared<FakeReceiver>();
    std::weak_ptr<FakeReceiver> watch = receiver;
    InvitationPanelDelegate delegate(receiver);
    receiver.reset();
    EXPECT_TRUE(watch.expired());
    delegate.windowWillClose();  // nothing to answer, and no crash
}

TEST(CheckForUpdates, ModelMirrorsTheUpdaterForItsLifetime) {
    SwitchableUpdater updater;
    {
        CheckForUpdatesViewModel model(updater);
        int changes = 0;
        model.onChange = [&] { ++changes; };
        EXPECT_FALSE(model.canCheckForUpdates());
        updater.set(true);
        EXPECT_TRUE(model.canCheckForUpdates());
        EXPECT_EQ(changes, 1);
    }
    EXPECT_FALSE(updater.observer);  // the subscription ended with the model
}

TEST(CheckForUpdates, ThisBuildNeverOffersACheck) {
    UnavailableSoftwareUpdater updater;
    CheckForUpdatesViewModel model(updater);
    EXPECT_FALSE(model.canCheckForUpdates());
    EXPECT_FALSE(updater.sessionInProgress());
}

}  // namespace
}  // namespace velkora::testing
