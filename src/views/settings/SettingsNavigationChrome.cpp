/*
 * Commands flow one way and display the other. Shortcuts and button clicks only call goBack or
 * goForward on the navigation model; its observer then runs refresh, which reads the current page
 * and both history stacks into the widgets. Buttons and title are made on request, in either
 * order. The separator and the pane layout work apart from the model, on widget sizes alone.
 */
#include "views/settings/SettingsNavigationChrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>

#include "views/settings/SettingsSymbols.h"

namespace velkora {

SidebarTrackingSeparator::SidebarTrackingSeparator(QWidget* sidebar, QWidget* parent) : QWidget(parent), sidebar_(sidebar) {
    sidebar_->installEventFilter(this);
    // The filter hears only later resizes, so the present width is taken here.
    setFixedWidth(sidebar_->width());
}

bool SidebarTrackingSeparator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && event->type() == QEvent::Resize) setFixedWidth(sidebar_->width());
    // The resize is watched, not consumed: the sidebar still handles it.
    return QWidget::eventFilter(watched, event);
}

void placeSettingsPanes(QMainWindow& window, QSplitter& splitter, QWidget* sidebar, QWidget* detail) {
    // Otherwise dragging the handle far enough would shrink a pane to nothing.
    splitter.setChildrenCollapsible(false);
    splitter.setHandleWidth(1);
    splitter.addWidget(sidebar);
    splitter.addWidget(detail);
    splitter.setStretchFactor(0, 0);
    splitter.setStretchFactor(1, 1);
    // The window takes ownership of the splitter, which already became the parent of both panes in
    // addWidget.
    window.setCentralWidget(&splitter);
}

SettingsNavigationChrome::SettingsNavigationChrome(SettingsNavigationModel& navigation, QWidget* window)
    : navigation_(navigation) {
    auto* backKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), window);
    QObject::connect(backKey, &QShortcut::activated, window, [this] { navigation_.goBack(); });
    auto* forwardKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), window);
    QObject::connect(forwardKey, &QShortcut::activated, window, [this] { navigation_.goForward(); });
    // Nothing is drawn yet, so refresh has no work until makeSegments or makeTitle has run.
    navigationToken_ = navigation_.observe([this] { refresh(); });
}

QWidget* SettingsNavigationChrome::makeSegments(QWidget* parent) {
    auto* pair = new QWidget(parent);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    back_ = new QToolButton(pair);
    back_->setIcon(settingsSymbol("chevron.backward", pair->style()));
    back_->setAccessibleName("Back");
    back_->setToolTip("Back (Ctrl+[)");
    forward_ = new QToolButton(pair);
    forward_->setIcon(settingsSymbol("chevron.forward", pair->style()));
    forward_->setAccessibleName("Forward");
    forward_->setToolTip("Forward (Ctrl+])");
    // With the pair as context, both connections end when it is destroyed.
    QObject::connect(back_, &QToolButton::clicked, pair, [this] { navigation_.goBack(); });
    QObject::connect(forward_, &QToolButton::clicked, pair, [this] { navigation_.goForward(); });
    layout->addWidget(back_);
    layout->addWidget(forward_);
    // Sets the enabled states from the history as it stands, without waiting for a change.
    refresh();
    return pair;
}

QLabel* SettingsNavigationChrome::makeTitle(QWidget* parent) {
    title_ = new QLabel(parent);
    QFont font = title_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    refresh();
    return title_;
}

void SettingsNavigationChrome::refresh() {
    // Null before makeTitle, and again once the label is destroyed, since QPointer clears itself;
    // the buttons are guarded alike.
    if (title_) {
        title_->setText(QString::fromStdString(title(navigation_.current())));
        title_->setAccessibleName(title_->text());
    }
    if (back_) back_->setEnabled(!navigation_.backStack().empty());
    if (forward_) forward_->setEnabled(!navigation_.forwardStack().empty());
}

}  // namespace velkora
