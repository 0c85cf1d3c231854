/*
 * Checks the owner's security questions from their place on the screen to the recorded answer:
 * where a panel goes, when its granting buttons start to work and which presses count. The
 * pairing, display and control fixtures join a prompt model to a SecurityPresentationCoordinator:
 * a question put to the model is shown by the coordinator, a press goes back to the model, and a
 * callback records the answer. Model and coordinator share one ManualScheduler, so arming, expiry
 * and timeouts come only when a test advances it. A test that grants therefore asks first,
 * advances a second and then presses.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "pairing/protocol/LogCapture.h"
#include "pairing/protocol/ScriptedAuthenticator.h"
#include "support/ManualScheduler.h"
#include "support/PanelContents.h"
#include "support/QtTestApplication.h"
#include "support/TempHome.h"
#include "input/ArmedGrants.h"
#include "views/panels/GrantButtons.h"
#include "views/panels/PanelInFront.h"
#include "views/panels/PairingPanelView.h"
#include "views/panels/SecurityPanelPlacement.h"
#include "views/panels/SecurityPresentationCoordinator.h"

namespace velkora {
namespace {

// Counted and not just searched for, so a refusal that is logged twice for one press fails as
// well.
constexpr std::string_view kRefusedLine = "SECURITY: a grant button was pressed by injected input; ignored";

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". A text without the part gives 0.
size_t occurrences(const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first case in numbers: x is 0 + (1440 - 600) / 2 = 420, and y is 25 + (875 - 300) / 3 =
// 216.67, rounded to 217. Where the panel is larger than the area the free space is negative, and
// the area's own edge is used. In the last case (200 - 101) / 2 = 49.5 becomes 50.
TEST(SecurityPanelPlacement, OriginIsCentredAThirdDownAndKeptInside) {
    struct Case {
        const char* name;
        QSize panel;
        QRect visible;
        QPoint origin;
    } cases[] = {
        {"a third of the free height above the panel", {600, 300}, {0, 25, 1440, 875}, {420, 217}},
        {"taller than the area: top edge on the area's top", {420, 500}, {0, 0, 1024, 400}, {302, 0}},
        {"wider than the area: left edge on the area's left", {800, 100}, {100, 0, 600, 400}, {100, 100}},
        {"a screen right of and below the first", {380, 240}, {1920, 1080, 1280, 720}, {2370, 1240}},
        {"halves round away from zero", {101, 100}, {0, 0, 200, 101}, {50, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(securityPanelOrigin(c.panel, c.visible), c.origin) << c.name;
}

TEST(SecurityPanelPlacement, ScreenAvoidsStreamedDisplays) {
    // Each entry pairs a display's ID with its rectangle. The last has no ID, so no set of
    // streamed displays can ever name it.
    const std::vector<PanelScreen> screens = {
        {1, QRect(0, 0, 1920, 1080)}, {7, QRect(1920, 0, 1280, 720)}, {std::nullopt, QRect(0, 1080, 800, 600)}};
    struct Case {
        const char* name;
        std::vector<PanelScreen> screens;
        QPoint pointer;
        std::set<DisplayID> excluded;
        // An index into the list, not a display ID: the pointer at (2000, 10) lies in display 7,
        // which is index 1.
        std::optional<size_t> chosen;
    } cases[] = {
        {"the pointer's screen", screens, {2000, 10}, {}, 1},
        {"pointer on a streamed display: the first other screen", screens, {2000, 10}, {7}, 0},
        {"pointer outside every screen: the first allowed", screens, {-5, -5}, {1}, 1},
        {"a screen that cannot be told is allowed", screens, {10, 1100}, {1, 7}, 2},
        {"every screen streamed: the first", {screens[0], screens[1]}, {2000, 10}, {1, 7}, 0},
        {"no screens", {}, {0, 0}, {}, std::nullopt},
    };
    // With every screen streamed the answer is still index 0, since a question shown there is
    // better than one not shown at all. Only an empty list gives no screen.
    for (const Case& c : cases)
        EXPECT_EQ(chooseSecurityPanelScreen(c.screens, c.pointer, c.excluded), c.chosen) << c.name;
}

TEST(SecurityPanelPlacement, APanelMovesOnlyWhenNotShownOnItsScreen) {
    velkora::testing::application();
    QWidget panel(nullptr, Qt::Tool);
    panel.setFixedSize(380, 200);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    placeSecurityPanel(panel, {}, {});
    EXPECT_TRUE(panel.isVisible());
    // Before its first show a window has no frame yet: it is placed by its own size.
    EXPECT_EQ(panel.pos(), securityPanelOrigin(QSize(380, 200), visible));

    panel.move(visible.topLeft() + QPoint(5, 5));
    // This function gives every screen the ID 9, and 9 is excluded, so no screen is allowed and
    // the choice falls back to the first. The panel is already visible there and must keep the
    // place it was moved to.
    placeSecurityPanel(panel, {9}, [](const QScreen&) { return std::optional<DisplayID>(9); });
    EXPECT_EQ(panel.pos(), visible.topLeft() + QPoint(5, 5)) << "already on screen 0, which it falls back to";

    panel.hide();
    placeSecurityPanel(panel, {}, {});
    // The panel was shown before, so it has a frame by now and is centred with it; hence
    // frameGeometry here and the plain size above.
    EXPECT_EQ(panel.pos(), securityPanelOrigin(panel.frameGeometry().size(), visible)) << "a hidden panel is placed anew";
}

// The clock starts again with each new question, and asking nothing counts as one. "second" is
// shown and replaced after 600 ms; 600 ms later its own second has passed, but the latest has had
// only 600 ms. Another 400 ms make 1000, and it arms.
TEST(ArmsAfterDelay, ArmsOneSecondAfterTheLatestQuestion) {
    testing::ManualScheduler main;
    int changes = 0;
    ArmsAfterDelay arming(main, [&] { ++changes; });
    arming.appeared(std::string("first"));
    main.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(arming.armed());
    main.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(arming.armed());

    arming.show(std::string("first"));
    EXPECT_TRUE(arming.armed()) << "the same question keeps its arming";
    arming.show(std::string("second"));
    EXPECT_FALSE(arming.armed()) << "a new question disarms at once";
    main.advance(std::chrono::milliseconds(600));
    arming.show(std::nullopt);
    main.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(arming.armed()) << "the arming due for the replaced question must not enable";
    main.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(arming.armed());
    // The three changes are the first arming, the disarming by "second" and the last arming.
    // Replacing "second" while it was not armed changed nothing and gave no notice.
    EXPECT_EQ(changes, 3);
}

class GrantButtons : public ::testing::Test {
protected:
    // Widgets may be made only once the application object exists, so it is set up before the
    // first test.
    static void SetUpTestSuite() { velkora::testing::application(); }
};

// The device's input is held back while the shared record says a grant is armed: a grant button counts
// while it is shown and enabled, and no longer once hidden, disabled or gone.
// A capture that cannot keep panels out of its picture holds it while a grant button is shown at all,
// armed yet or not.
TEST_F(GrantButtons, CountAsArmedOnlyWhileShownAndEnabledAndAsShownWhileShown) {
    // The record is shared by the whole run. A grant button left visible by another test would
    // already make the first checks below fail.
    const auto armed = [] { return ArmedGrants::shared().anyArmed(); };
    const auto shown = [] { return ArmedGrants::shared().anyShown(); };
    auto window = std::make_unique<QWidget>();
    // The window owns the button and deletes it, so the pointer must not be used after the reset
    // at the end. Both callbacks are empty because nothing is pressed here.
    auto* button = new GrantButton("Allow", {}, {}, window.get());
    EXPECT_FALSE(armed()) << "not shown yet";
    EXPECT_FALSE(shown()) << "not shown yet";
    window->show();
    EXPECT_TRUE(armed());
    EXPECT_TRUE(shown());
    button->setEnabled(false);
    EXPECT_FALSE(armed()) << "disabled";
    EXPECT_TRUE(shown()) << "disabled, still on the screen";
    button->setEnabled(true);
    EXPECT_TRUE(armed());
    window->hide();
    EXPECT_FALSE(armed()) << "its window hidden";
    EXPECT_FALSE(shown()) << "its window hidden";
    window->show();
    EXPECT_TRUE(armed());
    EXPECT_TRUE(shown());
    // The button is destroyed while shown and enabled, so its destruction has to take it out of
    // the record. Otherwise the device's input would stay held back with no question on the
    // screen.
    window.reset();
    EXPECT_FALSE(armed()) << "gone with its window";
    EXPECT_FALSE(shown()) << "gone with its window";
}

// Where the desktop stacks windows itself, a panel is made transient for the program's window in front:
// the active one, else the first shown; never itself, a hidden window or a pop-up.
TEST_F(GrantButtons, APanelIsMadeTransientForTheProgramsShownWindow) {
    QWidget panel, hidden, popup(nullptr, Qt::Popup), settings;
    panel.show();
    popup.show();
    EXPECT_EQ(panelTransientParent(panel), nullptr) << "only the panel and a pop-up are shown";
    settings.show();
    // The window that is never shown exists beside this one all along and must not be chosen.
    EXPECT_EQ(panelTransientParent(panel), &settings);
    settings.hide();
    EXPECT_EQ(panelTransientParent(panel), nullptr);
}

TEST_F(GrantButtons, OnlyAPointerReleaseGrants) {
    int grants = 0, refusals = 0;
    GrantButton button("Allow", [&] { ++grants; }, [&] { ++refusals; });
    button.resize(80, 30);
    button.show();
    // Without focus the button gets no Space or Return from the keyboard, and as it is not a
    // default button, Return elsewhere in a dialog does not press it.
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button.isDefault());

    // A simulated mouse click sends the button a press and a release event, which is the one way
    // in that grants.
    std::string log = testing::loggedDuring([&] { QTest::mouseClick(&button, Qt::LeftButton); });
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(occurrences(log, kRefusedLine), 0u) << log;

    // An accessibility "press" and a call from code reach the button without a pointer release.
    log = testing::loggedDuring([&] {
        // click() emits the signal without any mouse event, so the first refusal is there as soon
        // as it returns.
        button.click();
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(access, nullptr);
        access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The accessibility press clicks once its short press animation is over.
        EXPECT_TRUE(QTest::qWaitFor([&] { return refusals == 2; }, 5000));
    });
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(refusals, 2);
    // One line for click() and one for the accessibility press: each refusal is logged by itself.
    EXPECT_EQ(occurrences(log, kRefusedLine), 2u) << log;

    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(grants, 1) << "no key grants";
}

const PairingToken kPairingToken = "3C0FFEE0-1111-4222-8333-444455556666";

// The classification decides the wording of the granting button: Codes Match for a new peer,
// Re-pair for rePairSameKey.
PendingPairing pendingPairing(std::string peerID, std::string name,
                              PairingClassification classification = PairingClassification::newPeer) {
    return PendingPairing{std::move(peerID), std::move(name), PairingBytes(91, 0x42), "482 913", classification, false};
}

// This model gets no callback that shows the panel, so requestAndShow does both steps. A grant
// does not answer the request at once; the owner is asked to authenticate first.
class SenderPairingPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        velkora::testing::application();
    }
    void SetUp() override {
        // Set before any request is made. Each time the owner is asked to authenticate one reason
        // is added, so the number of reasons tells how many grants went through.
        prompt->ownerAuthenticator = authenticator;
    }

    // The result has three states: empty while nothing was answered, then true or false. It is
    // shared with the callback because that may run long after this function has returned.
    std::shared_ptr<std::optional<bool>> requestAndShow(PendingPairing p) {
        auto answer = std::make_shared<std::optional<bool>>();
        prompt->request(std::move(p), kPairingToken, [answer](bool value) { *answer = value; });
        coordinator.showPairingPanel(prompt);
        QApplication::processEvents();
        return answer;
    }
    QWidget* panel() { return coordinator.pairingPanel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }
    bool showsText(const QString& text) { return testing::showsLabel(panel(), text); }

    // Declared first, so it is there before the coordinator and the prompt are built and goes only
    // after them.
    testing::TempHome home;
    testing::ManualScheduler main;
    SecurityPresentationCoordinator coordinator{main, {}};
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(main);
    std::shared_ptr<testing::ScriptedAuthenticator> authenticator = std::make_shared<testing::ScriptedAuthenticator>();
};

TEST_F(SenderPairingPanel, GrantArmsAfterASecondAndAgainForAnotherPeer) {
    requestAndShow(pendingPairing("P1", "<b>Tab</b>"));
    ASSERT_TRUE(panel() && panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), "Pairing Request");
    // The panel comes up by itself, so it must not take the keyboard from the window the owner is
    // typing in.
    EXPECT_TRUE(panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(showsText("Pair with <b>Tab</b>?"));
    for (auto* l : panel()->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << "a peer's name is shown as typed: " << l->text().toStdString();
    QPushButton* grant = button("Codes Match");
    ASSERT_NE(grant, nullptr);
    EXPECT_FALSE(grant->isEnabled());
    main.advance(std::chrono::seconds(1));
    EXPECT_TRUE(grant->isEnabled());

    // Return grants nothing, whatever has the focus.
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_TRUE(authenticator->reasons.empty());

    // Another device's pairing takes the panel's place: its grant waits again.
    prompt->resolve(false, "userReject");
    requestAndShow(pendingPairing("P2", "Den TV", PairingClassification::rePairSameKey));
    ASSERT_NE(button("Re-pair"), nullptr);
    EXPECT_FALSE(button("Re-pair")->isEnabled());
    main.advance(std::chrono::seconds(1));
    ASSERT_TRUE(button("Re-pair")->isEnabled());
    // The press leads to the authenticator and not to an answer. The panel stays, but its grant is
    // disabled, so a second click cannot ask the owner twice.
    QTest::mouseClick(button("Re-pair"), Qt::LeftButton);
    EXPECT_EQ(authenticator->reasons.size(), 1u);
    EXPECT_FALSE(button("Re-pair")->isEnabled()) << "no second grant while the owner authenticates";
    EXPECT_TRUE(showsText("Confirm it's you\u2026"));
}

TEST_F(SenderPairingPanel, AGrantMadeBySoftwareIsRefusedAndShown) {
    auto answer = requestAndShow(pendingPairing("P1", "Tablet"));
    main.advance(std::chrono::seconds(1));
    QPushButton* grant = button("Codes Match");
    ASSERT_TRUE(grant && grant->isEnabled());
    EXPECT_FALSE(showsText(ReceiverPairingPanelView::refusedGrantText()));

    std::string log = testing::loggedDuring([&] { grant->click(); });
    EXPECT_EQ(occurrences(log, kRefusedLine), 1u) << log;
    // A refused press is neither a yes nor a no: the request stays pending and the owner can still
    // decide it.
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(authenticator->reasons.empty());
    EXPECT_TRUE(prompt->pending().has_value());
    EXPECT_TRUE(showsText(ReceiverPairingPanelView::refusedGrantText()));

    // The same button again: the text is already shown, but the log must get a line for this press
    // too.
    log = testing::loggedDuring([&] { grant->click(); });
    EXPECT_EQ(occurrences(log, kRefusedLine), 1u) << log;
    EXPECT_TRUE(showsText(ReceiverPairingPanelView::refusedGrantText()));

    QTest::mouseClick(grant, Qt::LeftButton);
    EXPECT_EQ(authenticator->reasons.size(), 1u) << "this computer's pointer still grants";
}

TEST_F(SenderPairingPanel, EscapeAndClosingRefuse) {
    // Both ways refuse, but the log keeps them apart: Escape is logged as userReject, the close
    // button as windowClosed.
    struct Case {
        const char* name;
        std::function<void(QWidget*)> refuse;
        const char* reason;
    } cases[] = {
        {"Escape", [](QWidget* p) { QTest::keyClick(p, Qt::Key_Escape); }, "reason=userReject"},
        {"the close button", [](QWidget* p) { p->close(); }, "reason=windowClosed"},
    };
    for (const Case& c : cases) {
        auto answer = requestAndShow(pendingPairing("P1", "Tablet"));
        std::string log = testing::loggedDuring([&] { c.refuse(panel()); });
        // An empty optional does not equal false, so a request that got no answer fails here too.
        EXPECT_EQ(*answer, false) << c.name;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << log;
        EXPECT_FALSE(panel()->isVisible()) << c.name;
        // The next case uses the same peer and token again, so this attempt is ended first.
        prompt->attemptEnded(kPairingToken);
    }
}

TEST_F(SenderPairingPanel, OnePanelForEveryPairingAndNothingWithoutOne) {
    // With nothing pending, the call must neither make a panel nor log anything.
    std::string log = testing::loggedDuring([&] { coordinator.showPairingPanel(prompt); });
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(log.empty()) << log;

    log = testing::loggedDuring([&] {
        requestAndShow(pendingPairing("P1", "Tablet"));
        prompt->resolve(false, "userReject");
        requestAndShow(pendingPairing("P2", "Phone"));
    });
    // Two pairings, one creation line: the second question was put into the panel made for the
    // first.
    EXPECT_EQ(occurrences(log, "uiDebug: pairing panel created id="), 1u) << log;
    EXPECT_TRUE(showsText("Pair with Phone?"));
}

// Fills in the fields that identify and describe the request; the rest keep their defaults.
PendingSessionApproval waitingSession(const std::string& id, const std::string& peer, const std::string& name) {
    PendingSessionApproval approval;
    approval.id = id;
    approval.peerID = peer;
    approval.peerName = name;
    approval.localRole = "sender";
    approval.mode = "extend";
    return approval;
}

class DisplayRequestPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { velkora::testing::application(); }
    // The model drives both directions: onPending shows the panel for a waiting request, and
    // onDecision records which request got which answer. The ID is kept because several requests
    // can wait at once.
    void SetUp() override {
        prompt->onDecision = [this](const PendingSessionApproval& a, SenderApprovalDecision d) { answers.emplace_back(a.id, d); };
        prompt->onPending = [this] { coordinator.showSessionApprovalPanel(prompt); };
    }
public:
    // Public so that the functions in the case table, which get the fixture by reference, may use
    // them.
    QWidget* panel() { return coordinator.approvalPanel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }

protected:
    using Answers = std::vector<std::pair<std::string, SenderApprovalDecision>>;

    testing::ManualScheduler main;
    SecurityPresentationCoordinator coordinator{main, {}};
    std::shared_ptr<SessionApprovalPromptModel> prompt = std::make_shared<SessionApprovalPromptModel>(main);
    Answers answers;
};

TEST_F(DisplayRequestPanel, GrantsArmForEachRequestAndTheNextTakesThePlace) {
    // Both requests are added before anything is answered: "a" is shown and "b" waits behind it.
    prompt->add(waitingSession("a", "P", "<b>Tab</b>"));
    prompt->add(waitingSession("b", "Q", "Phone"));
    ASSERT_TRUE(panel() && panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), "Display Request");
    EXPECT_TRUE(testing::showsLabel(panel(), "<b>Tab</b> wants to use this computer as a display source"));
    for (auto* l : panel()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const QStringList grants = {"Allow & Mirror", "Allow & Extend", "Allow Permanently"};
    for (const QString& g : grants) EXPECT_FALSE(button(g)->isEnabled()) << g.toStdString();
    EXPECT_TRUE(button("Reject for This Session")->isEnabled());
    EXPECT_TRUE(button("Reject Permanently")->isEnabled());
    main.advance(std::chrono::seconds(1));
    for (const QString& g : grants) EXPECT_TRUE(button(g)->isEnabled()) << g.toStdString();

    QTest::mouseClick(button("Allow & Extend"), Qt::LeftButton);
    EXPECT_EQ(answers, (Answers{{"a", SenderApprovalDecision::allowExtend}}));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(testing::showsLabel(panel(), "Phone wants to use this computer as a display source"));
    // The pointer still rests where the last grant was pressed. Without a new wait a double click
    // meant for "a" would allow "b" as well.
    for (const QString& g : grants) EXPECT_FALSE(button(g)->isEnabled()) << "the next request waits again";

    // Pressed without advancing the clock, because refusals work from the first moment.
    QTest::mouseClick(button("Reject Permanently"), Qt::LeftButton);
    EXPECT_EQ(answers.back(), std::make_pair(std::string("b"), SenderApprovalDecision::rejectPermanently));
    EXPECT_FALSE(panel()->isVisible()) << "nothing left to ask";
}

TEST_F(DisplayRequestPanel, MadeUpPressesGrantNothingWhileEveryRefusalRefuses) {
    // An empty list of answers means the request must survive the action. The software press is
    // blocked on Allow Permanently and logged, but it works on the rejecting button, since a
    // refusal gives no access.
    struct Case {
        const char* name;
        std::function<void(DisplayRequestPanel&)> act;
        Answers answers;
        size_t securityLines;
    } cases[] = {
        {"an accessibility press on Allow Permanently",
         [](DisplayRequestPanel& t) { t.button("Allow Permanently")->click(); }, {}, 1},
        {"Return", [](DisplayRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Return); }, {}, 0},
        {"Escape", [](DisplayRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Escape); },
         {{"a", SenderApprovalDecision::rejectForSession}}, 0},
        {"the close button", [](DisplayRequestPanel& t) { t.panel()->close(); }, {{"a", SenderApprovalDecision::rejectForSession}}, 0},
        {"a press made by software on Reject for This Session",
         [](DisplayRequestPanel& t) { t.button("Reject for This Session")->click(); },
         {{"a", SenderApprovalDecision::rejectForSession}}, 0},
    };
    for (const Case& c : cases) {
        answers.clear();
        // After a case without an answer the old request is still waiting. It is removed without
        // an answer, so the list stays empty and the new request is the one shown.
        prompt->removeAll("P");
        prompt->add(waitingSession("a", "P", "Tablet"));
        main.advance(std::chrono::seconds(1));
        const std::string log = testing::loggedDuring([&] { c.act(*this); });
        EXPECT_EQ(answers, c.answers) << c.name;
        EXPECT_EQ(occurrences(log, kRefusedLine), c.securityLines) << c.name << log;
        // Ties the model to the answers: the request is gone exactly where an answer was expected.
        EXPECT_EQ(prompt->currentApproval().has_value(), c.answers.empty()) << c.name;
    }
}

TEST_F(DisplayRequestPanel, ARequestThatExpiresLeavesThePanel) {
    prompt->add(waitingSession("a", "P", "Tablet"));
    ASSERT_TRUE(panel()->isVisible());
    // No answer in time counts as a refusal for this session and not as a permanent one, so the
    // device may ask again later.
    main.advance(SessionApprovalPromptModel::kLifetime);
    EXPECT_EQ(answers, (Answers{{"a", SenderApprovalDecision::rejectForSession}}));
    EXPECT_FALSE(panel()->isVisible());
}

// There is no prompt model here: the coordinator gets the callback directly and hands it the
// owner's yes or no.
class ForgetQuestion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { velkora::testing::application(); }
    testing::ManualScheduler main;
    SecurityPresentationCoordinator coordinator{main, {}};
    std::vector<bool> answers;
    void ask(const std::string& peer, const std::string& name) {
        coordinator.confirmForget(peer, name, [this](bool forget) { answers.push_back(forget); });
    }
};

TEST_F(ForgetQuestion, AsksFirstAndAnswersOnce) {
    // True forgets the device. Only a click on Forget Device may give it; Escape and Return must
    // give false, so a stray key deletes nothing.
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        std::vector<bool> answers;
    } cases[] = {
        {"Forget Device", [](QWidget* a) { QTest::mouseClick(testing::visibleButton(a, "Forget Device"), Qt::LeftButton); }, {true}},
        {"Cancel", [](QWidget* a) { QTest::mouseClick(testing::visibleButton(a, "Cancel"), Qt::LeftButton); }, {false}},
        {"Escape", [](QWidget* a) { QTest::keyClick(a, Qt::Key_Escape); }, {false}},
        {"Return: the default is Cancel", [](QWidget* a) { QTest::keyClick(a, Qt::Key_Return); }, {false}},
    };
    for (const Case& c : cases) {
        answers.clear();
        std::string log = testing::loggedDuring([&] { ask("P", "Tablet"); });
        QWidget* alert = coordinator.forgetAlert();
        ASSERT_NE(alert, nullptr) << c.name;
        EXPECT_NE(log.find("uiDebug: forget presentation requested peerID=P"), std::string::npos) << log;
        EXPECT_TRUE(testing::showsLabel(alert, "Forget Tablet?")) << c.name;
        EXPECT_TRUE(answers.empty()) << "nothing is forgotten before the owner answers";

        // Asked while the first alert is open: the question about Q is skipped, and its callback
        // is not run. That is why each case ends with a single answer, the one about P.
        log = testing::loggedDuring([&] { ask("Q", "Phone"); });
        EXPECT_NE(log.find("uiDebug: forget presentation skipped reason=alreadyPresenting"), std::string::npos) << log;

        c.answer(alert);
        QApplication::processEvents();
        EXPECT_EQ(answers, c.answers) << c.name;
        // processEvents alone leaves deferred deletions pending when it is called outside an event
        // loop. They are sent by hand here, so the alert is really gone before the next case asks
        // for a new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(coordinator.forgetAlert(), nullptr) << c.name;
    }
}

class ControlRequestPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { velkora::testing::application(); }
    void SetUp() override {
        // The callback ignores the request it is given, because the coordinator reads the pending
        // question from the prompt itself.
        prompt->onPending = [this](const PendingInputControlRequest&) { coordinator.showControlRequestPanel(prompt); };
    }
    // The session and the generation together name a question: the same session asks again with a
    // higher generation, as ("a", 1) and then ("a", 2) below.
    void ask(const std::string& session, uint64_t generation, const std::string& name = "Tablet") {
        prompt->request({session, "P", name, generation}, [this](InputControlRequestDecision d) { answers.push_back(d); });
    }

public:
    QWidget* panel() { return coordinator.controlRequestPanel(); }
    QPushButton* button(const QString& text) { return testing::visibleButton(panel(), text); }

protected:
    using Decision = InputControlRequestDecision;
    testing::ManualScheduler main;
    SecurityPresentationCoordinator coordinator{main, {}};
    std::shared_ptr<InputControlRequestPromptModel> prompt = std::make_shared<InputControlRequestPromptModel>(main);
    std::vector<Decision> answers;
};

TEST_F(ControlRequestPanel, GrantsArmAfterASecondForEachQuestion) {
    ask("a", 1, "<i>Tab</i>");
    ASSERT_TRUE(panel() && panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), "Control Request");
    EXPECT_TRUE(testing::showsLabel(panel(), "<i>Tab</i> wants to control this computer"));
    for (auto* l : panel()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const QStringList grants = {"Allow for This Session", "Always Allow This Device"};
    for (const QString& g : grants) EXPECT_FALSE(button(g)->isEnabled()) << g.toStdString();
    EXPECT_TRUE(button("Not Now")->isEnabled());
    EXPECT_TRUE(button("Never Allow Requests")->isEnabled());
    // The grants are visible but still disabled, so the device's input is not held back yet.
    EXPECT_FALSE(ArmedGrants::shared().anyArmed());
    main.advance(std::chrono::seconds(1));
    for (const QString& g : grants) EXPECT_TRUE(button(g)->isEnabled()) << g.toStdString();
    EXPECT_TRUE(ArmedGrants::shared().anyArmed()) << "the device's presses are held back now";

    QTest::mouseClick(button("Allow for This Session"), Qt::LeftButton);
    EXPECT_EQ(answers, std::vector{Decision::allowSession});
    EXPECT_FALSE(panel()->isVisible());
    // Hiding the panel has to release the hold at once, or the session just allowed could not
    // control anything.
    EXPECT_FALSE(ArmedGrants::shared().anyArmed());

    // The next question, with the panel made already, waits its own second.
    ask("a", 2);
    EXPECT_TRUE(panel()->isVisible());
    for (const QString& g : grants) EXPECT_FALSE(button(g)->isEnabled()) << "asked again: " << g.toStdString();
    main.advance(std::chrono::seconds(1));
    // The second question was not armed by the first one's second; it had its own before this
    // click.
    QTest::mouseClick(button("Always Allow This Device"), Qt::LeftButton);
    EXPECT_EQ(answers.back(), Decision::alwaysAllowDevice);
}

TEST_F(ControlRequestPanel, MadeUpPressesGrantNothingWhileEveryRefusalRefuses) {
    struct Case {
        const char* name;
        std::function<void(ControlRequestPanel&)> act;
        std::vector<Decision> answers;
        size_t securityLines;
        // The log line that names the decision and what caused it, or null where the question must
        // stay open. Escape and the close button both give notNow and differ only in the reason.
        const char* resolvedLine;
    } cases[] = {
        {"an accessibility press on Always Allow This Device",
         [](ControlRequestPanel& t) { t.button("Always Allow This Device")->click(); }, {}, 1, nullptr},
        {"Return", [](ControlRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Return); }, {}, 0, nullptr},
        {"Escape", [](ControlRequestPanel& t) { QTest::keyClick(t.panel(), Qt::Key_Escape); }, {Decision::notNow}, 0,
         "inputConsentDebug: promptResolved value=notNow reason=userDecision"},
        {"the close button", [](ControlRequestPanel& t) { t.panel()->close(); }, {Decision::notNow}, 0,
         "inputConsentDebug: promptResolved value=notNow reason=windowClosed"},
        {"a press made by software on Never Allow Requests",
         [](ControlRequestPanel& t) { t.button("Never Allow Requests")->click(); }, {Decision::neverAllowRequests}, 0,
         "inputConsentDebug: promptResolved value=neverAllowRequests reason=userDecision"},
    };
    // Goes up with each case, so every case asks a new question of the same session.
    uint64_t generation = 0;
    for (const Case& c : cases) {
        answers.clear();
        // Settles a question the case before left open. This runs the callback and adds a notNow
        // to the list, so the list has to be cleared a second time before the new question.
        if (prompt->pending()) prompt->resolve(Decision::notNow, "userDecision");
        answers.clear();
        ask("a", ++generation);
        main.advance(std::chrono::seconds(1));
        const std::string log = testing::loggedDuring([&] { c.act(*this); });
        EXPECT_EQ(answers, c.answers) << c.name;
        EXPECT_EQ(occurrences(log, kRefusedLine), c.securityLines) << c.name << log;
        if (c.resolvedLine) {
            // Exactly one: closing a panel hides it too, and that must not resolve the question a
            // second time.
            EXPECT_EQ(occurrences(log, c.resolvedLine), 1u) << c.name << log;
        }
        EXPECT_EQ(prompt->pending().has_value(), c.answers.empty()) << c.name;
        // The panel follows the question: it stays up after a press that was refused and is gone
        // after any answer.
        EXPECT_EQ(panel()->isVisible(), c.answers.empty()) << c.name;
    }
}

TEST_F(ControlRequestPanel, AQuestionThatTimesOutLeavesThePanel) {
    ask("a", 1);
    ASSERT_TRUE(panel()->isVisible());
    main.advance(InputControlRequestPromptModel::kTimeout);
    // Silence becomes notNow, the mildest refusal, and not neverAllowRequests, which would also
    // stop later questions.
    EXPECT_EQ(answers, std::vector{Decision::notNow});
    EXPECT_FALSE(panel()->isVisible());
}

}  // namespace
}  // namespace velkora
