#pragma once
// The small row of buttons over the picture while one pane is full screen on this computer: leave full
// screen, fill the pane or fit the content, reset the pane's view, and the settings when the hosting
// window offers them. It comes up when full screen starts in Window view, after each of its buttons and
// on every press or touch in its window, and goes 3 s after the last of these (0.4 s fade), except while
// an assistive technology is active.
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "foundation/Executor.h"

class QToolButton;

namespace velkora {

class PaneLabelsSource;

class FullscreenStrip final : public QWidget {
public:
    static constexpr Duration kShownFor = std::chrono::seconds(3);
    static constexpr Duration kFadeFor = std::chrono::milliseconds(400);
    FullscreenStrip(QWidget* parent, std::shared_ptr<PaneLabelsSource> model, Scheduler& timers);
    ~FullscreenStrip() override;
    // None: no "Settings" button.
    void setOnSettings(std::function<void()> onSettings);
    // Follows the model: shown for its full-screen pane, brought up when that pane changes.
    void refresh();
    // Up now, and gone 3 s later unless something brings it up again.
    void bringUp();
    // Whether the strip is up (it may be drawn anyway while an assistive technology is active).
    bool up() const { return up_; }
    // Whether a screen reader is on, read each time the strip comes up; the desktop's answer unless replaced.
    std::function<bool()> assistiveTechnologyActive;
    // Runs after the strip came up or went.
    std::function<void()> shownChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QToolButton* addButton(const QString& name, const QString& glyph, std::function<void()> action);
    void rebuild();
    void applyVisibility();

    std::shared_ptr<PaneLabelsSource> model_;
    Scheduler& timers_;
    std::function<void()> onSettings_;
    std::optional<std::string> pane_;
    bool up_ = true;
    bool fading_ = false;
    Timer fadeEnd_;
    bool screenReader_ = false;  // as read when the strip last came up
    Timer hide_;
    QToolButton* fit_ = nullptr;
};

}  // namespace velkora
