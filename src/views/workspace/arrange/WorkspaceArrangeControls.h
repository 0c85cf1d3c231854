#pragma once
// What the workspace layer shows while the tiles are arranged: one grip per divider of the arrangement
// (kept by its place in the list, so a drag survives the moves it makes) and the arrange bar near the
// bottom of the picture, made children of the workspace layer itself (the rest of the layer stays the
// layer's own for clicks). Shown exactly while the model's arranging switch is on; they follow the
// model's changes and the layer's resizes.
#include <functional>
#include <memory>
#include <vector>

#include <QRectF>
#include <QObject>

namespace velkora {

class WorkspaceArrangeBar;
class WorkspaceDividerHandle;
class WorkspaceModel;

class WorkspaceArrangeControls final : public QObject {
public:
    // `picture`: where the stream's picture lies in the layer's coordinates.
    WorkspaceArrangeControls(std::shared_ptr<WorkspaceModel> model, std::function<QRectF()> picture, QWidget* layer);
    ~WorkspaceArrangeControls() override;
    void refresh();
    bool shown() const { return shown_; }
    WorkspaceArrangeBar* bar() const { return bar_; }
    const std::vector<WorkspaceDividerHandle*>& handles() const { return handles_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<WorkspaceModel> model_;
    QWidget* layer_;
    std::function<QRectF()> picture_;
    bool shown_ = false;
    uint64_t observer_ = 0;
    WorkspaceArrangeBar* bar_ = nullptr;
    std::vector<WorkspaceDividerHandle*> handles_;
};

}  // namespace velkora
