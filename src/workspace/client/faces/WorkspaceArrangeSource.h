#pragma once
// What the arranging controls over the workspace read of it and do to it: the layout as drawn and its
// arranging switch, the presets, the divider moves (a drag one undo step), undo and redo, and the layouts
// saved for the sender. The workspace model implements it; the arrange bar, the divider grips and
// handles see nothing else of the model. Main actor only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/client/core/WorkspaceSavedLayouts.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class WorkspaceArrangeSource {
public:
    virtual ~WorkspaceArrangeSource() = default;

    virtual bool windowMode() const = 0;
    virtual bool overviewOpen() const = 0;
    virtual const std::optional<std::string>& localFullscreen() const = 0;
    virtual const WorkspaceLayout& layout() const = 0;
    virtual WorkspaceSize size() const = 0;
    virtual const std::optional<WorkspaceHinge>& hinge() const = 0;
    virtual int capacity() const = 0;

    virtual bool arranging() const = 0;
    virtual void setArranging(bool arranging) = 0;
    virtual void applyPreset(WorkspacePreset preset) = 0;
    // A divider drag: its moves between these two leave one undo step.
    virtual void beginLayoutGesture() = 0;
    virtual void endLayoutGesture() = 0;
    // Moves a divider by `shift` of the picture, keeping room for every pane's title strip inside
    // `safeArea` and clear of `obstacles` (both normalised to the picture).
    virtual void moveDivider(const WorkspaceDivider& divider, double shift, const std::optional<WorkspaceRect>& safeArea,
                             const std::vector<WorkspaceRect>& obstacles) = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undoLayout() = 0;
    virtual void redoLayout() = 0;
    virtual const std::vector<WorkspaceSavedLayout>& savedLayouts() const = 0;
    virtual void saveLayoutAs(const std::string& name) = 0;
    virtual void applySavedLayout(const std::string& id) = 0;
    virtual void deleteSavedLayout(const std::string& id) = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
