/*
 * Runs a modal file dialog and turns its outcome into a path or none; it only picks the place and
 * writes nothing.
 */
#include "views/diagnostics/DiagnosticsReportSaveDialog.h"

#include <QDir>
#include <QFileDialog>

#include "diagnostics/StreamDiagnosticsExport.h"

namespace velkora {

std::optional<std::filesystem::path> chooseDiagnosticsReportLocation(QWidget* parent) {
    QFileDialog dialog(parent, "Export Diagnostics", QDir::homePath());
    dialog.setObjectName("diagnosticsReportSaveDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("JSON (*.json)");
    // A name typed without a suffix gets this one: `report` comes back as `report.json`.
    dialog.setDefaultSuffix("json");
    dialog.selectFile(kDiagnosticsReportFileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog that yields no name counts as cancelled.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace velkora
