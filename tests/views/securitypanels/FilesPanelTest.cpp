// The "Files Request" panel over the owner's files prompt: what each question shows, when its allowing
// buttons work, the two steps of All Files…, and every way it is answered or refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "files/FilesConsentPrompt.h"
#include "pairing/protocol/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PanelContents.h"
#include "support/QtTestApplication.h"
#include "views/panels/SecurityPresentationCoordinator.h"

namespace velkora {
// Named apart: the security panel tests are built as one unit.
namespace files_panel_test {

using enum FilesCapability;
// The text a refused press leaves in the log. The refusal cases count it, so a change of wording
// in the button must be made here too, or they count 0.
constexpr std::string_view kRefused = "SECURITY: a grant button was pressed by injected input; ignored";

// The fixture is itself the prompt's host. A change in the prompt calls filesRequestChanged, which
// hands the prompt to the coordinator, and the coordinator shows, refills or hides the panel. Time
// passes only when a test advances the manual scheduler.
class FilesRequestPanel : public ::testing::Test, private FilesConsentPrompt::Host {
protected:
    static void SetUpTestSuite() { velkora::testing::application(); }

    // Without capabilities this is the plain question, whose answer comes through decide into
    // grants. With a set of them it is the capability question, answered through answer into
    // answers. A test can therefore tell from the list that grew which question was answered.
    void ask(std::optional<FilesCapabilities> capabilities, const std::string& session = "s1") {
        FilesConsentRequest request;
        request.peerID = "peer";
        request.sessionID = session;
        request.name = "Tablet";
        request.capabilities = std::move(capabilities);
        request.decide = [this](std::optional<FilesGrant> grant) { grants.push_back(grant); };
        request.answer = [this](std::optional<FilesCapabilities> c) { answers.push_back(c); };
        prompt.requestFilesConsent(std::move(request));
    }
public:
    // Public, unlike the rest, because the case table's functions reach these through a
    // FilesRequestPanel&, and a test class derived from the fixture may not use protected members
    // through a reference to its base.
    QWidget* panel() { return coordinator.filesPanel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }

protected:
    // A button that is missing fails the test here, so a check that it is disabled cannot pass
    // just because it is not there.
    bool enabled(const QString& text) {
        QPushButton* b = button(text);
        EXPECT_NE(b, nullptr) << text.toStdString();
        return b && b->isEnabled();
    }
    // The whole arming delay. The first test pins it: 799 ms leave the buttons disabled, one more
    // enables them.
    void arm() { main.advance(std::chrono::milliseconds(800)); }

    bool controlling = false;
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    SecurityPresentationCoordinator coordinator{main, {}};
    // Declared after the coordinator and the defaults, since members are built in this order and
    // destroyed in reverse: the prompt goes before both.
    FilesConsentPrompt prompt{*this, defaults};
    // An empty optional in the list is a refusal, while an empty list means that nothing was
    // answered yet. The tests rely on this difference.
    std::vector<std::optional<FilesGrant>> grants;
    std::vector<std::optional<FilesCapabilities>> answers;

private:
    bool isInputControlActive() const override { return controlling; }
    void filesRequestChanged() override { coordinator.showFilesRequest(prompt); }
    void log(std::string_view) override {}
};

TEST_F(FilesRequestPanel, APlainQuestionOffersTheApprovedFoldersAndArmsAfterAMoment) {
    ask(std::nullopt);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), "Files Request");
    EXPECT_TRUE(testing::showsLabel(panel(), "Tablet wants to browse your files"));
    for (auto* l : panel()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(button("Always Allow for This Device"), nullptr);
    const QStringList armed = {"Allow This Session", "Always Allow Approved Folders", "All Files…"};
    EXPECT_TRUE(enabled("Not Now"));
    for (const QString& b : armed) EXPECT_FALSE(enabled(b)) << b.toStdString();
    main.advance(std::chrono::milliseconds(799));
    for (const QString& b : armed) EXPECT_FALSE(enabled(b)) << b.toStdString();
    main.advance(std::chrono::milliseconds(1));
    for (const QString& b : armed) EXPECT_TRUE(enabled(b)) << b.toStdString();

    QTest::mouseClick(button("Always Allow Approved Folders"), Qt::LeftButton);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0]->duration, FilesGrant::Duration::always);
    // Always is also stored under the peer's ID, so the grant is checked twice: as handed to the
    // session and as read back from the defaults.
    EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer").access, FilesAccess::always);
    EXPECT_FALSE(panel()->isVisible()) << "nothing left to ask";
}

TEST_F(FilesRequestPanel, ACapabilityQuestionOffersAlwaysForThisDevice) {
    ask(FilesCapabilities{remove, download});
    // The text has an order of its own: remove was named first above, yet saving copies comes
    // before the Trash.
    EXPECT_TRUE(testing::showsLabel(panel(), "Tablet wants to save copies of files, move files to the Trash"));
    EXPECT_EQ(button("Always Allow Approved Folders"), nullptr);
    EXPECT_EQ(button("All Files…"), nullptr);
    arm();
    EXPECT_TRUE(enabled("Always Allow for This Device"));

    // The session asks the same again: the shown question stays armed; another one waits to arm again.
    ask(FilesCapabilities{remove, download});
    EXPECT_TRUE(enabled("Always Allow for This Device"));
    ask(FilesCapabilities{upload, remove});
    EXPECT_TRUE(testing::showsLabel(panel(), "Tablet wants to add files and folders, move files to the Trash"));
    EXPECT_FALSE(enabled("Allow This Session"));
    EXPECT_FALSE(enabled("Always Allow for This Device"));
    arm();
    QTest::mouseClick(button("Allow This Session"), Qt::LeftButton);
    // One entry for three calls of ask: the replaced question was dropped without an answer.
    EXPECT_EQ(answers, (std::vector<std::optional<FilesCapabilities>>{FilesCapabilities{upload, remove}}));
}

TEST_F(FilesRequestPanel, WhileADeviceControlsOnlyTheSessionCanBeAllowed) {
    controlling = true;
    for (auto capabilities : {std::optional<FilesCapabilities>(), std::optional(FilesCapabilities{upload})}) {
        ask(capabilities);
        arm();
        EXPECT_TRUE(testing::showsLabel(panel(), "Always Allow isn't available while a device controls this computer."));
        EXPECT_TRUE(enabled("Allow This Session"));
        // Which of these buttons exists depends on the question: the plain one has the first two,
        // the capability one the third. Those not shown are skipped.
        for (const char* always : {"Always Allow Approved Folders", "All Files…", "Always Allow for This Device"})
            if (QPushButton* b = button(always)) EXPECT_FALSE(b->isEnabled()) << always;
        QTest::mouseClick(button("Not Now"), Qt::LeftButton);
    }
    // One refusal in each list: the plain question was declined through decide, the capability
    // question through answer.
    EXPECT_EQ(grants, std::vector<std::optional<FilesGrant>>{std::nullopt});
    EXPECT_EQ(answers, std::vector<std::optional<FilesCapabilities>>{std::nullopt});
}

TEST_F(FilesRequestPanel, AllFilesAsksAgainInASecondStep) {
    ask(std::nullopt);
    arm();
    QTest::mouseClick(button("All Files…"), Qt::LeftButton);
    EXPECT_TRUE(grants.empty()) << "no answer yet";
    EXPECT_TRUE(testing::showsLabel(panel(), "Allow Tablet to read all your accessible files?"));
    // Back takes the place of Not Now, so in this step Escape means going back and not refusing.
    EXPECT_EQ(button("Not Now"), nullptr);
    EXPECT_TRUE(enabled("Back"));
    EXPECT_FALSE(enabled("Allow All Accessible Files")) << "the new step arms anew";

    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_TRUE(grants.empty()) << "Escape goes back without answering";
    EXPECT_FALSE(enabled("Allow This Session")) << "and the first step arms anew";
    arm();
    QTest::mouseClick(button("All Files…"), Qt::LeftButton);
    arm();
    QTest::mouseClick(button("Allow All Accessible Files"), Qt::LeftButton);
    ASSERT_EQ(grants.size(), 1u);
    // The wider scope has to reach both the session's grant and the stored policy.
    EXPECT_EQ(grants[0]->scope, FilesScope::allAccessible);
    EXPECT_EQ(FilesDevicePolicy::load(defaults, "peer").scope, FilesScope::allAccessible);
}

TEST_F(FilesRequestPanel, RefusalsAnswerOnceAndMadeUpPressesGrantNothing) {
    // Refusing needs no proof of a real press, granting does. A press by software on Allow This
    // Session gives no answer and one security line; the same press on Not Now gives one empty
    // answer and no line.
    struct Case {
        const char* name;
        std::function<void(FilesRequestPanel&)> act;
        bool refused;  // answered "declined"
        size_t securityLines;
    } cases[] = {
        {"a press made by software on Allow This Session", [](FilesRequestPanel& t) { t.button("Allow This Session")->click(); },
         false, 1},
        {"Return", [](FilesRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Return); }, false, 0},
        {"Escape", [](FilesRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Escape); }, true, 0},
        {"the close button", [](FilesRequestPanel& t) { t.panel()->close(); }, true, 0},
        {"a press made by software on Not Now", [](FilesRequestPanel& t) { t.button("Not Now")->click(); }, true, 0},
    };
    int session = 0;
    for (const Case& c : cases) {
        grants.clear();
        // A case that grants and refuses nothing leaves its question open. Keeping no session
        // withdraws it without an answer, so the next case starts with its own question and an
        // empty list.
        prompt.keepSessions({});
        ask(std::nullopt, "s" + std::to_string(++session));
        arm();
        const std::string log = testing::loggedDuring([&] {
            c.act(*this);
            // The second round runs what the first one posted, so that late answers and log lines
            // still fall inside the captured stretch.
            QApplication::processEvents();
            QApplication::processEvents();
        });
        EXPECT_EQ(grants, c.refused ? std::vector<std::optional<FilesGrant>>{std::nullopt}
                                    : std::vector<std::optional<FilesGrant>>{})
            << c.name;
        size_t lines = 0;
        for (size_t at = log.find(kRefused); at != std::string::npos; at = log.find(kRefused, at + 1)) ++lines;
        EXPECT_EQ(lines, c.securityLines) << c.name << log;
        // A question that was not refused must still be the shown one, so the owner can answer it
        // after a made-up press.
        EXPECT_EQ(prompt.shown().has_value(), !c.refused) << c.name;
    }
}

TEST_F(FilesRequestPanel, TheNextQuestionComesAMomentAfterAnAnswerAndAtOnceAfterAWithdrawal) {
    // Three sessions ask at once: the first is shown and the other two wait their turn in order.
    ask(std::nullopt, "s1");
    ask(FilesCapabilities{upload}, "s2");
    ask(FilesCapabilities{modify}, "s3");
    panel()->close();
    QApplication::processEvents();
    EXPECT_EQ(grants, std::vector<std::optional<FilesGrant>>{std::nullopt}) << "closing is Not Now";
    EXPECT_FALSE(panel()->isVisible());
    // After an answer the panel stays hidden for the whole delay; one millisecond short of it
    // nothing shows yet.
    main.advance(SecurityPresentationCoordinator::kFilesNextDelay - std::chrono::milliseconds(1));
    EXPECT_FALSE(panel()->isVisible());
    main.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(testing::showsLabel(panel(), "Tablet wants to add files and folders"));
    EXPECT_FALSE(enabled("Allow This Session")) << "armed anew";

    // The owner pressed nothing here, so s3 takes the place without the scheduler being advanced.
    prompt.withdrawSession("s2");
    EXPECT_TRUE(panel()->isVisible()) << "a withdrawn question gives way at once";
    EXPECT_TRUE(testing::showsLabel(panel(), "Tablet wants to rename, move and copy files"));
    prompt.withdrawSession("s3");
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(answers.empty()) << "withdrawn questions get no answer";
}

}  // namespace files_panel_test
}  // namespace velkora
