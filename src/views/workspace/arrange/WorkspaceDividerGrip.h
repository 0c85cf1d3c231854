#pragma once
// The grip on one divider between panes outside arranging: a strip along the divider's line, marked by a
// small capsule at its middle, that a press held for 0.35 s without moving more than 10 points takes hold
// of; it then lights up as a blue capsule and a drag moves the divider as the arranging capsule does, all
// of the drag one undo step. Its tool tip says so.
// Until it is held only the stretches of the strip that the floats and their chips leave free take a
// press (a divider wholly under them cannot be taken); while it is held the whole strip does.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "views/workspace/arrange/DividerMoveStep.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

class WorkspaceArrangeSource;

class WorkspaceDividerGrip final : public QWidget {
public:
    static constexpr std::chrono::milliseconds kHoldTime{350};
    static constexpr double kHoldSlack = 10;

    WorkspaceDividerGrip(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent);
    ~WorkspaceDividerGrip() override;
    // The divider as the arrangement gives it now, the picture it lies on and what the grip cannot be
    // started under, in the parent's coordinates.
    void place(const WorkspaceDivider& divider, const QRectF& picture, const std::vector<QRectF>& obstacles);
    // What the panes' title strips keep room beside when the grip moves the divider.
    void keepRoom(const ChromeSurroundings& around) { drag_.keepRoom(around); }
    bool held() const { return held_; }
    // Where a press takes the grip, in the parent's coordinates; told by `touchAreaChanged`.
    QRegion touchArea() const;
    std::function<void()> touchAreaChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeHold();
    void letGo();
    // Where the mark of a grip not held is drawn: a shorter capsule than `capsule`, the held one.
    QRectF restingCapsule(const QRectF& capsule) const;
    void applyTouchArea();

    std::shared_ptr<WorkspaceArrangeSource> model_;
    WorkspaceDivider divider_;
    QRectF picture_;
    QRegion free_;  // the free stretches, in the grip's coordinates
    QTimer hold_;
    bool placed_ = false;
    bool pressed_ = false;
    bool held_ = false;
    QPointF pressedAt_, lastAt_, heldAt_;  // global positions
    DividerMoveStep drag_;
};

}  // namespace velkora
