#pragma once
// The presets offered for a canvas and the names they are offered under.
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

// Every preset whose pane count is at most `capacity`, in the order they are offered; none below 1.
std::vector<WorkspacePreset> workspacePresetsFitting(int capacity);
std::string workspacePresetTitle(WorkspacePreset preset);

}  // namespace velkora
