/*
 * Runs a folder dialog to its end and turns the selection into plain strings, with cancelling kept
 * apart from any list of folders.
 */
#include "views/settings/ApprovedFolderChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace velkora {

std::optional<std::vector<std::string>> chooseApprovedFolders() {
    QFileDialog dialog(nullptr, "Choose folders connected devices may browse.", QDir::homePath());
    dialog.setObjectName("approvedFolderChooser");
    // Set before the views are looked up below: a native dialog has no child views whose selection
    // mode could be changed.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, "Approve");
    // The toolkit's dialog picks one folder unless its views allow more.
    for (auto* view : dialog.findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The dialog has a list view and a detail view, and the user can switch between them, so both
    // need the wider mode.
    for (auto* view : dialog.findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> folders;
    for (const QString& path : dialog.selectedFiles()) folders.push_back(path.toStdString());
    return folders;
}

}  // namespace velkora
