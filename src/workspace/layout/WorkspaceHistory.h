#pragma once
// Undo and redo of layout edits: the layouts before recent edits (newest last, at most 20) and the
// layouts undone. A continuous gesture groups its edits into one step: its owner sets `grouping` and
// clears `groupRecorded` when it begins, and clears both when it ends.
#include <optional>
#include <vector>

#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

struct WorkspaceHistory {
    static constexpr size_t kDepth = 20;

    std::vector<WorkspaceLayout> past;
    std::vector<WorkspaceLayout> future;
    bool grouping = false;
    bool groupRecorded = false;
    bool operator==(const WorkspaceHistory&) const = default;

    // `current` is the layout before an edit that changes it; the redo list empties in every case.
    void record(const WorkspaceLayout& current);
    // The layout to show, or none when there is nothing to step to.
    std::optional<WorkspaceLayout> undo(const WorkspaceLayout& current);
    std::optional<WorkspaceLayout> redo(const WorkspaceLayout& current);
    // After a cancelled gesture restored `layout`: its step goes.
    void dropLastIfEqual(const WorkspaceLayout& layout);

private:
    void trim();
};

}  // namespace velkora
