#pragma once
// The save dialog of the diagnostics report: JSON files only, proposing the report's name in the home
// folder. Main thread only.
#include <filesystem>
#include <optional>

class QWidget;

namespace velkora {

// Where the report goes; none when the dialog is cancelled.
std::optional<std::filesystem::path> chooseDiagnosticsReportLocation(QWidget* parent = nullptr);

}  // namespace velkora
