// The clipboard consent panel on a private Xvfb: its allowing buttons wake after a second, a click made
// up through XTEST is refused and logged while the panel stays, and closing it answers "no" once.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "views/arrangementpanel/PanelClicksOnX.h"
#include "receiver/video/XDisplayFixture.h"
#include "support/ManualScheduler.h"
#include "views/panels/ClipboardConsentPanel.h"

namespace velkora::testing {
namespace {

// Puts requests through a presenter to a real consent panel and checks which input may answer
// them. Each test calls ask(), which waits until the window is exposed, then acts on a button or
// the window and reads decisions_, and log_ where a refusal is in question. Input made through the
// X connection returns to Qt as server events, so those tests spin the event loop before they
// check; QPushButton::click() stays inside Qt and is checked at once. The panel's one-second delay
// passes in real time, while tests that ask repeatedly also advance main_ between requests.
const XDisplayEnvironment& clipboardDisplay = XDisplayEnvironment::shared();

class ClipboardPanelOnX : public ::testing::Test {
protected:
    // Exposure is awaited because XTEST clicks land by screen position, so a window the server has
    // not shown yet would miss them.
    void ask(bool alwaysAllowed) {
        presenter_.request("s1", "", "Tablet", alwaysAllowed, [this](ClipboardConsentDecision d) { decisions_.push_back(d); });
        ASSERT_NE(panel_.window(), nullptr);
        ASSERT_TRUE(panel_.guard().active());
        ASSERT_TRUE(spinUntil([&] { return exposed(*panel_.window()); }, [] {}));
    }
    // Gives null when the open panel has no button of that object name, which
    // AlwaysAllowOnlyWhenOffered relies on. It needs an open panel, as window() is null once a
    // request is answered.
    QPushButton* button(const char* name) { return panel_.window()->findChild<QPushButton*>(name); }

    xcb_connection_t* c_ = clipboardDisplay.connection();
    std::vector<std::string> log_;
    ClipboardConsentPanel panel_{[this](std::string_view line) { log_.emplace_back(line); }};
    ManualScheduler main_;
    // Declared after panel_ and main_ because it is built from both; members are destroyed in
    // reverse order, so it also goes before them.
    ClipboardConsentPresenter presenter_{panel_, main_};
    std::vector<ClipboardConsentDecision> decisions_;
};

TEST_F(ClipboardPanelOnX, InjectedClicksAreRefusedAndClosingDeclinesOnce) {
    ask(true);
    EXPECT_EQ(panel_.window()->windowTitle(), "Clipboard Request");
    ASSERT_NE(button("allowSession"), nullptr);
    EXPECT_FALSE(button("allowSession")->isEnabled()) << "not before a second has passed";
    EXPECT_FALSE(button("alwaysAllow")->isEnabled());
    EXPECT_TRUE(button("notNow")->isEnabled());
    settle(1100);
    EXPECT_TRUE(button("allowSession")->isEnabled());
    EXPECT_TRUE(button("alwaysAllow")->isEnabled());

    fakeClick(c_, centreOf(*button("allowSession")));
    // Either outcome ends the wait, so a click that got through fails on the checks below instead
    // of running into the timeout.
    ASSERT_TRUE(spinUntil([&] { return !log_.empty() || !decisions_.empty(); }, [] {}, 5));
    // Leaves time for a second log line or a late decision, which the exact comparisons below
    // would then catch.
    settle(200);
    EXPECT_EQ(log_, std::vector<std::string>{"SECURITY: a grant button was pressed by injected input; ignored"});
    EXPECT_TRUE(decisions_.empty());
    ASSERT_NE(panel_.window(), nullptr) << "the panel stays";

    panel_.window()->close();
    settle(50);
    EXPECT_EQ(decisions_, std::vector<ClipboardConsentDecision>{ClipboardConsentDecision::deny});
    EXPECT_EQ(panel_.window(), nullptr);
}

// Declining is never guarded: a made-up click on Not Now and a made-up Escape each answer "no" once, and
// log nothing.
TEST_F(ClipboardPanelOnX, MadeUpInputMayDecline) {
    // The lambdas look up the button and the window id when they run, since no panel is open while
    // this array is built.
    const std::function<void()> declines[] = {
        [this] { fakeClick(c_, centreOf(*button("notNow"))); },
        [this] {
            // XTEST keys go to the window that holds the focus, so the panel takes it first. The
            // round trip makes the server handle the request, and the settling lets Qt see the
            // focus change before the key arrives.
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(panel_.window()->winId()), XCB_CURRENT_TIME);
            roundTrip(c_);
            settle(100);
            xcb_test_fake_input(c_, XCB_KEY_PRESS, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);  // Escape
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            roundTrip(c_);
        },
    };
    for (size_t i = 0; i < std::size(declines); ++i) {
        SCOPED_TRACE(i == 0 ? "Not Now" : "Escape");
        decisions_.clear();
        ask(true);
        settle(1100);
        declines[i]();
        ASSERT_TRUE(spinUntil([&] { return !decisions_.empty(); }, [] {}, 5));
        settle(100);
        EXPECT_EQ(decisions_, std::vector<ClipboardConsentDecision>{ClipboardConsentDecision::deny});
        EXPECT_EQ(panel_.window(), nullptr);
        // log_ is not cleared between the rounds, so on the second one this covers both.
        EXPECT_TRUE(log_.empty());
        main_.advance(std::chrono::milliseconds(400));
    }
}

TEST_F(ClipboardPanelOnX, AlwaysAllowOnlyWhenOffered) {
    struct Case {
        bool alwaysAllowed;
        bool hasAlways, hasCaption;
    };
    // The button and the caption exclude each other: an offer of always allowing shows the button
    // alone, and its absence shows the caption alone.
    for (const Case& c : {Case{true, true, false}, Case{false, false, true}}) {
        decisions_.clear();
        ask(c.alwaysAllowed);
        EXPECT_EQ(button("alwaysAllow") != nullptr, c.hasAlways);
        EXPECT_EQ(panel_.window()->findChild<QLabel*>("caption") != nullptr, c.hasCaption);
        const auto headline = panel_.window()->findChild<QLabel*>("headline");
        ASSERT_NE(headline, nullptr);
        EXPECT_EQ(headline->text(), "Tablet wants to share the clipboard with this computer");
        button("notNow")->click();
        EXPECT_EQ(decisions_, std::vector<ClipboardConsentDecision>{ClipboardConsentDecision::deny});
        main_.advance(std::chrono::milliseconds(400));
    }
}

TEST_F(ClipboardPanelOnX, ThePanelIsTallEnoughForEveryTextAtItsWidth) {
    // Both variants are measured because they hold different texts, the caption being present only
    // when always allowing is not offered.
    for (bool alwaysAllowed : {true, false}) {
        ask(alwaysAllowed);
        QWidget* window = panel_.window();
        const auto labels = window->findChildren<QLabel*>();
        ASSERT_GE(labels.size(), 2);
        for (QLabel* label : labels) {
            // Each wrapped text gets the lines it needs at the width it has, and lies inside the panel.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
            // The label's origin is mapped to the window first, since a label's own geometry is
            // relative to its direct parent.
            EXPECT_TRUE(window->rect().contains(QRect(label->mapTo(window, QPoint(0, 0)), label->size())))
                << label->objectName().toStdString();
        }
        button("notNow")->click();
        main_.advance(std::chrono::milliseconds(400));
    }
}

TEST_F(ClipboardPanelOnX, AnArmedButtonAnswers) {
    ask(true);
    settle(1100);
    // click() involves no X event, so nothing marks the press as injected. The same button refuses
    // an XTEST click in the first test, which ties that refusal to where the input came from and
    // not to the button.
    button("allowSession")->click();
    EXPECT_EQ(decisions_, std::vector<ClipboardConsentDecision>{ClipboardConsentDecision::session});
    EXPECT_EQ(panel_.window(), nullptr);
}

}  // namespace
}  // namespace velkora::testing
