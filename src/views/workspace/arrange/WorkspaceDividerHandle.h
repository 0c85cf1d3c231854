#pragma once
// The grip on one divider between panes while the tiles are arranged: a light capsule with a dark rim (seen
// over white and black windows alike) whose tool tip says what dragging it does, and whose touch area
// is the divider's whole hit rectangle, drawn on the stretch of it that the host's controls leave free. A drag of at least 10 points moves the divider by the pointer's
// movement across it, as a share of the picture; all the moves of one drag are one undo step. Screen
// readers see it as "Resize tiles" where the capsule is drawn, with increase and decrease actions, each
// one step of 0.05.
#include <memory>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "views/workspace/arrange/DividerMoveStep.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

class WorkspaceArrangeSource;

class WorkspaceDividerHandle final : public QWidget {
public:
    static constexpr double kDragThreshold = 10;
    static constexpr double kStep = 0.05;

    WorkspaceDividerHandle(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent);
    ~WorkspaceDividerHandle() override;
    // The divider as the arrangement gives it now, the picture it lies on and what the capsule keeps clear
    // of (the host's controls and the screen's divisions), in the parent's coordinates.
    void place(const WorkspaceDivider& divider, const QRectF& picture, const std::vector<QRectF>& obstacles);
    // What the panes' title strips keep room beside when the handle moves the divider.
    void keepRoom(const ChromeSurroundings& around) { drag_.keepRoom(around); }
    // Where the capsule is drawn, in the handle's coordinates.
    QRectF capsule() const { return capsule_; }
    // One assistive step: +1 or -1 (any other value moves nothing).
    void step(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void endDrag();

    std::shared_ptr<WorkspaceArrangeSource> model_;
    WorkspaceDivider divider_;
    QRectF picture_;
    QRectF capsule_;
    bool pressed_ = false;
    QPointF pressedAt_;  // global position of the press
    DividerMoveStep drag_;
};

}  // namespace velkora
