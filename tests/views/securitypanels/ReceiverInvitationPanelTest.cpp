// The receiver's "Display Request" panel over the receiver's published invitation state: what it says,
// when its admitting answers work, and every way it answers, cancels or hides.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "pairing/protocol/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/PanelContents.h"
#include "support/QtTestApplication.h"
#include "views/panels/ReceiverSessionInvitationPanel.h"

namespace velkora {
// Named apart: the security panel tests are built as one unit.
namespace receiver_invitation_panel_test {

// A receiver whose state the tests set by hand and whose calls they read back. Answering only
// records: pending stays set until a test changes it, which plays the time in which the real
// receiver has not yet applied an answer.
class FakeReceiver final : public InvitationAnswering {
public:
    std::optional<PendingSessionApproval> pendingSessionApproval() const override { return pending; }
    std::optional<std::string> awaitingSenderApprovalName() const override { return awaiting; }
    void answerSessionInvite(const std::string& id, ReceiverApprovalDecision decision) override { answers.emplace_back(id, decision); }
    void cancelAwaitingSenderApproval() override { ++cancels; }
    std::optional<PendingSessionApproval> pending;
    std::optional<std::string> awaiting;
    std::vector<std::pair<std::string, ReceiverApprovalDecision>> answers;
    int cancels = 0;
};

using Answers = std::vector<std::pair<std::string, ReceiverApprovalDecision>>;

class ReceiverInvitationPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::application(); }
    // The run's panel holds the scheduler that arms it: it goes with each test.
    void TearDown() override { delete ReceiverSessionInvitationPanel::panel(); }

    // The receiver's fields give no notice when they change, so a test calls this after each
    // change to make the panel read them.
    void show() { ReceiverSessionInvitationPanel::show(receiver, main); }
    QWidget* panel() { return ReceiverSessionInvitationPanel::panel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }
    // A missing button fails the test and also reads as disabled, so EXPECT_FALSE(enabled(...))
    // alone cannot hide its absence.
    bool enabled(const QString& text) {
        QPushButton* b = button(text);
        EXPECT_NE(b, nullptr) << text.toStdString();
        return b && b->isEnabled();
    }

    testing::ManualScheduler main;
    std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
};

TEST_F(ReceiverInvitationPanel, ClosingWithAPendingApprovalAnswersItOnce) {
    receiver->pending = PendingSessionApproval{"inv-1", "peer", "Studio", "sender", "extend", 0};
    // Both states are set on purpose: closing must take the invitation, giving one answer and no
    // cancel.
    receiver->awaiting = "Studio";
    ReceiverSessionInvitationPanel panel(receiver, main);
    EXPECT_EQ(panel.windowTitle(), "Display Request");
    panel.show();
    panel.close();
    ASSERT_EQ(receiver->answers.size(), 1u);
    // Closing refuses for this session only; a lasting refusal takes its own button.
    EXPECT_EQ(receiver->answers[0], std::make_pair(std::string("inv-1"), ReceiverApprovalDecision::rejectForSession));
    EXPECT_EQ(receiver->cancels, 0);
}

TEST_F(ReceiverInvitationPanel, SaysWhoAsksAndHowOrWhoItWaitsFor) {
    // The lists name what must be there and not the whole panel. The third case, for example,
    // lists only Allow, though an invitation has more buttons. What must be absent is checked at
    // the end of the loop.
    struct Case {
        const char* name;
        std::optional<PendingSessionApproval> pending;
        std::optional<std::string> awaiting;
        QStringList shown;
        QStringList buttons;
    } cases[] = {
        {"an extend invitation", PendingSessionApproval{"a", "p", "<b>Studio</b>", "receiver", "extend", 0}, {},
         {"<b>Studio</b> wants to share its display with this computer.", "It will connect using Extend."},
         {"Allow", "Allow Permanently", "Reject for This Session", "Reject Permanently"}},
        {"a mirror invitation", PendingSessionApproval{"b", "p", "Studio", "receiver", "mirror", 0}, {},
         {"Studio wants to share its display with this computer.", "It will connect using Mirror."},
         {"Allow", "Reject Permanently"}},
        {"an invitation goes before the wait", PendingSessionApproval{"c", "p", "Desk", "receiver", "extend", 0},
         "Studio", {"Desk wants to share its display with this computer."}, {"Allow"}},
        {"the wait for the sender's owner", {}, "Studio", {QString::fromUtf8("Waiting for Studio to accept\u2026")},
         {"Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->pending = c.pending;
        receiver->awaiting = c.awaiting;
        // The cases share one panel, since it is deleted only after the test, so each show must
        // also replace the text and buttons of the case before.
        show();
        ASSERT_TRUE(panel() && panel()->isVisible());
        EXPECT_EQ(panel()->windowTitle(), "Display Request");
        for (const QString& text : c.shown) EXPECT_TRUE(testing::showsLabel(panel(), text)) << text.toStdString();
        for (const QString& text : c.buttons) EXPECT_NE(button(text), nullptr) << text.toStdString();
        for (auto* l : panel()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
        // Allow and Cancel exclude each other: an invitation is answered, a wait for the other
        // side can only be cancelled.
        if (c.pending) EXPECT_EQ(button("Cancel"), nullptr);
        else EXPECT_EQ(button("Allow"), nullptr);
    }
}

TEST_F(ReceiverInvitationPanel, AdmittingAnswersWorkASecondAfterEachInvitationShowsAndOnlyForAPointer) {
    receiver->pending = PendingSessionApproval{"inv-1", "peer", "Studio", "receiver", "extend", 0};
    show();
    ASSERT_TRUE(panel() && panel()->isVisible());
    for (const char* grant : {"Allow", "Allow Permanently"}) EXPECT_FALSE(enabled(grant)) << grant;
    EXPECT_TRUE(enabled("Reject for This Session"));
    EXPECT_TRUE(enabled("Reject Permanently"));
    QTest::keyClick(panel(), Qt::Key_Return);
    // Even a pointer gets nothing yet: a disabled button takes no click.
    QTest::mouseClick(button("Allow"), Qt::LeftButton);
    EXPECT_TRUE(receiver->answers.empty()) << "nothing admits in the first second";

    // 999 ms and then 1 ms, to pin the delay to exactly one second.
    main.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(enabled("Allow"));
    main.advance(std::chrono::milliseconds(1));
    for (const char* grant : {"Allow", "Allow Permanently"}) EXPECT_TRUE(enabled(grant)) << grant;
    QTest::keyClick(panel(), Qt::Key_Return);
    // The button is enabled by now, so it is the missing pointer release that stops this press,
    // and it leaves a line in the log.
    const std::string log = testing::loggedDuring([&] { button("Allow Permanently")->click(); });
    EXPECT_NE(log.find("SECURITY: a grant button was pressed by injected input; ignored"), std::string::npos);
    EXPECT_TRUE(receiver->answers.empty()) << "a key or a press from code admits nothing";

    // Another sender's invitation takes the place in the visible panel: the panel stays, the grants wait again.
    const QPoint at = panel()->pos();
    // A new ID makes it a new question although the panel stays visible. If the arming of inv-1
    // carried over, a click meant for Studio could admit Desk.
    receiver->pending = PendingSessionApproval{"inv-2", "peer2", "Desk", "receiver", "mirror", 0};
    show();
    EXPECT_EQ(panel()->pos(), at);
    EXPECT_TRUE(testing::showsLabel(panel(), "Desk wants to share its display with this computer."));
    EXPECT_FALSE(enabled("Allow"));
    main.advance(std::chrono::seconds(1));
    QTest::mouseClick(button("Allow Permanently"), Qt::LeftButton);
    // Only inv-2 is in the list: being replaced did not answer inv-1.
    EXPECT_EQ(receiver->answers, (Answers{{"inv-2", ReceiverApprovalDecision::allowPermanently}}));
    EXPECT_FALSE(panel()->isVisible());

    // Shown again after it was hidden: the grants wait again; Escape rejects for the session.
    receiver->pending = PendingSessionApproval{"inv-3", "peer2", "Desk", "receiver", "mirror", 0};
    show();
    EXPECT_FALSE(enabled("Allow"));
    QTest::keyClick(panel(), Qt::Key_Escape);
    // The admitting buttons were still disabled, so refusing does not wait for the arming.
    EXPECT_EQ(receiver->answers.back(), std::make_pair(std::string("inv-3"), ReceiverApprovalDecision::rejectForSession));
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(ReceiverInvitationPanel, TheRunsPanelFollowsTheReceiversInvitationAndAnAnswerIsGivenOnce) {
    show();
    // The panel may not exist yet or may exist hidden; both count as nothing shown.
    EXPECT_TRUE(!panel() || !panel()->isVisible()) << "nothing waits: nothing shown";

    receiver->pending = PendingSessionApproval{"inv-2", "peer", "Studio", "sender", "extend", 0};
    show();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(button("Cancel"), nullptr);
    main.advance(std::chrono::seconds(1));
    QTest::mouseClick(button("Allow"), Qt::LeftButton);
    EXPECT_FALSE(panel()->isVisible());
    // Until the receiver has applied the answer it still publishes the invitation: not shown again.
    show();
    // The fake still publishes inv-2, so the panel itself has to remember which invitation it
    // answered. Without that the owner would be asked twice.
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(receiver->answers, (Answers{{"inv-2", ReceiverApprovalDecision::allow}}))
        << "hiding after an answer is not a refusal";

    // The sender's own user must still approve: a card with Cancel, and closing cancels too.
    receiver->pending.reset();
    receiver->awaiting = "Studio";
    show();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(button("Allow"), nullptr);
    QTest::mouseClick(button("Cancel"), Qt::LeftButton);
    EXPECT_EQ(receiver->cancels, 1);
    // The wait is still published and shows again after Cancel, unlike an invitation that was
    // answered. Closing it then counts as a second cancel.
    show();
    panel()->close();
    EXPECT_EQ(receiver->cancels, 2);
    // Still the one Allow from above: a cancel goes its own way and never becomes an answer.
    EXPECT_EQ(receiver->answers.size(), 1u);

    // A receiver that is gone leaves nothing to answer.
    show();
    receiver->pending = PendingSessionApproval{"inv-3", "peer", "Studio", "sender", "mirror", 0};
    // An empty weak pointer plays the receiver that is gone. The panel hides, and inv-3 gets no
    // refusal from that hiding.
    ReceiverSessionInvitationPanel::show(std::weak_ptr<InvitationAnswering>(), main);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(receiver->answers.size(), 1u);
}

}  // namespace receiver_invitation_panel_test
}  // namespace velkora
