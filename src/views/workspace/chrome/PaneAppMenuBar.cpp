#include "views/workspace/chrome/PaneAppMenuBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "views/workspace/chrome/PaneStatusText.h"
#include "workspace/client/menus/AppMenuModel.h"

namespace velkora {
namespace {

// Peer text on a button or menu row: an "&" is shown, never taken for a mnemonic.
QString plainTitle(const std::string& title) { return QString::fromStdString(title).replace('&', "&&"); }

}  // namespace

PaneAppMenuBar::PaneAppMenuBar(QWidget* parent, AppMenuModel& menus) : QWidget(parent), menus_(menus) {
    setObjectName("paneMenuBar");
    setAccessibleName("App Menus");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#paneMenuBar { background: rgba(28, 28, 28, 80%); border-radius: 8px; }"
                  "QLabel, QToolButton { color: rgba(255, 255, 255, 85%); background: transparent; border: none; padding: 0 6px; }");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 0, 4, 0);
    row_->setSpacing(0);
    note_ = new QLabel(this);
    note_->setObjectName("paneMenuBarNote");
    note_->setTextFormat(Qt::PlainText);
    row_->addWidget(note_);
    row_->addStretch(1);
    refresh();
}

PaneAppMenuBar::~PaneAppMenuBar() {
    if (menu_) menu_->deleteLater();
}

QString PaneAppMenuBar::note() const { return note_->isHidden() ? QString() : note_->text(); }

QMenu* PaneAppMenuBar::openMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }

void PaneAppMenuBar::refresh() {
    const auto& top = menus_.top();
    // The buttons follow the top level.
    bool same = titles_.size() == top.size();
    for (size_t i = 0; same && i < top.size(); ++i) same = titles_[i]->property("menuIndex").toLongLong() == top[i].index &&
                                                          titles_[i]->text() == plainTitle(top[i].title);
    if (!same) {
        for (QToolButton* button : titles_) button->deleteLater();
        titles_.clear();
        for (const AppMenuEntry& entry : top) {
            auto* button = new QToolButton(this);
            button->setObjectName("paneMenuTitle");
            button->setText(plainTitle(entry.title));
            button->setAccessibleName(QString::fromStdString(entry.title));
            button->setProperty("menuIndex", qlonglong(entry.index));
            button->setEnabled(entry.enabled);
            connect(button, &QToolButton::clicked, this, [this, entry] { menus_.openTopMenu(entry); });
            row_->insertWidget(int(titles_.size()), button);
            titles_.push_back(button);
        }
    }
    // Why nothing (or a press that failed) shows.
    std::optional<std::string> reason;
    if (menus_.failed()) reason = appMenuErrorText(*menus_.failed());
    else if (menus_.topError()) reason = appMenuErrorText(*menus_.topError());
    note_->setText(reason ? QString::fromStdString(*reason) : QString());
    note_->setVisible(reason.has_value());

    if (menus_.open().empty()) {
        if (menu_ && menu_->isVisible()) {
            filling_ = true;
            menu_->hide();
            filling_ = false;
        }
        return;
    }
    fillMenu();
}

void PaneAppMenuBar::fillMenu() {
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setObjectName("paneMenu");
        // Closed by the user without a choice (a click elsewhere, Escape): every open level goes. A menu
        // also hides right before the chosen row acts, so this waits for the row first.
        connect(menu_, &QMenu::aboutToHide, this, [this] {
            if (filling_) return;
            QTimer::singleShot(0, this, [this] {
                if (!chose_) closeAll();
                chose_ = false;
            });
        });
    }
    filling_ = true;
    menu_->clear();
    const AppMenuModel::Level& level = menus_.open().back();
    if (menus_.open().size() > 1) {
        QAction* back = menu_->addAction(QStringLiteral("\u2039 ") + plainTitle(menus_.open()[menus_.open().size() - 2].title));
        connect(back, &QAction::triggered, this, [this] {
            chose_ = true;
            menus_.closeLevel();
        });
        menu_->addSeparator();
    }
    if (level.loading) {
        menu_->addAction(QStringLiteral("Loading\u2026"))->setEnabled(false);
    } else if (auto note = paneMenuLevelNote(level.loading, level.error, !level.items.empty())) {
        menu_->addAction(QString::fromStdString(*note))->setEnabled(false);
    } else {
        for (const AppMenuEntry& entry : level.items) {
            if (entry.separator) {
                menu_->addSeparator();
                continue;
            }
            QString text = plainTitle(entry.title);
            if (entry.hasSubmenu) text += QStringLiteral("  \u203A");
            else if (entry.shortcut) text += '\t' + QString::fromStdString(*entry.shortcut);
            QAction* action = menu_->addAction(text);
            action->setEnabled(entry.enabled);
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            connect(action, &QAction::triggered, this, [this, entry] {
                chose_ = true;
                if (entry.hasSubmenu) menus_.openSubmenu(entry);
                else menus_.pressItem(entry);
            });
        }
    }
    // Under the title of the menu it belongs to.
    QWidget* anchor = this;
    for (QToolButton* button : titles_)
        if (!level.path.empty() && button->property("menuIndex").toLongLong() == menus_.open().front().path.front()) anchor = button;
    if (!menu_->isVisible()) menu_->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    filling_ = false;
}

void PaneAppMenuBar::closeAll() {
    for (int levels = 0; levels < 8 && !menus_.open().empty(); ++levels) menus_.closeLevel();
}

}  // namespace velkora
