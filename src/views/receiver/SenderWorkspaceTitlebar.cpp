/*
 * Two buttons that pass the user's clicks to a shared model and take their own look back from it.
 * The click handlers only call the model; visibility, tooltip and checked state are set in
 * refresh(), which runs once at construction and again at each notification from the model. A null
 * model is allowed and leaves both buttons hidden.
 */
#include "views/receiver/SenderWorkspaceTitlebar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include "views/workspace/picker/PickerTexts.h"
#include "workspace/client/faces/WorkspaceTitlebarSource.h"

namespace velkora {

SenderWorkspaceTitlebar::SenderWorkspaceTitlebar(std::shared_ptr<WorkspaceTitlebarSource> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setFixedSize(kWidth, kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(8);
    row->addStretch(1);
    windows_ = new QPushButton("Windows", this);
    windows_->setFocusPolicy(Qt::NoFocus);
    arrange_ = new QPushButton("Arrange", this);
    arrange_->setCheckable(true);
    arrange_->setToolTip("Move and resize tiles. Clicks stay on this computer while arranging.");
    arrange_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(windows_);
    row->addWidget(arrange_);
    QObject::connect(windows_, &QPushButton::clicked, this, [this] {
        if (model_) model_->openWindowOverview();
    });
    QObject::connect(arrange_, &QPushButton::toggled, this, [this](bool on) {
        if (model_) model_->setArranging(on);
    });
    // Registered after both buttons exist, because refresh() dereferences them. The callback holds
    // a bare this, so the destructor has to withdraw it: the shared model may outlive the widget.
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

SenderWorkspaceTitlebar::~SenderWorkspaceTitlebar() {
    if (model_) model_->unobserve(observer_);
}

void SenderWorkspaceTitlebar::refresh() {
    const bool available = model_ && model_->available();
    windows_->setVisible(available);
    // A sender whose desktop cannot show its windows one by one: the button says why, and opens the picker
    // that says it too and offers Mirror and Extend.
    const QString why = model_ && model_->windowsNeedX11Session()
                            ? QString::fromStdString(PickerTexts::windowsNeedX11Session("the other computer"))
                            : QString();
    windows_->setToolTip(why.isEmpty() ? QStringLiteral("Choose windows of the other computer to show here (Ctrl+Alt+W)") : why);
    windows_->setAccessibleDescription(why);
    // available is true only with a model, so the && also guards this dereference.
    arrange_->setVisible(available && model_->windowMode());
    const bool arranging = model_ && model_->arranging();
    if (arrange_->isChecked() != arranging) {
        // setChecked() emits toggled, whose handler would call setArranging() on the model while
        // its state is merely being displayed.
        const QSignalBlocker quiet(arrange_);
        arrange_->setChecked(arranging);
    }
}

}  // namespace velkora
