#pragma once
// The questions an app opening asks the person, as dialogs over `parent` that act only through the model:
// which of several new windows to show, and why the opening failed with what can be done next (try again,
// choose a window instead, or give up). Built for one round of the opening; the caller keeps and replaces
// them. `forDrop`: the opening puts its window where its app was dropped. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>

#include "workspace/client/opening/WorkspaceAppOpening.h"

namespace velkora {

class WindowPickerSource;

QMessageBox* openedWindowChoice(QWidget* parent, const std::shared_ptr<WindowPickerSource>& model, const WorkspaceAppOpening& opening,
                                const std::vector<CatalogWindowItem>& candidates);
// "Choose a Window" gives the opening up, then tells `onChooseWindow` the app's name.
QMessageBox* appOpeningFailureAlert(QWidget* parent, const std::shared_ptr<WindowPickerSource>& model,
                                    const WorkspaceAppOpening& opening, WorkspaceAppOpening::Failure failure,
                                    const std::string& senderName, bool forDrop,
                                    std::function<void(const std::string&)> onChooseWindow);

// Whether a new dialog is to be shown: `box` stays while it asks the question of this round
// (`currentRound`); any other is closed, unheard by `owner`, and a presented question takes the round.
bool needsNewDialog(QPointer<QMessageBox>& box, int& round, int currentRound, bool presented, QObject* owner);

}  // namespace velkora
