// A text field's caret rests after a while without input and blinks again at the next key: counted as
// the field's redraws while nothing else changes, never as how long anything took.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleHints>

#include <chrono>
#include <thread>

#include "QtSupport.h"
#include "views/qt/CaretBlinkTimeout.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

class CountingField : public QLineEdit {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QLineEdit::paintEvent(event);
    }
};

// The field's redraws while the event loop runs for `span` and nothing is typed.
int paintsOver(CountingField& field, std::chrono::milliseconds span) {
    field.paints = 0;
    for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return field.paints;
}

TEST(CaretBlink, TheCaretRestsWithoutInputAndBlinksAgainAtTheNextKey) {
    testing::application();
    auto* hints = QGuiApplication::styleHints();
    const int desktops = hints->cursorFlashTime();
    hints->setCursorFlashTime(400);  // a caret that blinks, whatever the test platform says
    {
        CaretBlinkTimeout timeout(300ms);
        CountingField field;
        field.show();
        field.activateWindow();
        field.setFocus();
        // Blinking: the field is redrawn at each change of the caret.
        EXPECT_GE(paintsOver(field, 250ms), 1);
        // Rested: the caret stays lit and the field is left alone.
        for (int i = 0; i < 100 && !timeout.resting(); ++i) paintsOver(field, 20ms);
        ASSERT_TRUE(timeout.resting());
        EXPECT_EQ(hints->cursorFlashTime(), 0);
        paintsOver(field, 100ms);  // the redraw that lights the caret for good
        EXPECT_EQ(paintsOver(field, 1500ms), 0) << "the resting caret still redraws the field";

        // A key brings the blinking back at the desktop's pace.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&field, &press);
        EXPECT_FALSE(timeout.resting());
        EXPECT_EQ(hints->cursorFlashTime(), 400);
        EXPECT_EQ(field.text().toStdString(), "a");
        EXPECT_GE(paintsOver(field, 250ms), 1);
    }
    // Gone, it leaves the desktop's pace in place.
    EXPECT_EQ(hints->cursorFlashTime(), 400);
    hints->setCursorFlashTime(desktops);
}

TEST(CaretBlink, ADesktopThatKeepsTheCaretStillIsLeftAsItIs) {
    testing::application();
    auto* hints = QGuiApplication::styleHints();
    const int desktops = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    {
        CaretBlinkTimeout timeout(50ms);
        CountingField field;
        field.show();
        paintsOver(field, 200ms);
        EXPECT_FALSE(timeout.resting());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&field, &press);
        EXPECT_EQ(hints->cursorFlashTime(), 0);
    }
    EXPECT_EQ(hints->cursorFlashTime(), 0);
    hints->setCursorFlashTime(desktops);
}

}  // namespace
}  // namespace velkora
