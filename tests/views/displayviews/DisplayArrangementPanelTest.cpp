// The owner's arrangement panel offscreen: what it shows, when Rearrange works, how each way of ending it
// answers, and that keys other than Escape never answer it.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/ManualScheduler.h"
#include "support/QtTestApplication.h"
#include "views/panels/DisplayArrangementPanel.h"

namespace velkora {
namespace {

using Decision = DisplayArrangementDecision;

// Runs the panel on a scheduler whose time moves only through advance(), so arming and time-out
// can be tested to the millisecond. `decisions_` gathers the answers to all questions in the order
// they arrive.
class ArrangementPanel : public ::testing::Test {
public:
    ArrangementPanel() { testing::application(); }

    // Asks about `changes` displays (ids 1..n) moving left of the main display.
    void ask(uint64_t token, size_t changes = 1) {
        DisplayArrangementConfirmationRequest request;
        request.token = token;
        request.deviceName = "Tablet";
        request.mainFrame = {0, 0, 1920, 1080};
        // Each display starts at x 1920, touching the main display's right edge, and goes to
        // -1280, its own width, so that it ends at the left edge at 0. Only id 1 is given a name
        // below; the others show how an unnamed display is labelled.
        for (DisplayID id = 1; id <= changes; ++id) request.changes.push_back({id, {1920, 0, 1280, 800}, {-1280, 0}});
        panel_.showArrangementPanel(request, "Tablet", {{1, "DP-1"}},
                                    [this](Decision decision) { decisions_.push_back(decision); });
    }
    // Needs a question on screen: window() is null once the question has ended.
    QPushButton* button(const char* name) { return panel_.window()->findChild<QPushButton*>(name); }
    // A click of the person at this computer.
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Collects the labels by their shared object name, which the closing "and 2 more" line has
    // too.
    QStringList changeLines() {
        QStringList lines;
        for (auto* label : panel_.window()->findChildren<QLabel*>("change")) lines << label->text();
        return lines;
    }

    testing::ManualScheduler main_;
    DisplayArrangementPanel panel_{main_, [](std::string_view) {}};
    std::vector<Decision> decisions_;
};

TEST_F(ArrangementPanel, ShowsTheDeviceAndAtMostFourMoves) {
    // Six moves give four lines of their own and a fifth that counts the other two.
    ask(1, 6);
    ASSERT_NE(panel_.window(), nullptr);
    EXPECT_TRUE(panel_.window()->isVisible());
    EXPECT_EQ(panel_.window()->windowTitle(), "Display Arrangement");
    EXPECT_EQ(panel_.window()->findChild<QLabel*>("heading")->text(), "Tablet wants to rearrange this computer's displays");
    EXPECT_EQ(panel_.window()->findChild<QLabel*>("note")->text(),
              "The new arrangement is used right away and goes back after 15 seconds unless the device keeps it.");
    EXPECT_EQ(button("allow")->text(), "Rearrange");
    const QStringList lines = changeLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "DP-1: right of the main display (1920, 0) → left of the main display (-1280, 0)");
    EXPECT_TRUE(lines[1].startsWith("Display 2: "));
    EXPECT_EQ(lines[4], "and 2 more");
}

TEST_F(ArrangementPanel, RearrangeWorksOnlyOnceArmedAndDontAllowAtOnce) {
    ask(1);
    // Arming takes one second: at 999 ms the button is still disabled, and one millisecond later
    // it works.
    main_.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(button("allow")->isEnabled());
    click("allow");
    EXPECT_TRUE(decisions_.empty()) << "too early";
    main_.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(button("allow")->isEnabled());
    // QPushButton::click() emits the signal with no mouse event behind it. Even an armed Rearrange
    // ignores that, while the mouse click that follows is accepted.
    button("allow")->click();
    EXPECT_TRUE(decisions_.empty()) << "a press made by software";
    click("allow");
    EXPECT_EQ(decisions_, std::vector<Decision>{Decision::allow});

    ask(2);
    click("deny");
    EXPECT_EQ(decisions_, (std::vector<Decision>{Decision::allow, Decision::deny})) << "refusing needs no arming";
}

TEST_F(ArrangementPanel, EachWayOfEndingAnswersOnce) {
    // `end` gets the fixture as a parameter, so the table can be built once and run against the
    // same panel. An empty `expected` means that the question closes without answering.
    struct Case {
        const char* name;
        std::function<void(ArrangementPanel&)> end;
        std::vector<Decision> expected;
    };
    const Case cases[] = {
        {"Rearrange", [](ArrangementPanel& t) { t.main_.advance(std::chrono::seconds(1)); t.click("allow"); }, {Decision::allow}},
        {"Don't Allow", [](ArrangementPanel& t) { t.button("deny")->click(); }, {Decision::deny}},
        {"Escape", [](ArrangementPanel& t) { QTest::keyClick(t.panel_.window(), Qt::Key_Escape); }, {Decision::deny}},
        {"closing the panel", [](ArrangementPanel& t) { t.panel_.window()->close(); }, {Decision::deny}},
        {"a minute without an answer", [](ArrangementPanel& t) { t.main_.advance(DisplayArrangementPanel::kTimeout); },
         {Decision::deny}},
        {"withdrawn by its token", [](ArrangementPanel& t) { t.panel_.dismissArrangementPanel(7); }, {}},
    };
    // The rounds share one panel and one token, so a question left open would turn the next ask()
    // into a busy answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decisions_.clear();
        ask(7);
        c.end(*this);
        EXPECT_EQ(panel_.window(), nullptr);
        main_.advance(DisplayArrangementPanel::kTimeout);  // a time-out that outlives its question does nothing
        EXPECT_EQ(decisions_, c.expected);
    }
}

TEST_F(ArrangementPanel, OneQuestionAtATime) {
    ask(1);
    main_.advance(std::chrono::milliseconds(600));
    ask(2);
    // The second question is answered busy at once, through its own callback, and the first stays
    // on screen.
    EXPECT_EQ(decisions_, (std::vector<Decision>{Decision::busy}));
    panel_.dismissArrangementPanel(2);  // not the question shown
    ASSERT_NE(panel_.window(), nullptr);
    // 600 + 400 ms is exactly the arming second of the first question. Had the second one
    // restarted it, only 400 ms would have passed and the button would still be disabled.
    main_.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(button("allow")->isEnabled()) << "the shown question keeps its arming";
    // One second is already used up, so this lands exactly on the first question's time-out.
    main_.advance(DisplayArrangementPanel::kTimeout - std::chrono::seconds(1));
    EXPECT_EQ(decisions_, (std::vector<Decision>{Decision::busy, Decision::deny})) << "and its time-out";
    ask(3);  // the panel is free again
    EXPECT_NE(panel_.window(), nullptr);
}

TEST_F(ArrangementPanel, KeysOtherThanEscapeNeverAnswer) {
    ask(1);
    // Arms Rearrange first; otherwise a key that reached it would do nothing and the test would
    // pass without proving anything.
    main_.advance(std::chrono::seconds(1));
    // In a dialog Qt gives Return to a default or auto-default button, and Space goes to the one
    // with focus, so all three have to be off.
    for (auto* b : {button("allow"), button("deny")}) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Tab}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The release matters as well: a Qt button pressed with Space clicks when the key comes
        // up.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(panel_.window(), &press);
        QCoreApplication::sendEvent(panel_.window(), &release);
    }
    EXPECT_TRUE(decisions_.empty());
    EXPECT_NE(panel_.window(), nullptr);
}

}  // namespace
}  // namespace velkora
