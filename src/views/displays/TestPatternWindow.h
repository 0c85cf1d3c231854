#pragma once
// The test pattern: a full-screen, constantly moving picture on one display (a white field, a drifting
// blue rounded square and a millisecond counter) that makes motion, pacing and delay visible on the
// device. One window per display at most. Main thread only.
// A screen is found by its display identifier: on X the display ID of the RandR monitor it shows, on
// GNOME's compositor that of its connector; the program tells which.
#include <QRect>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "foundation/Executor.h"

class QPainter;
class QScreen;

namespace velkora {

// Seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);
// The counter the pattern shows at `t`: the last six digits of the whole milliseconds.
QString testPatternCounter(double t);
// The square's top-left corner on a canvas of `size` at `t`.
QPointF testPatternSquareOrigin(QSizeF size, double t);
void drawTestPattern(QPainter& painter, QSizeF size, double t);

// Redrawn on every frame with the wall-clock time.
class PatternView final : public QWidget {
public:
    explicit PatternView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct TestPatternScreen {
    std::optional<uint32_t> number;  // the display identifier, when the screen has one
    QRect frame;                     // global coordinates
    QScreen* screen = nullptr;
};
// The display identifier a screen shows; none for a screen without one.
using TestPatternScreenNumber = std::function<std::optional<uint32_t>(const QScreen&)>;
// The toolkit's screens now, in its order, numbered by `number`.
std::vector<TestPatternScreen> numberedTestPatternScreens(const TestPatternScreenNumber& number);
// The X desktop's screens: a screen shows the RandR monitor of its name, whose display ID is its first
// output, else its name atom; a screen named by an output alone (a server without monitors) is that output.
std::vector<TestPatternScreen> systemTestPatternScreens();

class TestPatternWindows {
public:
    using ScreenList = std::function<std::vector<TestPatternScreen>()>;
    explicit TestPatternWindows(Scheduler& main, ScreenList screens = systemTestPatternScreens);
    ~TestPatternWindows();

    // Looks for the display's screen (at once, then every 0.3 s, ten looks in all) and covers it, full
    // screen on that screen.
    void showTestPatternWindow(uint32_t displayID);
    void closeTestPatternWindow(uint32_t displayID);
    // Closes the display's window and shows a new one: what a display made or resized anew gets.
    void reshowTestPatternWindow(uint32_t displayID);
    QWidget* window(uint32_t displayID) const;

private:
    void look(uint32_t displayID, int attempt);

    Scheduler& main_;
    ScreenList screens_;
    std::map<uint32_t, QWidget*> windows_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
