#pragma once
// What the workspace layer shows while the tiles are arranged: one grip per divider of the arrangement
// (kept by its place in the list, so a drag survives the moves it makes) and the arrange bar near the
// bottom of the picture, made children of the workspace layer itself (the rest of the layer stays the
// layer's own for clicks). The bar and the grips' capsules keep clear of the host's controls over the
// picture, and each capsule keeps clear of the other grips, so that the grip drawn is the one a press there takes. Shown exactly while the model's arranging switch is on; they follow the model's changes, the
// layer's resizes and `refresh` when the host's controls move.
#include <functional>
#include <memory>
#include <vector>

#include <QRectF>
#include <QObject>

#include "views/workspace/chrome/ChromeGeometry.h"

namespace velkora {

class WorkspaceArrangeBar;
class WorkspaceDividerHandle;
class WorkspaceArrangeSource;

class WorkspaceArrangeControls final : public QObject {
public:
    // `surroundings`: the picture, the safe area and the host's controls (with the screen's divisions) in
    // the layer's coordinates.
    WorkspaceArrangeControls(std::shared_ptr<WorkspaceArrangeSource> model, std::function<ChromeSurroundings()> surroundings,
                             QWidget* layer);
    ~WorkspaceArrangeControls() override;
    void refresh();
    bool shown() const { return shown_; }
    WorkspaceArrangeBar* bar() const { return bar_; }
    const std::vector<WorkspaceDividerHandle*>& handles() const { return handles_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<WorkspaceArrangeSource> model_;
    QWidget* layer_;
    std::function<ChromeSurroundings()> surroundings_;
    bool shown_ = false;
    uint64_t observer_ = 0;
    WorkspaceArrangeBar* bar_ = nullptr;
    std::vector<WorkspaceDividerHandle*> handles_;
};

}  // namespace velkora
