/*
 * Shows the displays with their state and session buttons in a fixed-width column, and rebuilds
 * the whole column instead of updating single labels. The constructor builds it once and then
 * observes the controller; each announcement queues a rebuild for the next event loop turn, and
 * those arriving before it runs share it. The buttons change nothing in the view themselves: they
 * call the controller or `quit_`, and the view follows when a change is announced.
 */
#include "views/MenuBarQuickView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/MenuBarQuickViewModel.h"
#include "devices/SenderController.h"
#include "views/ViewStyle.h"

namespace velkora {

namespace {

// `pointScale` multiplies the size of the font the label starts with, so text follows the
// application's font; at 1.0 the size is left untouched.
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
    auto* button = new QPushButton(title, parent);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

constexpr double kCaption = 0.85;
constexpr double kSubheadline = 0.95;
constexpr double kHeadline = 1.0;

}  // namespace

MenuBarQuickView::MenuBarQuickView(SenderController& controller, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), controller_(controller), quit_(std::move(quit)) {
    setObjectName("menuBarQuickView");
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Needs the layout made above, since `rebuild` fetches it through `layout()`.
    rebuild();
    // The callbacks hold a `QPointer` instead of a bare `this`, so one that runs after the view is
    // gone sees null and returns.
    QPointer<MenuBarQuickView> self(this);
    observation_ = controller_.observeWillChange([self] {
        // The change is stored after this announcement: read it one turn later.
        if (!self || self->rebuildQueued_) return;
        // Three announcements in one turn cause a single rebuild: the first sets the flag and the
        // other two return early.
        self->rebuildQueued_ = true;
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            // Cleared before rebuilding, so a change announced during the rebuild queues another
            // one and is not lost.
            self->rebuildQueued_ = false;
            self->rebuild();
        });
    });
}

// Ends the observation under the id the constructor received.
MenuBarQuickView::~MenuBarQuickView() { controller_.unobserveWillChange(observation_); }

void MenuBarQuickView::rebuild() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // `takeAt` hands over the layout item but not its widget, so each is disposed of separately.
    // The outer layout holds only widgets; the inner layouts go with the block that owns them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Hidden at once so that old and new content never show together, but deleted later,
            // because a rebuild could be running inside a click signal of one of these very
            // buttons.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    QLabel* title = label("Velkora", this, kHeadline, true);
    layout->addWidget(title);

    auto rows = quickViewDisplayRows(controller_);
    // With no rows, a two-line placeholder stands in and the loop below adds nothing; Settings and
    // Quit appear either way.
    if (rows.empty()) {
        auto* idle = new QWidget(this);
        auto* stack = new QVBoxLayout(idle);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addWidget(label("No active display", idle));
        stack->addWidget(label("Idle", idle, kCaption, false, true));
        layout->addWidget(idle);
    }
    for (const auto& row : rows) {
        auto* block = new QWidget(this);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(label(QString::fromStdString(row.name), block, kSubheadline, true));
        stack->addWidget(label(QString::fromStdString(row.status), block, kCaption, false, true));
        // Gives two lines per display, for example "Video" on the left and "On" at the right edge,
        // pushed there by the stretch between them.
        for (auto [name, on] : {std::pair{"Video", row.videoActive}, std::pair{"Input", row.allowInput}}) {
            auto* line = new QHBoxLayout();
            line->addWidget(label(name, block, kCaption, false, true));
            line->addStretch(1);
            auto* value = label(on ? "On" : "Off", block, kCaption);
            value->setWordWrap(false);
            line->addWidget(value);
            stack->addLayout(line);
        }
        // A display without a session shows its state only, as the buttons all act on a session.
        if (row.hasSession) {
            auto* buttons = new QHBoxLayout();
            buttons->setSpacing(8);
            SenderController* controller = &controller_;
            // The id is copied because the handlers run long after `row` has gone. It names the
            // display at click time, whatever the row order is by then.
            std::string id = row.id;
            // An empty title means no pause button; otherwise the title comes from the row, and
            // the click toggles.
            if (row.pauseButtonTitle) {
                auto* pause = smallButton(QString::fromStdString(*row.pauseButtonTitle), block);
                connect(pause, &QPushButton::clicked, this, [controller, id] { quickViewTogglePause(*controller, id); });
                buttons->addWidget(pause);
            }
            auto* reconnect = smallButton("Reconnect", block);
            connect(reconnect, &QPushButton::clicked, this, [controller, id] { quickViewReconnect(*controller, id); });
            buttons->addWidget(reconnect);
            auto* disconnect = smallButton("Disconnect", block);
            connect(disconnect, &QPushButton::clicked, this, [controller, id] { quickViewDisconnect(*controller, id); });
            buttons->addWidget(disconnect);
            buttons->addStretch(1);
            stack->addLayout(buttons);
        }
        layout->addWidget(block);
        layout->addWidget(divider(this));
    }

    auto* settings = smallButton("Open Settings\u2026", this);
    connect(settings, &QPushButton::clicked, this, [this] { controller_.openSettingsWindow(true); });
    layout->addWidget(settings);
    layout->addWidget(divider(this));
    auto* quit = smallButton("Quit", this);
    connect(quit, &QPushButton::clicked, this, [this] {
        // Calling an empty `std::function` throws, so a view made without a quit handler ignores
        // the click.
        if (quit_) quit_();
    });
    layout->addWidget(quit);
    // The width is fixed at 280, so this changes only the height, letting the view grow or shrink
    // with the number of rows.
    adjustSize();
}

}  // namespace velkora
