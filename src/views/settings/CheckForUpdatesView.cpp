/*
 * Builds either a caption or a working button, depending on whether there is an updater, and from
 * then on lets the view model's change callback drive the button's enabled state.
 */
#include "views/settings/CheckForUpdatesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "views/qt/ViewStyle.h"

namespace velkora {

CheckForUpdatesView::CheckForUpdatesView(const UpdateController* controller, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!controller || !controller->updater) {
        auto* caption = new QLabel("Updater unavailable", this);
        QFont font = caption->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        caption->setFont(font);
        makeSecondary(caption);
        layout->addWidget(caption);
        // On this path button_, updater_ and model_ stay null, so button() returns null and the
        // destructor has to test model_.
        return;
    }
    // Only the shared updater is kept; the controller is not used after construction.
    updater_ = controller->updater;
    button_ = new QPushButton(QString::fromUtf8("Check for Updates\u2026"), this);
    QFont font = button_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button_->setFont(font);
    layout->addWidget(button_);
    model_ = std::make_unique<CheckForUpdatesViewModel>(*updater_);
    button_->setEnabled(model_->canCheckForUpdates());
    model_->onChange = [this] { button_->setEnabled(model_->canCheckForUpdates()); };
    connect(button_, &QPushButton::clicked, this, [this] { updater_->checkForUpdates(); });
}

CheckForUpdatesView::~CheckForUpdatesView() {
    // The callback uses this and button_, so it is taken off before the members go.
    if (model_) model_->onChange = nullptr;
}

}  // namespace velkora
