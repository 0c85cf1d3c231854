#pragma once
// The line grips of the dividers outside arranging: one per divider of the arrangement (kept by its place
// in the list, so a drag survives the moves it makes), children of the workspace layer, shown while Window
// view is on with a picture, the tiles are not being arranged, the window picker is closed, no pane fills the picture here and no
// screen reader listens (its users move dividers with the arranging handles). The grips keep clear of the
// floats and their label chips. They follow the model's changes and the layer's resizes, and tell where
// they take presses, which the layer must let through to them.
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QRegion>

#include "views/workspace/chrome/ChromeGeometry.h"

namespace velkora {

class WorkspaceDividerGrip;
class WorkspaceArrangeSource;

class WorkspaceDividerGrips final : public QObject {
public:
    // `surroundings`: the picture and what lies around it, in the layer's coordinates.
    WorkspaceDividerGrips(std::shared_ptr<WorkspaceArrangeSource> model, std::function<ChromeSurroundings()> surroundings, QWidget* layer);
    ~WorkspaceDividerGrips() override;
    // A screen reader runs (the grips then go); the desktop's screen reader status by default.
    std::function<bool()> assistiveTechnologyActive;
    void refresh();
    const std::vector<WorkspaceDividerGrip*>& grips() const { return grips_; }
    // Where the grips take presses, in the layer's coordinates; told by `regionChanged`.
    QRegion clickRegion() const;
    std::function<void()> regionChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeGrips(size_t keep);

    std::shared_ptr<WorkspaceArrangeSource> model_;
    QWidget* layer_;
    std::function<ChromeSurroundings()> surroundings_;
    uint64_t observer_ = 0;
    std::vector<WorkspaceDividerGrip*> grips_;
    QRegion region_;
};

}  // namespace velkora
