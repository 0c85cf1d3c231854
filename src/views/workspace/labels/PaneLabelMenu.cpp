/*
 * Builds a pane label's menu in two steps: paneLabelMenuRows turns the model's state and the
 * pressed target into plain row data, and PaneLabelMenu::open turns that data into widgets. Since
 * open is called again while the menu is up, it compares the new rows with the last ones and keeps
 * the widgets when they match. A pressed row goes through dismiss, which clears the open state and
 * runs closed, before its own action runs. Actions that need the model capture a raw pointer,
 * which the menu's shared pointer keeps valid.
 */
#include "views/workspace/labels/PaneLabelMenu.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/workspace/arrange/CloseWindowConfirmation.h"
#include "views/workspace/chrome/MissionControlPause.h"
#include "workspace/client/faces/PaneLabelsSource.h"

namespace velkora {

namespace {

constexpr double kDisabledOpacity = 0.45;
constexpr int kFadeMilliseconds = 150;

PaneMenuRow button(std::string title, std::function<void()> action, std::string hint = {}, bool enabled = true) {
    PaneMenuRow row;
    row.title = std::move(title);
    row.action = std::move(action);
    row.hint = std::move(hint);
    row.enabled = enabled;
    return row;
}

PaneMenuRow divider() {
    PaneMenuRow row;
    row.kind = PaneMenuRow::Kind::divider;
    return row;
}

// The way out of the other computer's window overview while it pauses the pane, with the line under it;
// nothing while the pane is not paused or there is nothing to offer.
void addMissionControlRows(std::vector<PaneMenuRow>& rows, PaneLabelsSource& model, const std::string& tile) {
    if (!model.isPausedForMissionControl(tile)) return;
    const auto entry = missionControlMenuEntry(model.missionControlAction());
    if (!entry) return;
    // The divider comes only with the button, so a menu without this offer does not start with a
    // line.
    rows.push_back(button(entry->title, [m = &model] { runMissionControlOffer(*m); }, {}, entry->enabled));
    rows.push_back(divider());
}

// What the pane offers of the other computer's displays: the overview as a tab of a pane that shows
// something else; on the overview, each of its displays in a pane of its own; elsewhere the overview in
// this pane (not from a tab's label).
void addDisplayRows(std::vector<PaneMenuRow>& rows, PaneLabelsSource& model, const std::string& tile, bool isOverview,
                    bool hasSource, bool pressedTab) {
    // The actions outlive this call, so they take this pointer by value along with their own copy
    // of tile, which is a reference to the caller's string here.
    PaneLabelsSource* m = &model;
    const bool choices = model.showsOverviewDisplayChoices();
    // A pane without a source has nothing to set the overview beside as a tab; it can still get
    // "Show Overview Here" below.
    if (!isOverview && choices && hasSource)
        rows.push_back(button("Add Overview as Tab", [m, tile] { m->addOverviewAsTab(tile); }));
    if (isOverview) {
        for (const CatalogDisplayItem& display : model.tileDisplays())
            rows.push_back(button("Show " + display.name + " in a Pane", [m, tile, display] { m->pickDisplay(display, tile); }));
    } else if (!pressedTab && choices) {
        rows.push_back(button("Show Overview Here", [m, tile] { m->showOverviewHere(tile); },
                              "Shows every display in this pane, controlled like a trackpad."));
    }
}

// Shows or hides the menu bar of the focused pane's app, as the menus' state is when pressed.
void addMenuBarRow(std::vector<PaneMenuRow>& rows, PaneLabelsSource& model, bool isWindow, bool inputAllowed) {
    if (!isWindow || !model.appMenus().available() || !inputAllowed) return;
    PaneLabelsSource* m = &model;
    rows.push_back(button(model.appMenus().barShown() ? "Hide Menu Bar" : "Show Menu Bar", [m] {
        m->appMenus().setBarShown(!m->appMenus().barShown());
    }));
}

}  // namespace

// Reads the model once for the titles and for which rows appear, while most actions read it again
// when pressed. The order of the pushes is the order on screen.
std::vector<PaneMenuRow> paneLabelMenuRows(PaneLabelsSource& model, const PaneMenuContext& context) {
    const std::string tile = context.target.tile;
    auto found = model.layout().tiles.find(tile);
    if (found == model.layout().tiles.end()) return {};
    const WorkspaceTile& pane = found->second;
    // An empty pane leaves the id unset, so all three flags below are false: it gets "Change
    // Window…" and "Rotate", but none of the rows that act on a window of the other computer.
    const std::optional<uint32_t> id = pane.source ? std::optional(pane.source->windowID) : std::nullopt;
    const bool isWindow = id && isSenderWindowID(*id);
    const bool isOverview = id && *id == WorkspaceSource::kOverviewID;
    const bool isDisplay = id && *id > WorkspaceSource::kOverviewID;
    PaneLabelsSource* m = &model;
    std::vector<PaneMenuRow> rows;
    addMissionControlRows(rows, model, tile);

    // What the menu was built with decides which way the fullscreen row goes.
    if (model.localFullscreen() == tile)
        rows.push_back(button("Exit Fullscreen", [m] { m->exitLocalFullscreen(); }, "Brings back the other panes."));
    else
        rows.push_back(button("Fullscreen on This Device", [m, tile] { m->enterLocalFullscreen(tile); },
                              "Shows only this pane on this device. The other computer is unchanged. Double-tap the "
                              "pane title to toggle."));
    if (isDisplay && context.onViewFullScreen) rows.push_back(button("View Full Screen", context.onViewFullScreen));
    std::string fit = "Fill Pane";
    if (model.tileFillsPane(tile)) fit = isDisplay ? "Show Whole Desktop" : isOverview ? "Fit Displays" : "Show Whole Window";
    // The title is fixed when the row is built, but the action flips whatever the fill is at the
    // press.
    rows.push_back(button(fit, [m, tile] { m->setTileFill(tile, !m->tileFillsPane(tile)); }));
    // Offered only when there is something to undo: a zoom, a rotation or a fill fit.
    if (pane.zoom || pane.rotation.rawValue != 0 || pane.fit == WorkspaceFit::fill)
        rows.push_back(button("Reset View", [m, tile] { m->resetTileView(tile); }));
    if (!isOverview) rows.push_back(button("Rotate", [m, tile] { m->rotateTile(tile); }));
    rows.push_back(button(isOverview || isDisplay ? "Show a Window Here…" : "Change Window…", [m, tile] {
        m->cancelAppOpening();
        m->setReplacingTile(tile);
        m->setOverviewOpen(true);
        m->refreshCatalog();
    }));
    addDisplayRows(rows, model, tile, isOverview, pane.source.has_value(), context.target.tab.has_value());
    if (model.canShowOwnDisplay() && !context.target.tab)
        rows.push_back(button("Show This Device's Display Here", [m, tile] { m->showOwnDisplayIn(tile); },
                              "Adds a display for this device to the other computer's desktop and shows it in this pane."));
    rows.push_back(button("Arrange Panes", [m] { m->setArranging(true); }));
    if (const std::optional<int> tab = context.target.tab)
        rows.push_back(button("Remove This Tab", [m, tile, index = *tab] {
            // The inner lambda refers to tile and index of the action around it, so it must not be
            // kept beyond this call.
            m->editLayout([&](const WorkspaceLayout& layout) { return layout.removingTab(tile, index); });
        }));
    if (model.canRemoveTile(tile))
        rows.push_back(button("Remove from Layout", [m, tile] { m->removeTile(tile); },
                              "Takes this pane off this device's layout. The window stays open on the other computer."));
    addMenuBarRow(rows, model, isWindow, context.inputAllowed);

    // With no tab pressed the index is 0 and the last argument below is true; a press on the first
    // tab also gives index 0 but passes false, which keeps the two cases apart.
    const size_t tab = context.target.tab ? size_t(*context.target.tab) : 0;
    if (auto minimized = model.minimizedWindowItem(tile, tab, !context.target.tab))
        if (auto offer = model.showOnSenderOffer(*minimized)) {
            // A copy for the action, since minimized is gone once this block ends and the press
            // comes later.
            const CatalogWindowItem entry = *minimized;
            const std::optional<int> pressedTab = context.target.tab;
            rows.push_back(button(WorkspaceSenderActions::showOnSenderButtonTitle(*offer), [m, tile, entry, pressedTab] {
                if (pressedTab) m->showTabWindowOnSender(entry, tile, size_t(*pressedTab));
                else m->showWindowOnSender(entry, tile);
            }));
        }

    // What follows acts on the window itself, so displays, the overview and empty panes end here,
    // without the divider or the Request Control note.
    if (!isWindow) return rows;
    rows.push_back(divider());
    if (model.canResizeWindow(tile)) {
        // While a frame request for this pane is pending, the fill and restore rows stay in the
        // menu but are disabled, so the rows below them keep their places and a second request
        // cannot be sent from here.
        const bool frameActions = model.sessionInputAllowed() && model.sessionControlState() == SessionInputWireState::allowed &&
                                  !model.windowFramePending().count(tile);
        rows.push_back(button("Fill Window on the Other Computer",
                              [m, tile] { m->requestWindowFrame(WindowFrameOp::fill, tile); },
                              "Resizes the window on the other computer to fill its screen, clear of its panels. Not "
                              "full screen.",
                              frameActions));
        if (model.canRestoreWindow(tile))
            rows.push_back(button("Restore Previous Size on the Other Computer",
                                  [m, tile] { m->requestWindowFrame(WindowFrameOp::restore, tile); },
                                  "Puts the window on the other computer back to the size and place it had before Fill "
                                  "Window on the Other Computer.",
                                  frameActions));
    }
    rows.push_back(button("Minimize on the Other Computer", [m, tile] { m->minimizeWindow(tile); }, {}, context.inputAllowed));
    // Only asks; the window closes from the question's own button.
    PaneMenuRow close = button("Close Window on the Other Computer…", [ask = context.onConfirmClose, tile] {
        // A caller of paneLabelMenuRows that gives no question gets a row that does nothing; open
        // fills in the menu's own question before it builds the rows.
        if (ask) ask(tile);
    }, {}, context.inputAllowed);
    close.destructive = true;
    rows.push_back(std::move(close));
    if (!context.inputAllowed) {
        PaneMenuRow note;
        note.kind = PaneMenuRow::Kind::note;
        note.title = model.appMenus().available()
                         ? "Request Control for more actions, like Minimize, Close and the other computer's menu bar."
                         : "Request Control for more actions, like Minimize and Close.";
        rows.push_back(note);
    }
    return rows;
}

// With a 1000 by 600 picture at the origin, a pane at (800, 0) and a menu of 252 by 300, the inset
// area runs from 8 to 992 and from 8 to 592. The left would be 806 but is pulled back to 740 (992
// - 252), and the top is 40.
QPoint paneLabelMenuPlace(const QRectF& paneRect, const QRectF& picture, const QSize& menu) {
    constexpr double kInset = 8, kFromPaneLeft = 6, kBelowPaneTop = 40;
    const QRectF area = picture.adjusted(kInset, kInset, -kInset, -kInset);
    // A menu taller than the inset area counts as exactly that high, so its top lands on the
    // area's top and not above it: 700 in an area 584 high is placed at 8 and runs on past the
    // bottom. The 0 covers a picture less than 16 high, whose inset height is negative.
    const double width = menu.width(), height = std::min(double(menu.height()), std::max(0.0, area.height()));
    const double left = std::min(area.right() - width, std::max(paneRect.left() + kFromPaneLeft, area.left()));
    const double top = std::min(area.bottom() - height, std::max(paneRect.top() + kBelowPaneTop, area.top()));
    return QPointF(left, top).toPoint();
}

PaneLabelMenu::PaneLabelMenu(QWidget* parent, std::shared_ptr<PaneLabelsSource> model)
    : QFrame(parent), model_(std::move(model)) {
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 6, 0, 6);
    layout_->setSpacing(0);
    // One effect serves the menu for its whole life: dismiss animates it and open sets it back,
    // casting without a check, so no other kind of effect may be put in its place.
    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(1);
    setGraphicsEffect(opacity);
    // A window of its own, so the question stays up after the menu has faded.
    confirmation_ = new CloseWindowConfirmation(this, model_);
    hide();
}

void PaneLabelMenu::open(const PaneMenuContext& given) {
    if (!model_) return;
    PaneMenuContext context = given;
    if (!context.onConfirmClose) context.onConfirmClose = [this](const std::string& tile) { confirmation_->ask(tile); };
    auto rows = paneLabelMenuRows(*model_, context);
    std::vector<std::string> shown;
    // One key per row, such as "0+Rotate" for an enabled button. Hint, colour and action are not
    // part of it, so an action that must change while the menu is open needs a change of title or
    // enabled state too; otherwise the old button keeps the old action.
    for (const auto& row : rows) shown.push_back(std::to_string(int(row.kind)) + (row.enabled ? "+" : "-") + row.title);
    // The same rows for the same pane stay the same widgets, so a row under the pointer keeps its press.
    const bool same = open_ && target_ == context.target && shown == shownRows_;
    target_ = context.target;
    open_ = true;
    shownRows_ = std::move(shown);
    if (same) {
        show();
        raise();
        return;
    }
    // takeAt hands the layout item over, so it is deleted here. The widget goes by deleteLater,
    // which waits for the event loop, so a row whose event is still being handled is not destroyed
    // under it.
    while (auto* item = layout_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    std::vector<QFrame*> dividerLines;
    std::vector<QPushButton*> presses;
    for (auto& row : rows) {
        if (row.kind == PaneMenuRow::Kind::divider) {
            auto* line = new QFrame(this);
            line->setFixedHeight(9);
            line->setStyleSheet(QStringLiteral("QFrame { border: none; background: transparent; }"));
            auto* inner = new QFrame(line);
            // The line is placed by hand inside its 9-point holder, at 4 from the top, and its
            // width is known only after all rows have been measured, so it is kept for later.
            dividerLines.push_back(inner);
            inner->setStyleSheet(QStringLiteral("background: rgba(255,255,255,64);"));
            layout_->addWidget(line);
            continue;
        }
        if (row.kind == PaneMenuRow::Kind::note) {
            auto* note = new QLabel(QString::fromStdString(row.title), this);
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setContentsMargins(14, 0, 14, 4);
            note->setStyleSheet(QStringLiteral("color: rgba(255,255,255,166); font-size: 11px;"));
            layout_->addWidget(note);
            continue;
        }
        // A display's name is the peer's plain text: an ampersand in it is no shortcut mark.
        auto* press = new QPushButton(QString::fromStdString(row.title).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        // A press on a row must not take the keyboard focus from where it is.
        press->setFocusPolicy(Qt::NoFocus);
        press->setFlat(true);
        press->setEnabled(row.enabled);
        press->setAccessibleDescription(QString::fromStdString(row.hint));
        press->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 9px 14px; border: none; color: %1; }")
                                 .arg(row.destructive ? QStringLiteral("#ff453a") : QStringLiteral("white")));
        if (!row.enabled) {
            auto* faded = new QGraphicsOpacityEffect(press);
            faded->setOpacity(kDisabledOpacity);
            press->setGraphicsEffect(faded);
        }
        connect(press, &QPushButton::clicked, this, [this, action = row.action] {
            // The menu closes first; the action runs right after, in the same turn.
            dismiss();
            if (action) action();
        });
        layout_->addWidget(press);
        presses.push_back(press);
    }
    // As wide as its longest row in the desktop's font, never narrower than the usual width, and never
    // wider than the window it opens in.
    int wide = kWidth;
    for (QPushButton* press : presses) wide = std::max(wide, press->sizeHint().width());
    // The usual width wins where the two limits clash: a row wanting 400 gives 300 in a parent 300
    // wide, but 252 in a parent 200 wide.
    if (QWidget* over = parentWidget(); over && over->width() > 0) wide = std::min(wide, std::max(kWidth, over->width()));
    setFixedWidth(wide);
    for (QFrame* inner : dividerLines) inner->setGeometry(0, 4, wide, 1);
    // Placed now, so the rows are where they are drawn before anything reads them.
    layout_->activate();
    adjustSize();
    // A finished fade has left the effect at 0, and the menu would come up invisible without this.
    if (auto* opacity = static_cast<QGraphicsOpacityEffect*>(graphicsEffect())) opacity->setOpacity(1);
    show();
    raise();
}

// The state is cleared before closed runs, because the handler may ask isOpen: PaneLabelsLayer
// refreshes from it and would open the menu again if it still counted as open. The early return
// keeps closed to one run for each opening.
void PaneLabelMenu::dismiss() {
    if (!open_) return;
    open_ = false;
    target_.reset();
    shownRows_.clear();
    auto* fade = new QPropertyAnimation(graphicsEffect(), "opacity", this);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The menu may have been opened again during the fade, and then it must stay.
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (!open_) hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    if (closed) closed();
}

// The widget's background is translucent, so the panel is drawn here; otherwise the rows would
// stand on the bare picture.
void PaneLabelMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.92f));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// Left unaccepted, the press would go on to the parent, and PaneLabelsLayer closes the menu on a
// press of its own.
void PaneLabelMenu::mousePressEvent(QMouseEvent* event) {
    // A press on the panel between rows stays here, away from the pane below.
    event->accept();
}

}  // namespace velkora
