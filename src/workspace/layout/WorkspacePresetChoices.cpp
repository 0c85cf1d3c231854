/*
 * Picks the presets that fit a number of panes by walking the preset values in order, and gives
 * each one its display title.
 */
#include "workspace/layout/WorkspacePresetChoices.h"

namespace velkora {

std::vector<WorkspacePreset> workspacePresetsFitting(int capacity) {
    std::vector<WorkspacePreset> out;
    // The walk goes through the underlying integers, so the enumerators must be consecutive, with
    // single first and primaryPlusFour last. A preset added outside that range would not be
    // offered.
    for (int raw = int(WorkspacePreset::single); raw <= int(WorkspacePreset::primaryPlusFour); ++raw) {
        const auto preset = WorkspacePreset(raw);
        if (workspacePresetPaneCount(preset) <= capacity) out.push_back(preset);
    }
    return out;
}

std::string workspacePresetTitle(WorkspacePreset preset) {
    // Without a default case the compiler can warn when a new preset has no title.
    switch (preset) {
        case WorkspacePreset::single: return "One window";
        case WorkspacePreset::sideBySide: return "Two side by side";
        case WorkspacePreset::stacked: return "Two stacked";
        case WorkspacePreset::primaryPlusTwo: return "One large and two small";
        case WorkspacePreset::threeColumns: return "Three side by side";
        case WorkspacePreset::threeRows: return "Three stacked";
        case WorkspacePreset::grid2x2: return "Four in a grid";
        case WorkspacePreset::grid3x2: return "Six, three across";
        case WorkspacePreset::grid2x3: return "Six, two across";
        case WorkspacePreset::grid3x3: return "Nine in a grid";
        case WorkspacePreset::primaryPlusFour: return "One large and four small";
    }
    return "";
}

}  // namespace velkora
