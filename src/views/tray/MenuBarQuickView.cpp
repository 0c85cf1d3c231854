#include "views/tray/MenuBarQuickView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "devices/controller/MenuBarQuickViewModel.h"
#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/role/ReceiverQuickViewRow.h"
#include "settings/receiver/DisplayRolePage.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

QLabel* label(const QString& text, QWidget* parent, double pointScale = 1.0, bool bold = false, bool secondary = false) {
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    if (pointScale != 1.0) font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setBold(bold);
    l->setFont(font);
    if (secondary) makeSecondary(l);
    l->setWordWrap(true);
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(controlText(title), parent);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

constexpr double kCaption = 0.85;
constexpr double kSubheadline = 0.95;
constexpr double kHeadline = 1.0;

// One session's block: its name, its status and a line per On/Off state; the caller adds its buttons.
QWidget* quickViewSessionBlock(const std::string& name, const std::string& status,
                               std::initializer_list<std::pair<const char*, bool>> states, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(label(QString::fromStdString(name), block, kSubheadline, true));
    stack->addWidget(label(QString::fromStdString(status), block, kCaption, false, true));
    for (auto [title, on] : states) {
        auto* line = new QHBoxLayout();
        line->addWidget(label(title, block, kCaption, false, true));
        line->addStretch(1);
        auto* value = label(on ? "On" : "Off", block, kCaption);
        value->setWordWrap(false);
        line->addWidget(value);
        stack->addLayout(line);
    }
    return block;
}

}  // namespace

MenuBarQuickView::MenuBarQuickView(SenderController& controller, std::function<void()> quit, QWidget* parent,
                                   ReceiverController* receiver, std::function<void()> openReceiverSettings)
    : QWidget(parent), controller_(controller), quit_(std::move(quit)), receiver_(receiver),
      openReceiverSettings_(std::move(openReceiverSettings)) {
    setObjectName("menuBarQuickView");
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    rebuild();
    QPointer<MenuBarQuickView> self(this);
    // The sender controller announces a change before it is stored: read it one turn later.
    observation_ = controller_.observeWillChange([self] {
        if (self) self->queueRebuild();
    });
    if (receiver_) receiverObservation_ = receiver_->observeChange([self] {
        if (self) self->queueRebuild();
    });
}

MenuBarQuickView::~MenuBarQuickView() {
    controller_.unobserveWillChange(observation_);
    if (receiver_) receiver_->unobserveChange(receiverObservation_);
}

void MenuBarQuickView::queueRebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QPointer<MenuBarQuickView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->rebuildQueued_ = false;
        self->rebuild();
    });
}

bool MenuBarQuickView::addReceiverBlock() {
    auto row = receiver_ ? receiverQuickViewRow(*receiver_) : std::nullopt;
    if (!row) return false;
    QWidget* block = quickViewSessionBlock(row->name, row->status, {{"Video", row->videoActive}}, this);
    auto* stack = static_cast<QVBoxLayout*>(block->layout());
    if (row->canShowVideoWindow) {
        auto* buttons = new QHBoxLayout();
        auto* show = keep(smallButton("Show Video Window", block), "showVideoWindow");
        ReceiverController* receiver = receiver_;
        connect(show, &QPushButton::clicked, this, [this, receiver] {
            // The window comes forward in place of the popover it was asked from.
            if (QWidget* popover = window(); popover != this) popover->close();
            receiver->showVideoWindow();
        });
        buttons->addWidget(show);
        buttons->addStretch(1);
        stack->addLayout(buttons);
    }
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(block);
    layout->addWidget(divider(this));
    return true;
}

void MenuBarQuickView::rebuild() {
    // A change must not take the keyboard away from someone working the view: the control that has the
    // focus now has it again in the new build.
    std::string focused;
    bool focusInside = false;
    if (QWidget* now = QApplication::focusWidget(); now && isAncestorOf(now)) {
        focusInside = true;
        for (const auto& [key, control] : controls_)
            if (control == now) focused = key;
    }
    controls_.clear();
    // The old content leaves the layout now but is hidden only once the new content shows: a focused
    // control that hides hands the focus on along the controls still shown, and with none left the
    // focus is gone.
    std::vector<QWidget*> previous;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) previous.push_back(old);
        delete item;
    }
    QLabel* title = label("Velkora", this, kHeadline, true);
    layout->addWidget(title);

    // This computer as a display: the sender whose session it shows.
    const bool showsReceiverSession = addReceiverBlock();
    auto rows = quickViewDisplayRows(controller_);
    if (rows.empty() && !showsReceiverSession) {
        auto* idle = new QWidget(this);
        auto* stack = new QVBoxLayout(idle);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addWidget(label("No active display", idle));
        stack->addWidget(label("Idle", idle, kCaption, false, true));
        layout->addWidget(idle);
    }
    for (const auto& row : rows) {
        QWidget* block = quickViewSessionBlock(row.name, row.status, {{"Video", row.videoActive}, {"Input", row.allowInput}}, this);
        auto* stack = static_cast<QVBoxLayout*>(block->layout());
        if (row.hasSession) {
            auto* buttons = new QHBoxLayout();
            buttons->setSpacing(8);
            SenderController* controller = &controller_;
            std::string id = row.id;
            if (row.pauseButtonTitle) {
                auto* pause = keep(smallButton(QString::fromStdString(*row.pauseButtonTitle), block), "pause:" + id);
                connect(pause, &QPushButton::clicked, this, [controller, id] { quickViewTogglePause(*controller, id); });
                buttons->addWidget(pause);
            }
            auto* reconnect = keep(smallButton("Reconnect", block), "reconnect:" + id);
            connect(reconnect, &QPushButton::clicked, this, [controller, id] { quickViewReconnect(*controller, id); });
            buttons->addWidget(reconnect);
            auto* disconnect = keep(smallButton("Disconnect", block), "disconnect:" + id);
            connect(disconnect, &QPushButton::clicked, this, [controller, id] { quickViewDisconnect(*controller, id); });
            buttons->addWidget(disconnect);
            buttons->addStretch(1);
            stack->addLayout(buttons);
        }
        layout->addWidget(block);
        layout->addWidget(divider(this));
    }

    auto* settings = keep(smallButton("Open Settings\u2026", this), "openSettings");
    connect(settings, &QPushButton::clicked, this, [this] { controller_.openSettingsWindow(true); });
    layout->addWidget(settings);
    layout->addWidget(divider(this));
    // This computer as a display: the role switch, with the receiver's status while it is on. It comes after
    // "Open Settings…", which stays the first control the keyboard reaches.
    if (receiver_) {
        const DisplayRoleMenuToggle role = displayRoleMenuToggle(controller_, *receiver_);
        auto* block = new QWidget(this);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto* toggle = keep(new QCheckBox(controlText(kDisplayRoleToggleTitle), block), "displayRole");
        QFont font = toggle->font();
        font.setPointSizeF(font.pointSizeF() * kCaption);
        toggle->setFont(font);
        toggle->setChecked(role.on);
        SenderController* controller = &controller_;
        connect(toggle, &QCheckBox::toggled, this, [controller](bool on) { controller->setReceiverModeEnabled(on); });
        stack->addWidget(toggle);
        if (role.status) stack->addWidget(label(QString::fromStdString(*role.status), block, kCaption, false, true));
        if (openReceiverSettings_ && receiver_->isRunning()) {
            auto* open = keep(smallButton("Receiver Settings\u2026", block), "openReceiverSettings");
            connect(open, &QPushButton::clicked, this, [this] { openReceiverSettings_(); });
            stack->addWidget(open);
        }
        layout->addWidget(block);
        layout->addWidget(divider(this));
    }

    auto* quit = keep(smallButton("Quit", this), "quit");
    connect(quit, &QPushButton::clicked, this, [this] {
        if (quit_) quit_();
    });
    layout->addWidget(quit);
    adjustSize();
    // A child added to a shown widget shows one turn later, and a hidden control takes the focus only in
    // the active window, which the tray's popup never is: the new content shows at once.
    if (isVisible())
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* added = layout->itemAt(i)->widget()) added->show();
    if (auto again = controls_.find(focused); again != controls_.end() && again->second)
        again->second->setFocus(Qt::OtherFocusReason);
    else if (focusInside)
        // The focused control is gone from the new build: the keyboard stays in the view, the next Tab
        // going to its first control.
        setFocus(Qt::OtherFocusReason);
    for (QWidget* old : previous) {
        old->hide();
        old->deleteLater();
    }
}

}  // namespace velkora
