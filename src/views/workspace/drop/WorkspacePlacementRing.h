#pragma once
// The ring above the pointer that fills clockwise from the top as a circle drawn with a dragged item
// goes round, switching where the item lands: a dark 46-point disc with a faint track, the white arc of
// the progress and, in its middle, the symbol of where the item would go after the switch (a floating
// window over a screen, or a screen split in two panes), with a soft shadow. The drop overlay paints it,
// so it takes no click and is no element of its own for assistive technology. A new progress is reached
// in 0.08 s, straight away with reduced motion. Main thread only.
#include <functional>

#include <QPainter>
#include <QPointF>
#include <QVariantAnimation>

namespace velkora {

class WorkspacePlacementRing final {
public:
    static constexpr double kDiameter = 46;
    static constexpr int kProgressMilliseconds = 80;

    // `changed` is told each time the drawn progress moves on, to paint again.
    explicit WorkspacePlacementRing(std::function<void()> changed);

    // The gesture's progress (clamped to 0...1 when drawn); `toFloating`: the switch makes the item float.
    void show(double progress, bool toFloating, bool reduceMotion);
    double shownProgress() const { return shown_; }
    bool toFloating() const { return toFloating_; }
    void paint(QPainter& painter, QPointF centre) const;

private:
    std::function<void()> changed_;
    QVariantAnimation animation_;
    double target_ = 0;
    double shown_ = 0;
    bool toFloating_ = true;
};

}  // namespace velkora
