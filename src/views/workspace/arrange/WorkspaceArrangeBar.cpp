#include "views/workspace/arrange/WorkspaceArrangeBar.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "workspace/client/faces/WorkspaceArrangeSource.h"
#include "workspace/layout/WorkspacePresetChoices.h"

namespace velkora {

WorkspaceArrangeBar::WorkspaceArrangeBar(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(14);
    row->setAlignment(Qt::AlignVCenter);
    undo_ = new QPushButton("Undo", this);
    redo_ = new QPushButton("Redo", this);
    layouts_ = new QToolButton(this);
    layouts_->setText("Layouts");
    // A click anywhere on it opens the menu; as a split button it also lists the open menu as its child,
    // where a screen reader finds the entries.
    layouts_->setPopupMode(QToolButton::MenuButtonPopup);
    menu_ = new QMenu(layouts_);
    layouts_->setMenu(menu_);
    done_ = new QPushButton("Done", this);
    QFont semibold = done_->font();
    semibold.setWeight(QFont::DemiBold);
    done_->setFont(semibold);
    for (QWidget* item : {static_cast<QWidget*>(undo_), static_cast<QWidget*>(redo_), static_cast<QWidget*>(layouts_),
                          static_cast<QWidget*>(done_)}) {
        item->setFocusPolicy(Qt::NoFocus);
        row->addWidget(item);
    }
    QObject::connect(undo_, &QPushButton::clicked, this, [this] {
        if (model_) model_->undoLayout();
    });
    QObject::connect(redo_, &QPushButton::clicked, this, [this] {
        if (model_) model_->redoLayout();
    });
    QObject::connect(layouts_, &QToolButton::clicked, layouts_, &QToolButton::showMenu);
    QObject::connect(done_, &QPushButton::clicked, this, [this] {
        if (model_) model_->setArranging(false);
    });
    // The menu holds its entries before it opens (a screen reader lists them as it shows) and is not
    // rebuilt while open; what changed meanwhile is filled in once it closes.
    QObject::connect(menu_, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] { fillLayoutsMenu(); });
    });
    refresh();
}

void WorkspaceArrangeBar::refresh() {
    // Both steps keep their places, greyed while there is none to take: a button that came and went
    // would move the others under the pointer between two clicks.
    undo_->setEnabled(model_ && model_->canUndo());
    redo_->setEnabled(model_ && model_->canRedo());
    bool changed = false;
    if (!menu_->isVisible() && menuStale()) {
        fillLayoutsMenu();
        changed = true;
    }
    // A divider drag refreshes the bar at every move: it is measured again only when it changed.
    if (changed || !measured_) {
        measured_ = true;
        adjustSize();
    }
}

bool WorkspaceArrangeBar::menuStale() const {
    if (!menuShown_) return true;
    if (!model_) return !menuShown_->layouts.empty() || menuShown_->capacity != 0;
    const auto& saved = model_->savedLayouts();
    if (menuShown_->capacity != model_->capacity() || menuShown_->layouts.size() != saved.size()) return true;
    for (size_t i = 0; i < saved.size(); ++i)
        if (menuShown_->layouts[i].first != saved[i].id || menuShown_->layouts[i].second != saved[i].name) return true;
    return false;
}

void WorkspaceArrangeBar::fillLayoutsMenu() {
    menu_->clear();
    menuShown_ = MenuShows{};
    if (!model_) return;
    menuShown_->capacity = model_->capacity();
    for (const auto& entry : model_->savedLayouts()) menuShown_->layouts.emplace_back(entry.id, entry.name);
    menu_->addAction(QIcon::fromTheme("document-save"), "Save This Layout…", this, [this] { openSavePrompt(); });
    const auto& saved = model_->savedLayouts();
    if (!saved.empty()) {
        menu_->addSection("Saved");
        for (const auto& entry : saved) {
            // Names come from this computer's user; still shown as plain text (menus take no markup).
            menu_->addAction(QString::fromStdString(entry.name), this, [this, id = entry.id] {
                if (model_) model_->applySavedLayout(id);
            });
        }
        QMenu* remove = menu_->addMenu("Delete a Saved Layout");
        for (const auto& entry : saved)
            remove->addAction(QString::fromStdString(entry.name), this, [this, id = entry.id] {
                if (model_) model_->deleteSavedLayout(id);
            });
    }
    menu_->addSection("Arrangements");
    for (WorkspacePreset preset : workspacePresetsFitting(model_->capacity()))
        menu_->addAction(QString::fromStdString(workspacePresetTitle(preset)), this, [this, preset] {
            if (model_) model_->applyPreset(preset);
        });
}

void WorkspaceArrangeBar::openSavePrompt() {
    if (prompt_) return;
    prompt_ = new QInputDialog(window());
    prompt_->setAttribute(Qt::WA_DeleteOnClose);
    prompt_->setWindowTitle("Save Layout");
    prompt_->setLabelText(kSaveMessage);
    prompt_->setInputMode(QInputDialog::TextInput);
    prompt_->setTextValue({});
    prompt_->setOkButtonText("Save");
    prompt_->setCancelButtonText("Cancel");
    if (auto* field = prompt_->findChild<QLineEdit*>()) field->setPlaceholderText("Name");
    QObject::connect(prompt_, &QInputDialog::textValueSelected, this, [this](const QString& name) {
        if (model_) model_->saveLayoutAs(name.toStdString());
    });
    QObject::connect(prompt_, &QDialog::finished, this, [this] { prompt_ = nullptr; });
    prompt_->open();
}

void WorkspaceArrangeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 28, 28, 204));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

}  // namespace velkora
