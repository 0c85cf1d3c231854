/*
 * Follows an app drop through up to three dialogs: confirm opening it, choose among its new
 * windows, or deal with a failure. Every model change runs refresh(), which compares the model
 * with the dialogs that are up and opens, replaces or closes them. Button presses act on the
 * model. A dialog's finished signal is handled one event loop turn later, so that closing it
 * without a choice can be told from pressing a button.
 */
#include "views/workspace/picker/DroppedAppOpening.h"

#include <QPushButton>
#include <QTimer>

#include "views/qt/ViewStyle.h"
#include "views/workspace/picker/AppOpeningDialogs.h"
#include "views/workspace/picker/PickerTexts.h"
#include "workspace/client/faces/WindowPickerSource.h"

namespace velkora {

DroppedAppOpening::DroppedAppOpening(QWidget* parent, std::shared_ptr<WindowPickerSource> model, std::string senderName,
                                     std::function<bool()> sessionConnected, std::function<void()> chooseWindow)
    : QObject(parent),
      parent_(parent),
      model_(std::move(model)),
      senderName_(std::move(senderName)),
      sessionConnected_(std::move(sessionConnected)),
      chooseWindow_(std::move(chooseWindow)) {
    // Called once by hand as well, because a drop may already be waiting when this object is made.
    observer_ = model_->observe([this] { refresh(); });
    refresh();
}

DroppedAppOpening::~DroppedAppOpening() {
    // The observer's callback captures this, so it must be removed before the object goes.
    model_->unobserve(observer_);
    for (auto* box : {confirmation_.data(), choice_.data(), failure_.data()})
        if (box) box->disconnect(this);
}

void DroppedAppOpening::refresh() {
    const auto& dropped = model_->appDrop();
    // Remembering the id makes the question come up once per drop, though refresh() runs on every
    // change. Drop "a" is asked about once, and a later drop "b" is asked about anew.
    if (dropped && asked_ != dropped->id) {
        asked_ = dropped->id;
        confirm();
    } else if (!dropped && confirmation_) {
        // The drop has left the model, so its question closes too. Disconnecting first keeps this
        // from counting as the person's refusal.
        confirmation_->disconnect(this);
        confirmation_->done(QMessageBox::Cancel);
    }
    const auto& opening = model_->appOpening();
    // Openings that didn't come from a drop are not handled here; for them both pointers below
    // stay null and any box still up is closed.
    const bool mine = opening && opening->drop;
    const auto* choosing = mine ? std::get_if<WorkspaceAppOpening::Choosing>(&opening->phase) : nullptr;
    // Called even when there is nothing to choose, since it also closes an outdated box. It
    // returns true just when choosing is set, which is what allows opening and choosing to be
    // dereferenced.
    if (needsNewBox(choice_, choiceRound_, choosing != nullptr)) {
        QMessageBox* box = openedWindowChoice(parent_, model_, *opening, choosing->candidates);
        // needsNewBox() has just stored the current round, and the copy ties this box to it even
        // after choiceRound_ moves on.
        connect(box, &QMessageBox::finished, this, [this, round = choiceRound_] { dismissed(round); });
        choice_ = box;
        box->open();
    }
    const auto* failed = mine ? std::get_if<WorkspaceAppOpening::Failed>(&opening->phase) : nullptr;
    if (needsNewBox(failure_, failureRound_, failed != nullptr)) {
        QMessageBox* box = appOpeningFailureAlert(parent_, model_, *opening, failed->failure, senderName_, true,
                                                  [this](const std::string&) {
                                                      if (chooseWindow_) chooseWindow_();
                                                  });
        connect(box, &QMessageBox::finished, this, [this, round = failureRound_] { dismissed(round); });
        failure_ = box;
        box->open();
    }
}

void DroppedAppOpening::confirm() {
    // A new drop arrived while the last one was still being asked about. Here confirm() relies on
    // refresh() having set asked_ and on the model holding a drop.
    if (confirmation_) {
        confirmation_->disconnect(this);
        confirmation_->done(QMessageBox::Cancel);
    }
    const SenderAppItem app = model_->appDrop()->app;
    const bool haveControl =
        sessionConnected_() && model_->sessionInputAllowed() && model_->sessionControlState() == SessionInputWireState::allowed;
    const auto shown = PickerTexts::confirmation(app.name, app.running, haveControl, model_->sessionInputAllowed(),
                                                 model_->sessionControlState(), true, senderName_);
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Open an App"), QString::fromStdString(shown.title),
                                QMessageBox::NoButton, parent_);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(shown.message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opening outright wins over asking for control, and if neither is offered the box has just
    // Cancel. The flag passed to openDroppedApp() tells the two buttons apart: true asks for
    // control first.
    if (shown.offersOpen) {
        QPushButton* open = box->addButton(QStringLiteral("Open on the Other Computer"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("pickerOpenAppConfirm"));
        open->setAccessibleName(QString::fromStdString("Open " + app.name + " on the other computer"));
        connect(open, &QPushButton::clicked, this, [this] { model_->openDroppedApp(false); });
    } else if (shown.offersRequestControl) {
        QPushButton* request = box->addButton(controlText("Request Control & Open"), QMessageBox::AcceptRole);
        request->setObjectName(QStringLiteral("pickerOpenAppRequestControl"));
        request->setAccessibleName(QString::fromStdString("Request control and open " + app.name));
        connect(request, &QPushButton::clicked, this, [this] { model_->openDroppedApp(true); });
    }
    box->addButton(QMessageBox::Cancel);
    // Closed without opening it, the drop is given up.
    connect(box, &QMessageBox::finished, this, [this, id = *asked_] {
        // finished can come before the clicked handler of the button that closed the box, so the
        // check waits for the event loop. The id check leaves a newer drop alone: if "b" has
        // replaced "a" by then, nothing is dismissed.
        QTimer::singleShot(0, this, [this, id] {
            if (model_->appDrop() && model_->appDrop()->id == id) model_->dismissAppDrop();
        });
    });
    confirmation_ = box;
    box->open();
}

bool DroppedAppOpening::needsNewBox(QPointer<QMessageBox>& box, int& round, bool presented) {
    // Both boxes are measured against the model's one round number but keep their own last round.
    return needsNewDialog(box, round, model_->appOpeningRound(), presented, this);
}

void DroppedAppOpening::dismissed(int round) {
    // After the pressed button has reached the model: only a dialog closed without a choice gives up.
    QTimer::singleShot(0, this, [this, round] {
        // A later round belongs to another opening, which closing this box must not cancel.
        if (model_->appOpeningRound() != round) return;
        const auto& opening = model_->appOpening();
        // An opening that is active and past Choosing means a button was pressed and the work goes
        // on. One still in Choosing, or no longer active, was left without an answer and is
        // cancelled below.
        if (!opening || (opening->active() && !std::holds_alternative<WorkspaceAppOpening::Choosing>(opening->phase))) return;
        model_->cancelAppOpening();
    });
}

}  // namespace velkora
