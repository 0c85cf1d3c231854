// The arrangement panel on a private Xvfb: clicks made up through XTEST (the way a device's pointer
// reaches this desktop) and events a client sends never rearrange, while the same XTEST click does
// press an ordinary button on the same server; a made-up Escape still refuses. The pairing panel refuses such a click only on its
// grant: made-up input may still refuse, by its Cancel button or by Escape.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <string>
#include <vector>

#include "pairing/protocol/LogCapture.h"
#include "views/arrangementpanel/PanelClicksOnX.h"
#include "receiver/video/XDisplayFixture.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PanelContents.h"
#include "views/panels/DisplayArrangementPanel.h"
#include "views/panels/PairingPanelView.h"
#include "views/panels/SecurityPresentationCoordinator.h"

namespace velkora::testing {
namespace {

// Checks that the arrangement, pairing, session approval and files panels refuse a grant pressed
// by made-up input, yet can still be declined. A test shows a panel, advances a ManualScheduler by
// one second to arm the grants, makes up input over the shared xcb connection, and spins the event
// loop until a decision or log line appears or a fixed time has passed. Two further tests support
// these: one shows that an XTEST click does press an unguarded button, the other that the guard
// sorts the server's input devices correctly.
const XDisplayEnvironment& displayEnvironment = XDisplayEnvironment::shared();
// Compared whole in refusedOnce() and searched for in captured logs elsewhere, so it must match
// the panels' log line character for character.
constexpr const char* kRefused = "SECURITY: a grant button was pressed by injected input; ignored";

class PanelOnX : public ::testing::Test {
protected:
    void ask() {
        DisplayArrangementConfirmationRequest request;
        request.token = 1;
        request.mainFrame = {0, 0, 1440, 875};
        // The 800-wide frame at x 1440 touches the right edge of the 1440-wide main frame; at x
        // -800 it would touch the left edge, as -800 + 800 = 0.
        request.changes.push_back({2, {1440, 0, 800, 600}, {-800, 0}});
        panel_.showArrangementPanel(request, "Tablet", {},
                                    [this](DisplayArrangementDecision decision) { decisions_.push_back(decision); });
        ASSERT_NE(panel_.window(), nullptr);
        ASSERT_TRUE(panel_.guard().active()) << "the guard reads the server's events";
        ASSERT_TRUE(spinUntil([&] { return exposed(*panel_.window()); }, [] {}));
        // The panel was given main_, so its arming delay passes at once here, without a real
        // second of waiting.
        main_.advance(std::chrono::seconds(1));
        settle(100);  // the first layout and paint
        ASSERT_TRUE(allow().isEnabled());
    }
    QPushButton& allow() { return *panel_.window()->findChild<QPushButton*>("allow"); }
    // Whole-vector equality, so a second refusal or any other line fails as well. A test that
    // checks twice must clear log_ in between.
    bool refusedOnce() const { return log_ == std::vector<std::string>{kRefused}; }

    xcb_connection_t* c_ = displayEnvironment.connection();
    std::vector<std::string> log_;
    ManualScheduler main_;
    // Declared after log_ and main_: its initialiser takes main_, and its callback writes to log_,
    // which therefore outlives it.
    DisplayArrangementPanel panel_{main_, [this](std::string_view line) { log_.emplace_back(line); }};
    std::vector<DisplayArrangementDecision> decisions_;
};

// The control for the refusals below: the same fakeClick() works where no guard stands, so a
// refused click is the guard's doing and not a click that got lost.
TEST_F(PanelOnX, AnXTestClickPressesAnOrdinaryButton) {
    QPushButton button("Plain");
    button.setGeometry(200, 200, 160, 60);
    bool clicked = false;
    QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });
    button.show();
    ASSERT_TRUE(spinUntil([&] { return exposed(button); }, [] {}));
    settle(100);
    fakeClick(c_, centreOf(button));
    EXPECT_TRUE(spinUntil([&] { return clicked; }, [] {}, 5));
}

TEST_F(PanelOnX, MadeUpClicksNeverAnswer) {
    ask();
    fakeClick(c_, centreOf(allow()));
    // Waits for a refusal or a decision, whichever comes first, so that a click which wrongly
    // answers is reported by the checks below.
    ASSERT_TRUE(spinUntil([&] { return !log_.empty() || !decisions_.empty(); }, [] {}, 5)) << "the click reached the panel";
    settle(300);
    EXPECT_TRUE(refusedOnce());
    EXPECT_TRUE(decisions_.empty());

    log_.clear();
    QWidget& window = *panel_.window();
    // The second kind of made-up click is an event sent by a client, with no XTEST device behind
    // it. The event carries both window and screen coordinates, so both arguments name the centre
    // of the same button.
    sendClick(c_, xcb_window_t(window.winId()), allow().mapTo(&window, allow().rect().center()), centreOf(allow()));
    ASSERT_TRUE(spinUntil([&] { return !log_.empty() || !decisions_.empty(); }, [] {}, 5));
    settle(300);
    EXPECT_TRUE(refusedOnce());
    EXPECT_TRUE(decisions_.empty());

    // The owner can still answer.
    QTest::mouseClick(&allow(), Qt::LeftButton);
    // QTest delivers its click inside Qt, not through the X server. A single allow shows that the
    // two refused clicks neither closed the panel nor left an answer behind.
    EXPECT_EQ(decisions_, (std::vector<DisplayArrangementDecision>{DisplayArrangementDecision::allow}));
}

TEST_F(PanelOnX, MadeUpKeysNeverRearrangeAndEscapeRefuses) {
    ask();
    QWidget& window = *panel_.window();
    // The server handles one connection's requests in order, so the focus is on the panel before
    // the first key below is made.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window.winId()), XCB_CURRENT_TIME);
    // Only queues the press and release; the caller's roundTrip() flushes them and waits until the
    // server has handled them.
    auto type = [&](uint8_t keycode) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    for (uint8_t keycode : {uint8_t(36), uint8_t(65), uint8_t(104)}) type(keycode);  // Return, space, KP Enter
    roundTrip(c_);
    // Nothing is expected to happen, so there is no condition to wait for and a fixed time has to
    // pass instead.
    settle(500);
    EXPECT_TRUE(decisions_.empty());
    EXPECT_NE(panel_.window(), nullptr);

    // Escape takes the same path as the keys above and does answer, which shows that keys made up
    // this way reach the panel.
    type(9);  // Escape
    roundTrip(c_);
    EXPECT_TRUE(spinUntil([&] { return !decisions_.empty(); }, [] {}, 5));
    EXPECT_EQ(decisions_, std::vector<DisplayArrangementDecision>{DisplayArrangementDecision::deny});
}

TEST_F(PanelOnX, TellsXTestDevicesFromTheCorePointer) {
    auto* reply = xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr);
    ASSERT_NE(reply, nullptr);
    int xtest = 0, others = 0;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem; xcb_input_xi_device_info_next(&it)) {
        // Names in the reply are not null-terminated, so the length has to be passed along.
        const std::string name(xcb_input_xi_device_info_name(it.data), size_t(xcb_input_xi_device_info_name_length(it.data)));
        const bool named = name.find("XTEST") != std::string::npos;
        // Checked for every device the server lists, in both directions: an XTEST device must be
        // recognised, and another device must not be taken for one.
        EXPECT_EQ(InjectedInputGuard::isXTestDevice(c_, it.data->deviceid), named) << name;
        (named ? xtest : others) += 1;
    }
    // The caller owns the reply, and the iterator points into it, so it is freed only after the
    // loop.
    std::free(reply);
    EXPECT_EQ(xtest, 2) << "the XTEST pointer and keyboard";
    EXPECT_GE(others, 2) << "the core pointer and keyboard";
}

class PairingPanelOnX : public ::testing::Test {
protected:
    void ask() {
        // The request enters the model before the coordinator shows that model. The answer comes
        // back through the callback: true for a grant, false for a refusal.
        prompt_->request(PendingPairing{"P1", "Tablet", PairingBytes(91, 0x42), "482 913", PairingClassification::newPeer, false},
                         std::string("5A1E0000-1111-4222-8333-444455556666"),
                         [this](bool accepted) { answers_.push_back(accepted); });
        coordinator_.showPairingPanel(prompt_);
        ASSERT_NE(panel(), nullptr);
        ASSERT_TRUE(spinUntil([&] { return exposed(*panel()); }, [] {}));
        main_.advance(std::chrono::seconds(1));
        settle(100);
        ASSERT_TRUE(grant().isEnabled());
    }
    QWidget* panel() { return coordinator_.pairingPanel(); }
    // Found by its visible text and dereferenced at once, so it may be called only while the panel
    // is shown.
    QPushButton& grant() { return *visibleButton(panel(), "Codes Match"); }

    xcb_connection_t* c_ = displayEnvironment.connection();
    ManualScheduler main_;
    SecurityPresentationCoordinator coordinator_{main_, {}};
    std::shared_ptr<PairingPromptModel> prompt_ = PairingPromptModel::make(main_);
    std::vector<bool> answers_;
};

TEST_F(PairingPanelOnX, AMadeUpClickIsRefusedOnTheGrantAndRefusesOnCancel) {
    ask();
    // This fixture keeps no log_ of its own, so the refusal is read from what is logged during the
    // click. The panel must also tell the user, by the label awaited inside.
    const std::string log = loggedDuring([&] {
        fakeClick(c_, centreOf(grant()));
        EXPECT_TRUE(spinUntil([&] { return showsLabel(panel(), ReceiverPairingPanelView::refusedGrantText()); }, [] {}, 5));
        settle(300);
    });
    size_t refusals = 0;
    // Each search resumes one character past the last match, so every occurrence is counted once
    // and a doubled log line would give 2.
    for (size_t at = log.find(kRefused); at != std::string::npos; at = log.find(kRefused, at + 1)) ++refusals;
    EXPECT_EQ(refusals, 1u) << log;
    EXPECT_TRUE(answers_.empty());
    // A refused grant leaves the request open, which is what lets the Cancel click below still
    // answer it.
    EXPECT_TRUE(prompt_->pending().has_value());

    fakeClick(c_, centreOf(*visibleButton(panel(), "Cancel")));
    ASSERT_TRUE(spinUntil([&] { return !answers_.empty(); }, [] {}, 5));
    EXPECT_EQ(answers_, std::vector<bool>{false});
}

TEST_F(PairingPanelOnX, AMadeUpEscapeRefuses) {
    ask();
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(panel()->winId()), XCB_CURRENT_TIME);
    // The round trip and the settling let Qt take in the focus change before Escape is made up.
    roundTrip(c_);
    settle(100);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);  // Escape
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c_);
    ASSERT_TRUE(spinUntil([&] { return !answers_.empty(); }, [] {}, 5));
    EXPECT_EQ(answers_, std::vector<bool>{false});
}

// An XTEST click on each armed grant of `panel` is refused with the log line and answers nothing.
void expectMadeUpClicksRefused(xcb_connection_t* c, QWidget* panel, std::initializer_list<const char*> grants,
                               const std::function<bool()>& unanswered) {
    // The grants are tried in turn on one open panel, so each refusal must also leave the next
    // button enabled. The callers record different decision types, hence a callback to ask whether
    // anything was answered.
    for (const char* grant : grants) {
        QPushButton* button = visibleButton(panel, grant);
        // A disabled button would ignore the click and log nothing, so the caller must have
        // advanced the clock past the arming delay first.
        ASSERT_TRUE(button && button->isEnabled()) << grant;
        // Captured afresh for each grant, so one button's refusal cannot stand in for another's.
        const std::string log = loggedDuring([&] {
            fakeClick(c, centreOf(*button));
            settle(300);
        });
        EXPECT_NE(log.find(kRefused), std::string::npos) << grant << log;
        EXPECT_TRUE(unanswered()) << grant;
    }
}

TEST(DisplayRequestOnX, AMadeUpClickIsRefusedOnEveryGrantAndRefusesOnReject) {
    xcb_connection_t* c = displayEnvironment.connection();
    ManualScheduler main;
    SecurityPresentationCoordinator coordinator(main, {});
    auto prompt = std::make_shared<SessionApprovalPromptModel>(main);
    std::vector<SenderApprovalDecision> answers;
    // Set before the approval is added, so that no decision can be made without being recorded.
    prompt->onDecision = [&](const PendingSessionApproval&, SenderApprovalDecision d) { answers.push_back(d); };
    PendingSessionApproval approval;
    approval.id = "a";
    approval.peerID = "P";
    approval.peerName = "Tablet";
    prompt->add(approval);
    coordinator.showSessionApprovalPanel(prompt);
    QWidget* panel = coordinator.approvalPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(spinUntil([&] { return exposed(*panel); }, [] {}));
    main.advance(std::chrono::seconds(1));
    settle(100);

    expectMadeUpClicksRefused(c, panel, {"Allow & Mirror", "Allow & Extend", "Allow Permanently"},
                              [&] { return answers.empty(); });
    // After three refused grants the same kind of click on the rejecting button is taken, and the
    // comparison below demands exactly one decision.
    fakeClick(c, centreOf(*visibleButton(panel, "Reject for This Session")));
    ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }, [] {}, 5));
    EXPECT_EQ(answers, std::vector<SenderApprovalDecision>{SenderApprovalDecision::rejectForSession});
}

// The files panel over the owner's files prompt, on the private X server.
class FilesPromptOnX final : private FilesConsentPrompt::Host {
public:
    explicit FilesPromptOnX(SecurityPresentationCoordinator& coordinator) : coordinator_(coordinator) {}
    FilesConsentPrompt prompt{*this, defaults_};

private:
    bool isInputControlActive() const override { return false; }
    // Called back by the prompt when its request changes, and this is what opens the panel: the
    // test only calls requestFilesConsent() and never shows anything itself.
    void filesRequestChanged() override { coordinator_.showFilesRequest(prompt); }
    void log(std::string_view) override {}

    SecurityPresentationCoordinator& coordinator_;
    MemoryDefaults defaults_;
};

TEST(FilesRequestOnX, AMadeUpClickOnAnArmedGrantIsRefusedAndClosingDeclinesOnce) {
    xcb_connection_t* c = displayEnvironment.connection();
    ManualScheduler main;
    SecurityPresentationCoordinator coordinator(main, {});
    FilesPromptOnX files(coordinator);
    // An empty optional stands for declining, so the vector tells "declined once" from "not
    // answered", which leaves it empty.
    std::vector<std::optional<FilesGrant>> decisions;
    FilesConsentRequest request;
    request.peerID = "P";
    request.sessionID = "s";
    request.name = "Tablet";
    request.decide = [&](std::optional<FilesGrant> grant) { decisions.push_back(grant); };
    files.prompt.requestFilesConsent(request);
    QWidget* panel = coordinator.filesPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(spinUntil([&] { return exposed(*panel); }, [] {}));
    main.advance(std::chrono::seconds(1));
    settle(100);

    expectMadeUpClicksRefused(c, panel, {"Allow This Session", "Always Allow Approved Folders"},
                              [&] { return decisions.empty(); });
    panel->close();
    ASSERT_TRUE(spinUntil([&] { return !decisions.empty(); }, [] {}, 5));
    // Gives a second decision time to arrive, so that the comparison below proves closing answers
    // only once.
    settle(100);
    EXPECT_EQ(decisions, std::vector<std::optional<FilesGrant>>{std::nullopt});
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace velkora::testing
