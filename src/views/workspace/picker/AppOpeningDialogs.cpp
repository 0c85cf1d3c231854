/*
 * Builds the message boxes for an app opening and tells when one has to be replaced. The two
 * builders return a box that is not yet open; the caller opens it and adds its own handlers, and
 * the box deletes itself on closing, so it should be held through a QPointer. Button presses go to
 * the model, while needsNewDialog() compares rounds so that repeated model changes don't put up
 * the same question twice.
 */
#include "views/workspace/picker/AppOpeningDialogs.h"

#include <QPushButton>

#include "views/qt/ViewStyle.h"
#include "views/workspace/picker/PickerTexts.h"
#include "workspace/client/faces/WindowPickerSource.h"

namespace velkora {

namespace {

QString dialogText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QMessageBox* openedWindowChoice(QWidget* parent, const std::shared_ptr<WindowPickerSource>& model, const WorkspaceAppOpening& opening,
                                const std::vector<CatalogWindowItem>& candidates) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Choose a Window"),
                                dialogText(PickerTexts::choiceTitle(opening.name)), QMessageBox::NoButton, parent);
    // App and window names go into these texts, and Qt would otherwise guess whether they are rich
    // text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(dialogText(PickerTexts::choiceMessage(opening)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The open box doesn't keep the model alive; once the model is gone, its buttons just close
    // the box.
    const std::weak_ptr<WindowPickerSource> weak = model;
    for (const auto& window : candidates) {
        QPushButton* button = box->addButton(controlText(PickerTexts::windowLabel(window)), QMessageBox::AcceptRole);
        // The id and generation are copied because candidates may be gone by the time the button
        // is clicked.
        QObject::connect(button, &QPushButton::clicked, box, [weak, id = window.id, generation = window.generation] {
            if (auto model = weak.lock()) model->pickOpenedWindow(id, generation);
        });
    }
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QObject::connect(cancel, &QPushButton::clicked, box, [weak] {
        if (auto model = weak.lock()) model->cancelAppOpening();
    });
    return box;
}

QMessageBox* appOpeningFailureAlert(QWidget* parent, const std::shared_ptr<WindowPickerSource>& model,
                                    const WorkspaceAppOpening& opening, WorkspaceAppOpening::Failure failure,
                                    const std::string& senderName, bool forDrop,
                                    std::function<void(const std::string&)> onChooseWindow) {
    // Read once, so the message and the retry button below are chosen from the same control state.
    const SessionInputWireState control = model->sessionControlState();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Opening an App"),
                                dialogText(PickerTexts::failureTitle(failure, opening.name, senderName)), QMessageBox::NoButton,
                                parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(dialogText(PickerTexts::failureMessage(failure, opening.name, senderName, control, forDrop)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<WindowPickerSource> weak = model;
    if (auto retry = PickerTexts::retryOffer(opening, control)) {
        QPushButton* button = box->addButton(dialogText(retry->label), QMessageBox::AcceptRole);
        if (retry->reveal) button->setObjectName(QStringLiteral("appOpeningShowWindowOnMac"));
        QObject::connect(button, &QPushButton::clicked, box, [weak, reveal = retry->reveal] {
            if (auto model = weak.lock()) model->retryAppOpening(reveal);
        });
    }
    QPushButton* choose = box->addButton(QStringLiteral("Choose a Window"), QMessageBox::ActionRole);
    // The name is copied since the opening is cancelled before onChooseWindow gets it, and the
    // reference may not outlast that.
    QObject::connect(choose, &QPushButton::clicked, box, [weak, name = opening.name, onChooseWindow = std::move(onChooseWindow)] {
        if (auto model = weak.lock()) model->cancelAppOpening();
        if (onChooseWindow) onChooseWindow(name);
    });
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QObject::connect(cancel, &QPushButton::clicked, box, [weak] {
        if (auto model = weak.lock()) model->cancelAppOpening();
    });
    return box;
}

// Starting from round -1 with currentRound 3, a presented question sets round to 3 and returns
// true; the next call in round 3 returns false while the box lives. In round 4 the old box is
// closed and a new one asked for. With nothing presented, any box is closed and round stays as it
// was.
bool needsNewDialog(QPointer<QMessageBox>& box, int& round, int currentRound, bool presented, QObject* owner) {
    if (presented && box && round == currentRound) return false;
    if (box) {
        // done() emits finished, which the owner would take as the person closing the box, so the
        // owner is disconnected first.
        box->disconnect(owner);
        box->done(QMessageBox::Cancel);
    }
    if (!presented) return false;
    round = currentRound;
    return true;
}

}  // namespace velkora
