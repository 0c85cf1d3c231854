/*
 * Moves whole layouts between two stacks with the newest at the back: undo and redo pop from one
 * and push the caller's current layout onto the other.
 */
#include "workspace/layout/WorkspaceHistory.h"

namespace velkora {

void WorkspaceHistory::trim() {
    if (past.size() > kDepth) past.erase(past.begin(), past.end() - long(kDepth));
}

void WorkspaceHistory::record(const WorkspaceLayout& current) {
    future.clear();
    if (grouping) {
        // Only the first record of a group is stored, so one undo goes back to before the gesture.
        if (groupRecorded) return;
        groupRecorded = true;
    }
    // Two equal neighbours would make an undo step that changes nothing.
    if (!past.empty() && past.back() == current) return;
    past.push_back(current);
    trim();
}

std::optional<WorkspaceLayout> WorkspaceHistory::undo(const WorkspaceLayout& current) {
    if (past.empty()) return std::nullopt;
    WorkspaceLayout shown = std::move(past.back());
    past.pop_back();
    future.push_back(current);
    return shown;
}

std::optional<WorkspaceLayout> WorkspaceHistory::redo(const WorkspaceLayout& current) {
    if (future.empty()) return std::nullopt;
    WorkspaceLayout shown = std::move(future.back());
    future.pop_back();
    past.push_back(current);
    trim();
    return shown;
}

void WorkspaceHistory::dropLastIfEqual(const WorkspaceLayout& layout) {
    if (!past.empty() && past.back() == layout) past.pop_back();
}

}  // namespace velkora
