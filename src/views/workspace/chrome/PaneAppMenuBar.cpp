#include "views/workspace/chrome/PaneAppMenuBar.h"

#include <algorithm>
#include <functional>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/workspace/chrome/PaneStatusText.h"
#include "workspace/client/menus/AppMenuModel.h"

namespace velkora {
namespace {

constexpr int kBarHeight = 28;
constexpr int kPanelGap = 4;

// Peer text on a button: an "&" is shown, never taken for a mnemonic.
QString plainTitle(const std::string& title) { return QString::fromStdString(title).replace('&', "&&"); }

// A small turning arc, for what is still being read.
class MenuSpinner final : public QWidget {
public:
    MenuSpinner(QWidget* parent, int side) : QWidget(parent) {
        setFixedSize(side, side);
        setAccessibleName(QStringLiteral("Loading"));
    }

protected:
    void showEvent(QShowEvent*) override {
        if (!timer_) timer_ = startTimer(80);
    }
    void hideEvent(QHideEvent*) override {
        if (timer_) killTimer(timer_);
        timer_ = 0;
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_) return QWidget::timerEvent(event);
        step_ = (step_ + 1) % 12;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(255, 255, 255, 220), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -step_ * 30 * 16, 270 * 16);
    }

private:
    int timer_ = 0;
    int step_ = 0;
};

// Over the rest of the bar's parent while a menu is open: a click there closes every menu.
class MenuCatcher final : public QWidget {
public:
    MenuCatcher(QWidget* parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName("paneMenuCatcher");
        setAttribute(Qt::WA_NoSystemBackground);
        setAccessibleName(QStringLiteral("Close Menu"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

QLabel* panelText(QWidget* parent, const QString& text, const char* name, const char* css, int padding) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; padding: %2px; background: transparent;").arg(css).arg(padding));
    return label;
}

QFrame* panelDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet("background: rgba(255, 255, 255, 20%); border: none;");
    return line;
}

// One row of a menu: the check mark's column, the title, the shortcut and a submenu's chevron.
QPushButton* itemRow(QWidget* parent, const AppMenuEntry& entry) {
    auto* row = new QPushButton(parent);
    row->setObjectName("paneMenuItem");
    row->setFlat(true);
    row->setFocusPolicy(Qt::NoFocus);
    row->setAccessibleName(QString::fromStdString(entry.title));
    row->setAccessibleDescription(entry.hasSubmenu ? QStringLiteral("Opens a submenu.") : QString());
    row->setCheckable(entry.checked);
    row->setChecked(entry.checked);
    row->setEnabled(entry.enabled);
    row->setStyleSheet(QString("QPushButton { border: none; background: transparent; text-align: left; }"
                               "QPushButton:hover { background: rgba(128, 178, 255, 55%); border-radius: 6px; }"
                               "QLabel { color: rgba(255, 255, 255, %1); background: transparent; }")
                           .arg(entry.enabled ? "100%" : "40%"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(6);
    auto* mark = new QLabel(entry.checked ? QStringLiteral("\u2713") : QString(), row);
    mark->setFixedWidth(14);
    line->addWidget(mark);
    auto* title = new QLabel(row);
    title->setTextFormat(Qt::PlainText);
    title->setText(QString::fromStdString(entry.title));
    line->addWidget(title);
    line->addStretch(1);
    line->addSpacing(8);
    if (entry.shortcut) {
        auto* shortcut = new QLabel(QString::fromStdString(*entry.shortcut), row);
        shortcut->setStyleSheet("color: rgba(255, 255, 255, 55%);");
        line->addWidget(shortcut);
    }
    if (entry.hasSubmenu) {
        auto* chevron = new QLabel(QStringLiteral("\u203A"), row);
        chevron->setStyleSheet("color: rgba(255, 255, 255, 60%);");
        line->addWidget(chevron);
    }
    for (QLabel* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setMinimumHeight(line->sizeHint().height());
    return row;
}

// What the panel shows, so that an unchanged panel keeps its rows (one of them may be under a press).
std::string panelKeyOf(const AppMenuModel& menus) {
    const AppMenuModel::Level& level = menus.open().back();
    std::string key = std::to_string(menus.open().size()) + "|" + level.title + "|" + (level.loading ? "l" : "") + "|" +
                      level.error.value_or("") + "|" + menus.failed().value_or("") + "|";
    for (int64_t step : level.path) key += std::to_string(step) + ".";
    for (const AppMenuEntry& entry : level.items)
        key += "|" + std::to_string(entry.index) + entry.title + (entry.enabled ? "e" : "") + (entry.checked ? "c" : "") +
               (entry.separator ? "s" : "") + (entry.hasSubmenu ? "m" : "") + entry.shortcut.value_or("");
    return key;
}

}  // namespace

PaneAppMenuBar::PaneAppMenuBar(QWidget* parent, AppMenuModel& menus) : QWidget(parent), menus_(menus) {
    setObjectName("paneMenuBar");
    setAccessibleName("App Menus");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#paneMenuBar { background: rgba(28, 28, 28, 80%); border-radius: 8px; }"
                  "QLabel, QToolButton { color: rgba(255, 255, 255, 85%); background: transparent; border: none; padding: 0 6px; }"
                  "QToolButton[open=\"true\"] { background: rgba(128, 178, 255, 85%); border-radius: 6px; color: white; }");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(2, 0, 2, 0);
    row_->setSpacing(0);
    loadingName_ = new QLabel(this);
    loadingName_->setObjectName("paneMenuBarApp");
    loadingName_->setTextFormat(Qt::PlainText);
    QFont bold = loadingName_->font();
    bold.setBold(true);
    loadingName_->setFont(bold);
    loadingSpinner_ = new MenuSpinner(this, 14);
    loadingSpinner_->setObjectName("paneMenuBarSpinner");
    note_ = new QLabel(this);
    note_->setObjectName("paneMenuBarNote");
    note_->setTextFormat(Qt::PlainText);
    row_->addWidget(loadingName_);
    row_->addWidget(note_);
    row_->addWidget(loadingSpinner_);
    row_->addSpacing(8);
    row_->addStretch(1);
    refresh();
}

PaneAppMenuBar::~PaneAppMenuBar() { dropPanel(); }

QString PaneAppMenuBar::note() const { return note_->isHidden() ? QString() : note_->text(); }

QWidget* PaneAppMenuBar::openMenu() const { return panel_ && !panel_->isHidden() ? panel_.data() : nullptr; }

QRegion PaneAppMenuBar::menuRegion() const {
    if (!catcher_ || catcher_->isHidden()) return {};
    return QRegion(catcher_->geometry());
}

void PaneAppMenuBar::refresh() {
    const auto& top = menus_.top();
    // The buttons follow the top level; the first is the app's own menu, in bold.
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
            if (titles_.empty()) {
                QFont bold = button->font();
                bold.setBold(true);
                button->setFont(bold);
            }
            connect(button, &QToolButton::clicked, this, [this, entry] { menus_.openTopMenu(entry); });
            row_->insertWidget(3 + int(titles_.size()), button);
            titles_.push_back(button);
        }
    }
    // The open menu's title is marked.
    for (QToolButton* button : titles_) {
        const bool open = !menus_.open().empty() && menus_.open().front().path ==
                                                        std::vector<int64_t>{button->property("menuIndex").toLongLong()};
        if (button->property("open").toBool() == open) continue;
        button->setProperty("open", open);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    // While the top level is read: the app's name and a spinner; a reason instead when it cannot be.
    const bool reading = top.empty() && !menus_.topError();
    loadingName_->setText(QString::fromStdString(menus_.app()));
    loadingName_->setVisible(top.empty() && !menus_.app().empty());
    loadingSpinner_->setVisible(reading);
    // Why nothing shows; a press that failed shows here while no menu is open to show it.
    std::optional<std::string> reason;
    if (menus_.failed() && menus_.open().empty()) reason = appMenuErrorText(*menus_.failed());
    else if (menus_.topError()) reason = appMenuErrorText(*menus_.topError());
    note_->setText(reason ? QString::fromStdString(*reason) : QString());
    note_->setVisible(reason.has_value());
    setAccessibleName(menus_.app().empty() ? QStringLiteral("App Menus") : QString::fromStdString(menus_.app() + " menus"));

    if (menus_.open().empty() || isHidden()) return dropPanel();
    fillPanel();
}

void PaneAppMenuBar::fillPanel() {
    QWidget* area = parentWidget();
    if (!area) return;
    if (!catcher_) catcher_ = new MenuCatcher(area, [this] { closeAll(); });
    catcher_->setGeometry(area->rect());
    catcher_->show();
    catcher_->raise();
    raise();
    std::string key = panelKeyOf(menus_);
    if (panel_ && key == panelKey_) {
        placePanel();
        panel_->raise();  // over the catcher again
        return;
    }
    panelKey_ = std::move(key);
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    auto* panel = new QFrame(area);
    panel_ = panel;
    panel->setObjectName("paneMenu");
    panel->setAccessibleName(QString::fromStdString(menus_.open().back().title));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet("#paneMenu { background: rgba(22, 22, 24, 92%); border: 0.6px solid rgba(255, 255, 255, 18%); border-radius: 12px; }");
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    panel->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const AppMenuModel::Level& level = menus_.open().back();
    if (menus_.open().size() > 1) {
        auto* back = new QPushButton(QStringLiteral("\u2039  ") + plainTitle(level.title), panel);
        back->setObjectName("paneMenuBack");
        back->setFlat(true);
        back->setFocusPolicy(Qt::NoFocus);
        back->setAccessibleName(QStringLiteral("Back from ") + QString::fromStdString(level.title));
        QFont semibold = back->font();
        semibold.setWeight(QFont::DemiBold);
        back->setFont(semibold);
        back->setStyleSheet("QPushButton { color: white; border: none; background: transparent; text-align: left; padding: 8px 12px; }");
        connect(back, &QPushButton::clicked, this, [this] { menus_.closeLevel(); });
        column->addWidget(back);
        column->addWidget(panelDivider(panel));
    }
    int natural = 0;
    if (level.loading) {
        auto* holder = new QWidget(panel);
        auto* centre = new QHBoxLayout(holder);
        centre->setContentsMargins(16, 16, 16, 16);
        auto* spinner = new MenuSpinner(holder, 18);
        spinner->setObjectName("paneMenuLoading");
        centre->addWidget(spinner, 0, Qt::AlignCenter);
        column->addWidget(holder);
    } else if (auto note = paneMenuLevelNote(level.loading, level.error, !level.items.empty())) {
        column->addWidget(panelText(panel, QString::fromStdString(*note), "paneMenuNote",
                                    level.error ? "rgba(255, 255, 255, 75%)" : "rgba(255, 255, 255, 60%)", 14));
    } else {
        auto* scroll = new QScrollArea(panel);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
        auto* items = new QWidget;
        auto* rows = new QVBoxLayout(items);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (const AppMenuEntry& entry : level.items) {
            if (entry.separator) {
                auto* gap = new QWidget(items);
                auto* inset = new QVBoxLayout(gap);
                inset->setContentsMargins(0, 4, 0, 4);
                inset->addWidget(panelDivider(gap));
                rows->addWidget(gap);
                continue;
            }
            QPushButton* row = itemRow(items, entry);
            connect(row, &QPushButton::clicked, this, [this, entry] {
                if (entry.hasSubmenu) menus_.openSubmenu(entry);
                else menus_.pressItem(entry);
            });
            rows->addWidget(row);
        }
        scroll->setWidget(items);
        natural = items->sizeHint().height();
        column->addWidget(scroll, 1);
    }
    if (menus_.failed())
        column->addWidget(panelText(panel, QString::fromStdString(appMenuErrorText(*menus_.failed())), "paneMenuFailure", "orange", 10));
    // Its natural height: the rows' own (a scroll area asks for no particular height) and the rest's.
    column->activate();
    natural += column->sizeHint().height();
    panel->setProperty("naturalHeight", natural);
    placePanel();
    panel->show();
    panel->raise();
}

void PaneAppMenuBar::placePanel() {
    if (!panel_ || !parentWidget()) return;
    const QRect bounds = parentWidget()->rect();
    // Under the open menu's title, 6 points inside the chrome on either side (the right side first).
    int x0 = x();
    if (!menus_.open().empty() && !menus_.open().front().path.empty())
        for (QToolButton* button : titles_)
            if (button->property("menuIndex").toLongLong() == menus_.open().front().path.front())
                x0 = button->mapTo(parentWidget(), QPoint(0, 0)).x();
    const int left = std::min(bounds.right() + 1 - kPanelWidth - kPanelInset, std::max(x0, bounds.left() + kPanelInset));
    const int top = y() + kBarHeight + kPanelGap;
    const int most = std::clamp(bounds.bottom() + 1 - (y() + kBarHeight + kPanelGap) - 8, 120, 460);
    const int natural = panel_->property("naturalHeight").toInt();
    panel_->setGeometry(left, top, kPanelWidth, std::min(natural, most));
}

void PaneAppMenuBar::dropPanel() {
    panelKey_.clear();
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    if (catcher_) {
        catcher_->hide();
        catcher_->deleteLater();
    }
}

void PaneAppMenuBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    dropPanel();
}

void PaneAppMenuBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placePanel();
}

void PaneAppMenuBar::closeAll() {
    for (int levels = 0; levels < 8 && !menus_.open().empty(); ++levels) menus_.closeLevel();
}

}  // namespace velkora
