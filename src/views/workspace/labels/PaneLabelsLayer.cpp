/*
 * Lays a row of labels over each pane of the picture, along with the label menu, the notes and the
 * full-screen strip, and turns presses on labels into calls on the model. Model changes, resizes
 * and most state changes here lead to refresh, which fills and places the children and ends in
 * announceRegion, where the layer is masked down to what takes clicks. A press runs from
 * chipPressed through pressOutcome to chipReleased, which ends a drag, opens the menu or passes a
 * tap on. Timers for the hold, the fade, the folding back and the settled tap capture the layer,
 * so the destructor cancels them.
 */
#include "views/workspace/labels/PaneLabelsLayer.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QMouseEvent>
#include <QPushButton>

#include "views/qt/QtMainScheduler.h"
#include "views/workspace/chrome/ChromeGeometry.h"
#include "views/workspace/labels/AppFirstInputNote.h"
#include "views/workspace/labels/PanePointerNote.h"
#include "views/workspace/labels/FullscreenStrip.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "workspace/client/faces/PaneLabelsSource.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

namespace {

constexpr int kStripTop = 12;
constexpr int kInputNoteTop = 64;

// Clock for the taps; presses are timed by mediaNow instead, and the two must not be mixed.
double systemWallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The tabs a pane's row lists: its tabs, else its source alone, else none.
std::vector<WorkspaceSource> rowTabs(const WorkspaceTile& tile) {
    if (!tile.tabs.empty()) return tile.tabs;
    if (tile.source) return {*tile.source};
    return {};
}

}  // namespace

PaneLabelsLayer::PaneLabelsLayer(QWidget* parent, std::shared_ptr<PaneLabelsSource> model)
    : PaneLabelsLayer(parent, std::move(model), *new QtMainScheduler(this), systemWallClock) {
    // The other constructor only borrows its scheduler. This one created it, so it takes ownership
    // once timers_ refers to it; a scheduler given by a caller stays the caller's.
    ownTimers_.reset(&timers_);
}

PaneLabelsLayer::PaneLabelsLayer(QWidget* parent, std::shared_ptr<PaneLabelsSource> model, Scheduler& timers,
                                 std::function<double()> wallClock)
    : QWidget(parent), model_(std::move(model)), timers_(timers), wallClock_(std::move(wallClock)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) setGeometry(parent->rect());
    menu_ = new PaneLabelMenu(this, model_);
    menu_->closed = [this] {
        refresh();
        announceRegion();
    };
    strip_ = new FullscreenStrip(this, model_, timers_);
    strip_->shownChanged = [this] { announceRegion(); };
    inputNote_ = new AppFirstInputNote(this, model_);
    pointerNote_ = new PanePointerNote(this, model_);
    typingNote_ = new QPushButton(this);
    typingNote_->setFocusPolicy(Qt::NoFocus);
    typingNote_->setFlat(true);
    typingNote_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(28,28,28,204); border-radius: 10px;"
                                              " padding: 6px 10px; }"));
    typingNote_->hide();
    connect(typingNote_, &QPushButton::clicked, this, [this] {
        // The other computer brings the pane's window to the front again.
        if (!typingNoteTile_.empty()) model_->focusTile(typingNoteTile_, true);
    });
    if (model_) observer_ = model_->observe([this] { refresh(); });
    // Pointer moves over the picture bring the label strips up; a drag's release is heard wherever it lands.
    QCoreApplication::instance()->installEventFilter(this);
    refresh();
}

PaneLabelsLayer::~PaneLabelsLayer() {
    // The event filter and the observer go first, so that neither calls into the layer while it is
    // being taken down.
    QCoreApplication::instance()->removeEventFilter(this);
    if (model_) model_->unobserve(observer_);
    if (foldBack_) foldBack_->cancel();
    if (tapSettled_) tapSettled_->cancel();
    if (press_ && press_->holdTimer) press_->holdTimer->cancel();
    if (stripHideTask_) stripHideTask_->cancel();
    if (stripFadeEnd_) stripFadeEnd_->cancel();
    // The rows go with the layer, and so do their places below their panes' tops.
    if (model_)
        for (const auto& [tile, offset] : tabRowOffsets_) model_->setTabRowOffset(tile, std::nullopt);
    // Nothing the children do while they go reaches this half-destroyed layer.
    for (auto& [tile, row] : rows_) row->onPlaced = nullptr;
    menu_->closed = nullptr;
    strip_->shownChanged = nullptr;
    // The strip's timers go before the scheduler they run on.
    delete strip_;
    strip_ = nullptr;
}

// The press reads the clock of the scheduler its hold timer runs on, so the timer's firing and the
// measured time agree.
double PaneLabelsLayer::mediaNow() const { return timers_.uptimeSeconds(); }

void PaneLabelsLayer::setOnSettings(std::function<void()> onSettings) { strip_->setOnSettings(std::move(onSettings)); }

// The canvas scaled to fit the layer and centred in it: a 1600 by 900 canvas in an 800 by 600
// layer scales by 0.5 to 800 by 450 and starts at (0, 75). Without a usable size on either side
// the whole layer stands in, which also avoids a division by zero.
QRectF PaneLabelsLayer::pictureRect() const {
    if (!model_) return QRectF(rect());
    const WorkspaceSize canvas = model_->size();
    if (canvas.width <= 0 || canvas.height <= 0 || width() <= 0 || height() <= 0) return QRectF(rect());
    const double scale = std::min(width() / canvas.width, height() / canvas.height);
    const QSizeF fitted(canvas.width * scale, canvas.height * scale);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

PaneTabRow* PaneLabelsLayer::row(const std::string& tile) const {
    auto found = rows_.find(tile);
    return found == rows_.end() ? nullptr : found->second;
}

// Whether the pane's row may shrink to one label. Only the focused pane's row can, and only while
// the host's callback says the app's menu bar is shown for it; with no callback set, no row folds.
bool PaneLabelsLayer::foldable(const std::string& tile) const {
    if (model_->focusTileID() != tile) return false;
    // A label just tapped stays where it is while the second tap of a double tap may still come to it.
    if (const auto& last = taps_.last();
        last && last->target.tile == tile && !last->folded && wallClock_() - last->at < PaneLabelTaps::kDoubleTapWindow)
        return false;
    if (!appMenuBarShownFor || !appMenuBarShownFor(tile)) return false;
    // While panes are arranged or something is dragged the row stays open, so its tabs keep their
    // places.
    if (model_->arranging() || model_->drag()) return false;
    // A pane that is alone in the layout does not fold, unless it is the one full screen here.
    return model_->layout().tiles.size() > 1 || model_->localFullscreen() == tile;
}

// Works out what a row shows without touching the widgets. The tile must be in the layout, since
// at throws otherwise; refresh checks this before it calls.
PaneTabRow::Contents PaneLabelsLayer::rowContents(const std::string& tile, double width) const {
    PaneTabRow::Contents contents;
    const WorkspaceTile& pane = model_->layout().tiles.at(tile);
    const auto tabs = rowTabs(pane);
    const bool focused = model_->focusTileID() == tile;
    const int count = int(tabs.size());
    bool folded = foldable(tile) && tabsExpanded_ != tile && !(heldLabel_ && heldLabel_->tile == tile);
    // A held label keeps the form it had when it was pressed, whatever the conditions say by now,
    // so the row does not change under the pointer.
    if (heldForm_ && heldForm_->first == tile) folded = heldForm_->second;
    if (tabs.empty()) folded = false;
    auto look = [&](size_t index) {
        PaneLabelChipLook chip;
        // A pane with fewer than two sources gets a label without a tab index, and such a label
        // stands for the whole pane in taps, menus and drags.
        chip.target = {tile, count < 2 ? std::nullopt : std::optional<int>(int(index))};
        const WorkspaceSource& source = tabs[index];
        auto item = model_->sourceItem(source);
        // The title falls back to the app's name and then to "Window", so a label is not blank
        // while the model has no item for the source.
        std::string title = item ? (!item->title.empty() ? item->title : item->app) : std::string();
        chip.title = QString::fromStdString(title.empty() ? std::string("Window") : title);
        if (isSenderWindowID(source.windowID) && item && !item->app.empty())
            if (auto initial = appInitial(item->app)) chip.initial = QString::fromStdString(*initial);
        chip.current = pane.source && *pane.source == source;
        chip.focused = focused;
        chip.folded = folded;
        chip.maxWidth = paneLabelChipWidth(width, count);
        chip.held = heldLabel_ && *heldLabel_ == chip.target;
        return chip;
    };
    if (tabs.empty()) {
        PaneLabelChipLook empty;
        empty.target = {tile, std::nullopt};
        empty.title = QStringLiteral("Empty");
        empty.current = true;
        empty.focused = focused;
        empty.maxWidth = paneLabelChipWidth(width, 1);
        empty.held = heldLabel_ && *heldLabel_ == empty.target;
        contents.chips.push_back(empty);
        return contents;
    }
    // Four tabs fold to the current one and a count of 3 more. If the pane's source matches none
    // of them, the first tab is shown.
    if (folded) {
        size_t current = 0;
        for (size_t i = 0; i < tabs.size(); ++i)
            if (pane.source && tabs[i] == *pane.source) {
                current = i;
                break;
            }
        PaneLabelChipLook chip = look(current);
        // The lone label speaks for the pane, so it is marked current even when no tab matched.
        chip.current = true;
        contents.chips.push_back(chip);
        contents.moreTabs = count - 1;
        return contents;
    }
    for (size_t i = 0; i < tabs.size(); ++i) contents.chips.push_back(look(i));
    return contents;
}

// Brings all children in line with the model and may be run at any time. Calls made from here can
// lead back into it, so state is stored before such calls where that matters.
void PaneLabelsLayer::refresh() {
    if (!model_) return;
    // A new size can bring on resizeEvent and with it another refresh; by then the geometry
    // matches, so it goes no deeper.
    if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    // Only a new layout or focus brings the labels up. If every model change did, a steady run of
    // changes would keep them from ever fading. The pair is stored first, as stripRestingChanged
    // may lead back here.
    if (!stripShownFor_ || stripShownFor_->first != model_->layout() || stripShownFor_->second != model_->focusTileID()) {
        stripShownFor_ = std::pair(model_->layout(), model_->focusTileID());
        bringStripUp();
    }
    const QRectF picture = pictureRect();
    const WorkspaceSize canvas = model_->size();
    // Full screen here shows the one pane without labels; outside Window view there are no panes.
    std::map<std::string, WorkspaceRect> frames;
    std::set<std::string> floating;
    std::vector<QRectF> floatChrome;  // where the floats and their chips lie, in this layer
    // Left empty, frames makes the loop below drop the rows and placeTypingNote hide its note.
    if (model_->windowMode() && !model_->localFullscreen()) {
        const WorkspaceArrangement arranged = arrangeWorkspace(model_->layout(), model_->hinge(), canvas.width, canvas.height);
        frames = arranged.frames;
        floating.insert(arranged.floatOrder.begin(), arranged.floatOrder.end());
        floatChrome = paneChromeRects(arranged, ChromeSurroundings{picture, std::nullopt, {}, {}});
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (frames.count(it->first) && model_->layout().tiles.count(it->first)) {
            ++it;
            continue;
        }
        // The model must not keep a place for a row that is about to go or be hidden.
        reportTabRowOffset(it->first, std::nullopt);
        // A row under a press stays until the press ends; it is hidden meanwhile.
        if (press_ && press_->look.target.tile == it->first) {
            it->second->hide();
            ++it;
            continue;
        }
        // deleteLater lets a row finish the event it may be handling; erase returns the next
        // position, so the loop does not step on.
        it->second->deleteLater();
        it = rows_.erase(it);
    }
    std::set<std::string> covered;  // the panes whose top a float's chrome covers
    paneRects_.clear();
    for (const auto& [tile, frame] : frames) {
        if (!model_->layout().tiles.count(tile)) continue;
        // A reference into the map, so the row made below is stored by the assignment. Existing
        // rows are reused, which keeps a press on one of their chips alive across refreshes.
        PaneTabRow*& row = rows_[tile];
        if (!row) {
            row = new PaneTabRow(this);
            row->onChipPress = [this](PaneLabelChip* chip, QPointF at) { chipPressed(chip, at); };
            row->onChipMove = [this](PaneLabelChip* chip, QPointF at) { chipMoved(chip, at); };
            row->onChipRelease = [this](PaneLabelChip* chip, QPointF at) { chipReleased(chip, at); };
            row->onBadge = [this, tile = tile] { expandTabRow(tile); };
            row->onScrolled = [this, tile = tile] {
                // Scrolling a row that could fold counts as using it and starts its time anew.
                if (foldable(tile)) expandTabRow(tile);
            };
            row->onPlaced = [this] { announceRegion(); };
        }
        // Frames are fractions of the canvas.
        const QRectF paneTop(picture.x() + frame.x * picture.width(), picture.y() + frame.y * picture.height(),
                             frame.width * picture.width(), 0);
        // In a picture of 800 by 450 at (0, 75), a pane with x 0.5, y 0 and width 0.5 gets a row
        // at (400, 75), 400 wide.
        const QRectF placed(paneTop.left(), paneTop.top(), paneTop.width(), kRowHeight);
        paneRects_[tile] = QRectF(paneTop.left(), paneTop.top(), paneTop.width(), frame.height * picture.height());
        row->setContents(rowContents(tile, placed.width()));
        // While a label is held the pointer's moves belong to the hold or the drag, not to
        // scrolling.
        row->setScrollingAllowed(!heldLabel_);
        row->setGeometry(placed.toAlignedRect());
        applyStripLook(row);
        // A float's chrome over the pane's top: the row steps aside, taking no clicks, out of the
        // accessibility tree. A float's own row is its handle and stays.
        const bool pane = !floating.count(tile);
        if (pane && stripMeetsFloat(floatChrome, placed)) covered.insert(tile);
        row->setVisible(!covered.count(tile));
        // Where the row lies below its pane's top, as a share of the picture's height, for the drops on it.
        const double pictureHigh = model_->pictureGlobal().height;
        // Floats report no offset, and a picture without height reports 0 instead of dividing by
        // it.
        reportTabRowOffset(tile, pane ? std::optional(pictureHigh > 0 ? (placed.top() - paneTop.top()) / pictureHigh : 0.0)
                                      : std::nullopt);
    }
    placeTypingNote(frames, picture, covered);
    // Placed after the typing note, whose height plus a gap of 6 it is given while that note is
    // shown.
    pointerNote_->place(frames, picture, typingNote_->isHidden() ? 0 : typingNote_->height() + 6);
    strip_->refresh();
    if (!strip_->isHidden()) {
        // The strip is sized first, since its width is needed to centre it.
        strip_->adjustSize();
        strip_->move(int(picture.center().x() - strip_->width() / 2.0), int(picture.y()) + kStripTop);
    }
    inputNote_->place(picture, kInputNoteTop);
    if (menu_->isOpen()) {
        const auto target = *menu_->target();
        // The dismissal runs closed and so refreshes once more; the menu no longer counts as open
        // then, so this branch is not taken again.
        if (!rows_.count(target.tile) || !model_->layout().tiles.count(target.tile)) menu_->dismiss();
        else {
            menu_->open({target, model_->sessionInputAllowed(), onViewFullScreen});
            placeMenu();
        }
    }
    announceRegion();
}

// Passes on changes only: no offset for a tile that has none recorded, or the same value again,
// ends here. The record is updated before the model is told, so a refresh set off by that call
// finds nothing new to report.
void PaneLabelsLayer::reportTabRowOffset(const std::string& tile, std::optional<double> offset) {
    auto reported = tabRowOffsets_.find(tile);
    if (reported == tabRowOffsets_.end() ? !offset : reported->second == offset) return;
    if (offset) tabRowOffsets_[tile] = *offset;
    else tabRowOffsets_.erase(reported);
    model_->setTabRowOffset(tile, offset);
}

void PaneLabelsLayer::placeTypingNote(const std::map<std::string, WorkspaceRect>& frames, const QRectF& picture,
                                      const std::set<std::string>& covered) {
    const auto focus = model_->focusTileID();
    const auto hostFocus = model_->senderHostFocus();
    // Keys that can never reach the pane's window are the pointer note's to tell, not a pause.
    const auto remote = focus ? model_->remoteTile(*focus) : std::nullopt;
    const bool paused = hostFocus && !(remote && remote->keysUnreachable) &&
                        (*hostFocus == RemoteHostFocus::hostFocusElsewhere || *hostFocus == RemoteHostFocus::otherWindowFocused);
    // With no focused pane this is the end iterator, and the test below stops there before it
    // reads the empty focus.
    auto frame = focus ? frames.find(*focus) : frames.end();
    // The note belongs to its pane's overlay, which steps aside while a float's chrome covers the pane's top.
    if (!paused || frame == frames.end() || covered.count(*focus)) {
        typingNote_->hide();
        typingNoteTile_.clear();
        return;
    }
    typingNoteTile_ = *focus;
    typingNote_->setText(*hostFocus == RemoteHostFocus::otherWindowFocused
                             ? QStringLiteral("Typing paused: another window is in front on the other computer. Click to resume.")
                             : QStringLiteral("Typing paused: another app is in front on the other computer. Click to resume."));
    typingNote_->adjustSize();
    // The note sits centred over its pane, 8 above the pane's bottom edge; adjustSize has to come
    // first because both coordinates use its size.
    const QRectF pane(picture.x() + frame->second.x * picture.width(), picture.y() + frame->second.y * picture.height(),
                      frame->second.width * picture.width(), frame->second.height * picture.height());
    typingNote_->move(int(pane.center().x() - typingNote_->width() / 2.0), int(pane.bottom()) - 8 - typingNote_->height());
    typingNote_->show();
    typingNote_->raise();
}

void PaneLabelsLayer::placeMenu() {
    if (!menu_->isOpen()) return;
    auto pane = paneRects_.find(menu_->target()->tile);
    if (pane == paneRects_.end()) return;
    menu_->move(paneLabelMenuPlace(pane->second, pictureRect(), menu_->size()));
    // placeTypingNote raises its note on each refresh, so the menu has to be lifted above it
    // again.
    menu_->raise();
}

// The parts of the layer that take the pointer, in its own coordinates. It reads the children as
// they stand, so they must be placed before it is called.
QRegion PaneLabelsLayer::clickRegion() const {
    // With its menu open the whole layer takes clicks: one outside the menu closes it.
    if (menu_->isOpen()) return QRegion(rect());
    QRegion region;
    for (const auto& [tile, row] : rows_) {
        if (row->isHidden() || !stripDrawn()) continue;
        // A scrolled chip can reach past its row's ends, and only the part inside the row counts.
        for (auto* chip : row->chips()) region += QRect(chip->mapTo(this, QPoint(0, 0)), chip->size()).intersected(row->geometry());
        if (auto* badge = row->badge()) region += QRect(badge->mapTo(this, QPoint(0, 0)), badge->size()).intersected(row->geometry());
    }
    if (!strip_->isHidden()) region += strip_->geometry();
    if (!typingNote_->isHidden()) region += typingNote_->geometry();
    return region;
}

// Must run after anything that shows, hides, moves or resizes a child, or the mask keeps the old
// shape. The label ends are reported only when they differ, while clickRegionChanged runs on each
// call.
void PaneLabelsLayer::announceRegion() {
    std::map<std::string, double> ends;
    for (const auto& [tile, row] : rows_)
        if (!row->isHidden()) ends[tile] = row->contentRight();
    if (ends != labelStripEnds_) {
        labelStripEnds_ = std::move(ends);
        if (labelStripEndsChanged) labelStripEndsChanged(labelStripEnds_);
    }
    // Outside its own parts the layer is not there for the pointer: a click falls through to the layer
    // below it (or the picture). With nothing of its own shown it steps aside altogether.
    // Faded rows keep it up for the accessibility tree, taking no clicks.
    const QRegion region = clickRegion();
    const bool fadedRows = std::any_of(rows_.begin(), rows_.end(), [](const auto& row) { return !row.second->isHidden(); });
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty()) {
        clearMask();
        setVisible(fadedRows);
    } else {
        setMask(region);
        show();
    }
    if (clickRegionChanged) clickRegionChanged();
}

void PaneLabelsLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

// With the menu open the region covers the whole layer, so a press outside the menu lands here,
// closes it and goes no further.
void PaneLabelsLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (menu_->isOpen()) menu_->dismiss();
}

// One pane is expanded at a time, so opening one row lets another fold. Calling this again for the
// same pane only prolongs its time.
void PaneLabelsLayer::expandTabRow(const std::string& tile) {
    tabsExpanded_ = tile;
    restartFoldBack(tile);
    refresh();
}

void PaneLabelsLayer::restartFoldBack(const std::string& tile) {
    if (foldBack_) foldBack_->cancel();
    foldBack_ = timers_.schedule(kFoldBack, [this, tile] {
        // Dropped first, because expandTabRow puts a new timer in the same place.
        foldBack_.reset();
        // Still in use: held, its menu open, or something dragged that may be dropped beside its tabs; it
        // stays open another while.
        const bool inUse = (heldLabel_ && heldLabel_->tile == tile) || (menu_->isOpen() && menu_->target()->tile == tile) ||
                           model_->drag();
        if (inUse) {
            expandTabRow(tile);
            return;
        }
        if (tabsExpanded_ == tile) tabsExpanded_.reset();
        refresh();
    });
}

void PaneLabelsLayer::openMenu(const PaneLabelTarget& target) {
    if (!model_ || !model_->layout().tiles.count(target.tile)) return;
    menu_->open({target, model_->sessionInputAllowed(), onViewFullScreen});
    placeMenu();
    announceRegion();
}

void PaneLabelsLayer::chipPressed(PaneLabelChip* chip, QPointF at) {
    if (press_ && press_->holdTimer) press_->holdTimer->cancel();
    // The label's look is copied, since a refresh may give the chip other contents before the
    // release. Points are global, as windowPoint expects.
    press_.emplace(Press{PaneLabelPress(mediaNow(), at.x(), at.y()), chip->look(), nullptr, false, false, at});
    // The delay must match PaneLabelPress::kHoldSeconds: fired much earlier, advance would answer
    // none and the hold would show only at the next move or release.
    press_->holdTimer = timers_.schedule(std::chrono::milliseconds(400), [this] {
        if (!press_) return;
        press_->holdTimer.reset();
        pressOutcome(press_->gesture.advance(mediaNow()));
    });
}

void PaneLabelsLayer::chipMoved(PaneLabelChip*, QPointF at) {
    if (!press_) return;
    pressOutcome(press_->gesture.move(mediaNow(), at.x(), at.y()), at);
}

void PaneLabelsLayer::chipReleased(PaneLabelChip*, QPointF at) {
    if (!press_) return;
    const PaneLabelChipLook look = press_->look;
    if (press_->holdTimer) press_->holdTimer->cancel();
    const auto outcome = press_->gesture.release(mediaNow());
    const bool dragged = press_->dragging, moving = press_->movingFloat;
    // The press is cleared before the model is called, as refreshes that follow must not see it.
    // The end of a drag can be heard twice, from the event filter and from the chip, and the
    // second one finds no press.
    press_.reset();
    if (dragged) {
        // Dropped where the pointer let go.
        if (moving) {
            model_->moveFloat(windowPoint(at), model_->mediaNow());
            model_->finishFloatMove();
        } else {
            model_->moveDrag(windowPoint(at), model_->mediaNow());
            model_->finishDrag();
        }
    }
    const auto form = heldForm_;
    const bool matches = heldLabel_ && *heldLabel_ == look.target;
    // Cleared before the outcome is acted on, so the refreshes that follow draw the row without
    // the held label; form keeps what is still needed.
    heldLabel_.reset();
    heldForm_.reset();
    if (outcome == PaneLabelPress::Outcome::tap) tapped(look);
    // The menu opens if the pressed label is the held one, or if no hold was marked at all, as
    // when a release at 0.42 s is handled before the hold timer.
    if (outcome == PaneLabelPress::Outcome::menu && (matches || !form)) {
        // A folded row is opened first, and restartFoldBack then keeps it open while the menu is
        // up.
        if (form && form->second) expandTabRow(look.target.tile);
        openMenu(look.target);
    }
    refresh();
}

void PaneLabelsLayer::pressOutcome(PaneLabelPress::Outcome outcome, std::optional<QPointF> at) {
    using Outcome = PaneLabelPress::Outcome;
    if (!press_) return;
    if (outcome == Outcome::givenUp) {
        if (press_->holdTimer) press_->holdTimer->cancel();
        return;
    }
    // A hold marks its chip (a held label of another chip is not replaced).
    if ((outcome == Outcome::held || outcome == Outcome::dragBegan) && !heldLabel_) {
        heldLabel_ = press_->look.target;
        heldForm_ = std::pair(press_->look.target.tile, press_->look.folded);
        refresh();
    }
    // The timer's hold brings no point and ends here. The press is checked again because refresh
    // ran just above.
    if (!press_ || !at) return;
    // If another drag or float gesture is under way this one does not start; dragging stays false,
    // so later moves and the release leave the model's gesture alone.
    if (outcome == Outcome::dragBegan && !model_->drag() && !model_->floatGesture()) {
        const PaneLabelTarget target = press_->look.target;
        if (!model_->layout().tiles.count(target.tile)) return;
        // The model gets the current places of the tab labels before the drag begins.
        reportTabFrames();
        press_->dragging = true;
        // A float's label is its handle: the label of the window it shows moves it; another tab's label
        // takes that tab out of it.
        if (press_->look.current && isFloatingTile(target.tile, model_->layout().floats)) {
            press_->movingFloat = true;
            // Held where it was pressed: the float keeps under the pointer from there.
            model_->grabFloat(target.tile, windowPoint(press_->pressedAt), model_->mediaNow());
            // Pressed at (100, 100) with the drag starting at (112, 100), the float is grabbed at
            // the first point and moved by 12 at once, so the distance spent on recognising the
            // drag is not lost.
            model_->moveFloat(windowPoint(*at), model_->mediaNow());
        } else {
            model_->beginDrag(WorkspaceDrag::Pane{target.tile, target.tab}, std::nullopt, windowPoint(*at));
        }
    } else if (outcome == Outcome::dragMoved && press_->dragging) {
        if (press_->movingFloat) model_->moveFloat(windowPoint(*at), model_->mediaNow());
        else model_->moveDrag(windowPoint(*at), model_->mediaNow());
    }
}

// Hears the events of the whole application, and they still go on to their own widgets. A drag's
// release is taken here because the row and its chip may be hidden by then.
bool PaneLabelsLayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && press_ && press_->dragging)
        chipReleased(nullptr, static_cast<QMouseEvent*>(event)->globalPosition());
    // Other windows of the application come through here too, and their moves must not bring these
    // labels up.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType() && !rows_.empty() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        const QPointF at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition());
        if (pictureRect().contains(at)) showStrip();
    }
    return QWidget::eventFilter(watched, event);
}

void PaneLabelsLayer::showStrip() {
    const bool was = stripVisible_;
    bringStripUp();
    // This runs on each pointer move, so the costly refresh is kept for the change from faded to
    // shown.
    if (!was) refresh();
}

// Restarts the countdown and stops a fade, but does not refresh: refresh itself calls this, and
// other callers refresh when they need to.
void PaneLabelsLayer::bringStripUp() {
    // Read before the flags change, so that the end of a rest is announced once and not on each
    // call.
    const bool wasResting = !stripDrawn();
    stripVisible_ = true;
    stripFading_ = false;
    if (stripFadeEnd_) stripFadeEnd_->cancel();
    stripFadeEnd_.reset();
    if (stripHideTask_) stripHideTask_->cancel();
    stripHideTask_ = timers_.schedule(kStripShownFor, [this] {
        stripHideTask_.reset();
        hideStrip();
    });
    if (wasResting && stripRestingChanged) stripRestingChanged(false);
}

void PaneLabelsLayer::hideStrip() {
    // A label under the pointer's press, or with its menu open, is in use: the strip waits another while.
    if (press_ || menu_->isOpen()) {
        showStrip();
        return;
    }
    stripVisible_ = false;
    stripFading_ = true;
    for (const auto& [tile, row] : rows_) {
        auto* effect = new QGraphicsOpacityEffect(row);
        row->setGraphicsEffect(effect);
        // The animation belongs to the effect, so when applyStripLook removes the effect the fade
        // ends with it.
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(kStripFadeFor).count()));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    stripFadeEnd_ = timers_.schedule(kStripFadeFor, [this] {
        stripFadeEnd_.reset();
        stripFading_ = false;
        // The refresh comes before the announcement, so the rows are at opacity 0 and out of the
        // click region when the callback runs.
        refresh();
        if (stripRestingChanged) stripRestingChanged(true);
    });
}

void PaneLabelsLayer::applyStripLook(PaneTabRow* row) const {
    if (stripVisible_) {
        // Taking the effect away restores full opacity and drops a fade still running on it.
        if (row->graphicsEffect()) row->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    if (effect && stripFading_) return;  // fading with the others
    // Made while faded (or while the fade runs, too late to join it): drawn not at all.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(row);
        row->setGraphicsEffect(effect);
    }
    effect->setOpacity(0);
}

// Turns a global point into coordinates of the top-level window, the ones reportTabFrames uses as
// well, so drag points and label frames can be compared.
WorkspacePoint PaneLabelsLayer::windowPoint(QPointF global) const {
    const QPointF local = window()->mapFromGlobal(global);
    return {local.x(), local.y()};
}

void PaneLabelsLayer::reportTabFrames() {
    for (const auto& [tile, row] : rows_) {
        std::map<int, WorkspaceRect> frames;
        // A hidden row reports an empty set.
        if (!row->isHidden())
            for (auto* chip : row->chips()) {
                const auto& tab = chip->look().target.tab;
                // Whole-pane labels and folded ones do not mark a tab's own place, so they are
                // left out.
                if (!tab || chip->look().folded) continue;
                const QPoint origin = chip->mapTo(window(), QPoint(0, 0));
                frames[*tab] = {double(origin.x()), double(origin.y()), double(chip->width()), double(chip->height())};
            }
        model_->setTabLabelFrames(tile, std::move(frames));
    }
}

// Acts on the label as it looked when pressed. The first tap of a double tap has already had its
// full effect, and the second only toggles full screen.
void PaneLabelsLayer::tapped(const PaneLabelChipLook& look) {
    const std::string tile = look.target.tile;
    if (taps_.tap({look.target, wallClock_(), look.folded}) == PaneLabelTaps::Kind::doubleTap) {
        toggleLocalFullscreen(tile);
        return;
    }
    // foldable keeps the tapped row open during the double-tap window, and nothing else may happen
    // when that ends; this timer refreshes at 0.36 s so the row can fold then.
    if (tapSettled_) tapSettled_->cancel();
    // A little after the window: the timers and the taps keep different clocks.
    tapSettled_ = timers_.schedule(fromSeconds(PaneLabelTaps::kDoubleTapWindow + 0.01), [this] {
        tapSettled_.reset();
        refresh();
    });
    const bool highlighted = look.focused && look.current;
    if (!look.target.tab) {
        model_->focusTile(tile, true);
        // The first tap on another pane's label only focuses it; a tap on the folded label of the
        // pane already in focus opens its row.
        if (look.folded && highlighted) expandTabRow(tile);
        return;
    }
    // The tab is switched before the focus is given, so focusTile meets the pane with its new tab.
    if (!look.current) {
        const size_t tab = size_t(*look.target.tab);
        model_->editLayout([&](const WorkspaceLayout& layout) { return layout.showingTab(tile, tab); });
    }
    model_->focusTile(tile, true);
    expandTabRow(tile);
}

// With a different pane full screen this enters full screen for the given one and does not leave
// it.
void PaneLabelsLayer::toggleLocalFullscreen(const std::string& tile) {
    if (model_->localFullscreen() == tile) model_->exitLocalFullscreen();
    else model_->enterLocalFullscreen(tile);
}

}  // namespace velkora
