#pragma once
// The picker's strip of layout shapes: one button per shape that fits the workspace, each drawn as a small
// picture of its panes. Every shape with as many panes as the workspace has tiles is marked. It holds no
// state of its own beyond what it was last shown, and reports a pick through its callback.
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QRectF>
#include <QScrollArea>

#include "workspace/layout/WorkspaceArrangement.h"

class QHBoxLayout;

namespace velkora {

class WorkspacePresetButton final : public QAbstractButton {
public:
    static constexpr int kWidth = 52, kHeight = 34;
    WorkspacePresetButton(QWidget* parent, WorkspacePreset preset, bool marked);
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    WorkspacePreset preset() const { return preset_; }
    bool marked() const { return marked_; }
    // The outline of each of the preset's panes on a canvas of `size`, in the order the panes are laid out.
    static std::vector<QRectF> paneOutlines(WorkspacePreset preset, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspacePreset preset_;
    bool marked_;
    std::vector<QRectF> outlines_;
};

class WorkspacePresetsView final : public QScrollArea {
public:
    WorkspacePresetsView(QWidget* parent, std::function<void(WorkspacePreset)> onPick);
    // Offers the shapes for `capacity` panes, marking those with `tileCount` panes.
    void showFor(int capacity, int tileCount);
    const std::vector<WorkspacePresetButton*>& buttons() const { return buttons_; }

private:
    std::function<void(WorkspacePreset)> onPick_;
    QWidget* strip_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    std::vector<WorkspacePresetButton*> buttons_;
    int capacity_ = -1;
    int tileCount_ = -1;
};

}  // namespace velkora
