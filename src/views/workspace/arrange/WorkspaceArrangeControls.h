#pragma once
// What the workspace layer shows while the tiles are arranged: one grip per divider of the arrangement
// (kept by its place in the list, so a drag survives the moves it makes) and the arrange bar near the
// bottom of the picture. Shown exactly while the model's arranging switch is on; it redraws on the
// model's changes and its layer's resizes.
#include <functional>
#include <memory>
#include <vector>

#include <QRectF>
#include <QWidget>

namespace velkora {

class WorkspaceArrangeBar;
class WorkspaceDividerHandle;
class WorkspaceModel;

class WorkspaceArrangeControls final : public QWidget {
public:
    // `picture`: where the stream's picture lies in the parent's coordinates.
    WorkspaceArrangeControls(std::shared_ptr<WorkspaceModel> model, std::function<QRectF()> picture, QWidget* parent);
    ~WorkspaceArrangeControls() override;
    void refresh();
    WorkspaceArrangeBar* bar() const { return bar_; }
    const std::vector<WorkspaceDividerHandle*>& handles() const { return handles_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<WorkspaceModel> model_;
    std::function<QRectF()> picture_;
    uint64_t observer_ = 0;
    WorkspaceArrangeBar* bar_ = nullptr;
    std::vector<WorkspaceDividerHandle*> handles_;
};

}  // namespace velkora
