#include "views/workspace/chrome/WorkspaceChromeView.h"

#include <algorithm>

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include "views/workspace/chrome/PaneStatusText.h"
#include "views/workspace/chrome/WorkspacePaneLayer.h"
#include "workspace/layout/WorkspaceChromePlacement.h"
#include "workspace/client/faces/WorkspaceChromeSource.h"

namespace velkora {

namespace {

constexpr double kHoleRadius = 10;
constexpr double kMenuBarHeight = 28;

bool isTrackpad(const WorkspaceTile& tile) { return tile.source && tile.source->windowID == WorkspaceSource::kTrackpadID; }

}  // namespace

WorkspaceChromeView::WorkspaceChromeView(QWidget* parent, std::shared_ptr<WorkspaceChromeSource> model)
    : QWidget(parent), model_(std::move(model)) {
    assistiveTechnologyActive = [] { return QAccessible::isActive(); };
    reduceMotion = [] { return false; };
    // The focused pane's app menus are read through the model's menu bar, shown while the user keeps it.
    appMenusAvailable = [this] { return model_ && model_->appMenus().available(); };
    onAppMenuRequest = [this](const FocusedPaneMenuRequest& request) {
        if (!model_) return;
        auto& menus = model_->appMenus();
        menus.requestMenu(request.tile, request.bundleID.value_or(""), request.app, request.allowed && menus.barShown());
    };
    setObjectName("workspaceChrome");
    setAccessibleName("Workspace");
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    if (model_) observer_ = model_->observe([this] { refresh(); });
    show();
    refresh();
}

WorkspaceChromeView::~WorkspaceChromeView() {
    if (model_) model_->unobserve(observer_);
    // Nothing the statuses do as they go reaches the half-destroyed chrome or its host.
    regionChanged = nullptr;
    for (auto& [tile, status] : frameStatuses_)
        if (status) status->removeEventFilter(this);
}

QWidget* WorkspaceChromeView::frameStatus(const std::string& tile) const {
    auto found = frameStatuses_.find(tile);
    return found == frameStatuses_.end() ? nullptr : found->second.data();
}

void WorkspaceChromeView::setDivisions(std::vector<QRectF> divisions) {
    divisions_ = std::move(divisions);
    refresh();
}

void WorkspaceChromeView::setSafeArea(std::optional<QRectF> safeArea) {
    safeArea_ = safeArea;
    refresh();
}

void WorkspaceChromeView::setControls(std::vector<QRectF> controls) {
    controls_ = std::move(controls);
    refresh();
}

void WorkspaceChromeView::setRailFrames(std::vector<QRectF> railFrames) {
    railFrames_ = std::move(railFrames);
    refresh();
}

void WorkspaceChromeView::setLayoutPicture(std::optional<QRectF> rect) {
    layoutPicture_ = rect;
    refresh();
}

void WorkspaceChromeView::setVideoSize(QSizeF size) {
    videoSize_ = size;
    refresh();
}

void WorkspaceChromeView::setLabelStripEnds(std::map<std::string, double> ends) {
    if (ends == labelStripEnds_) return;
    labelStripEnds_ = std::move(ends);
    refresh();
}

std::vector<WorkspacePaneLayer*> WorkspaceChromeView::paneLayers() const {
    std::vector<WorkspacePaneLayer*> layers;
    for (const auto& [id, layer] : panes_)
        if (layer) layers.push_back(layer);
    return layers;
}

void WorkspaceChromeView::setLabelStripsResting(bool resting) {
    if (resting == labelStripsResting_) return;
    labelStripsResting_ = resting;
    refresh();
}

PaneAppMenuBar* WorkspaceChromeView::menuBar() const { return menuBar_ && !menuBar_->isHidden() ? menuBar_.data() : nullptr; }

ChromeSurroundings WorkspaceChromeView::surroundings() const { return {picture_, safeArea_, controls_, railFrames_}; }

bool WorkspaceChromeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        refresh();
    }
    // A frame status came or went by itself, on a change of the model.
    if (watched != parentWidget() && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        placeFrameStatuses();
        clicksChanged();
    }
    return QWidget::eventFilter(watched, event);
}

bool WorkspaceChromeView::event(QEvent* event) {
    // A frame status's words changed, and with them its size.
    if (event->type() == QEvent::LayoutRequest) {
        placeFrameStatuses();
        clicksChanged();
    }
    return QWidget::event(event);
}

void WorkspaceChromeView::reportGeometry() {
    const QRectF shape = layoutPicture_.value_or(picture_);
    if (!(shape.width() > 0) || !(shape.height() > 0)) return;
    auto now = std::make_pair(shape, divisions_);
    if (reported_ == now) return;
    reported_ = std::move(now);
    model_->updateScreenGeometry(shape.width(), shape.height(), chromeHinge(shape, divisions_));
}

void WorkspaceChromeView::refresh() {
    if (!model_) return;
    const QRectF area = rect();
    picture_ = videoSize_.isEmpty() ? area : aspectFitRect(area, videoSize_);
    reportGeometry();
    overlay_ = model_->windowMode() && picture_.width() > 0;
    chips_.clear();
    dividers_.clear();
    floatChrome_.clear();
    outlines_.clear();
    backdrops_.clear();
    drawnStale_ = true;
    if (!overlay_) {
        for (auto& [id, layer] : panes_) WorkspacePaneLayer::retire(layer);
        panes_.clear();
        paneRects_.clear();
        keepFrameStatuses();
        if (menuBar_) menuBar_->hide();
        menuKey_.reset();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        update();
        if (regionChanged) regionChanged();
        return;
    }
    const WorkspaceSize size = model_->size();
    const WorkspaceArrangement arranged = arrangeWorkspace(model_->layout(), model_->hinge(), size.width, size.height);
    const bool severalPanes = model_->layout().tiles.size() > 1;
    const ChromeSurroundings around = surroundings();
    floatChrome_ = velkora::paneChromeRects(arranged, around);
    backdrops_ = floatBackdropPictures(*model_, arranged, picture_);
    for (const std::string& id : arranged.floatOrder) {
        auto frame = arranged.frames.find(id);
        if (frame != arranged.frames.end()) chips_.push_back(floatLabelChip(tileRectInView(frame->second, picture_), around));
    }
    // The grips of the dividers go while a pane fills the picture here and while a screen reader listens;
    // the arranging handles stand on the same places.
    const bool grips = model_->arranging() || (!model_->localFullscreen() && !assistiveTechnologyActive());
    if (grips)
        for (const auto& divider : arranged.dividers) dividers_.push_back(tileRectInView(divider.hitRect, picture_));
    layOutPanes(arranged, severalPanes);
    // Asked first: the bar shows only once the menus are those of the focused pane's app.
    requestFocusedPaneMenus();
    keepFrameStatuses();
    placeMenuBar(arranged, severalPanes);
    update();
    clicksChanged();
}

void WorkspaceChromeView::clicksChanged() {
    // Only a pane's statuses and the menu bar have buttons: without them the chrome is no target of
    // clicks at all, and a click over it lands where it would without the chrome.
    setAttribute(Qt::WA_TransparentForMouseEvents, clickRegion().isEmpty());
    if (regionChanged) regionChanged();
}

void WorkspaceChromeView::keepFrameStatuses() {
    for (auto it = frameStatuses_.begin(); it != frameStatuses_.end();) {
        if (it->second && paneRects_.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->removeEventFilter(this);
            WorkspacePaneLayer::retire(it->second);
        }
        it = frameStatuses_.erase(it);
    }
    if (makeFrameStatus)
        for (const auto& [id, rect] : paneRects_) {
            if (frameStatuses_.contains(id)) continue;
            QWidget* status = makeFrameStatus(this, id);
            if (!status) continue;
            status->installEventFilter(this);
            frameStatuses_[id] = status;
        }
    placeFrameStatuses();
}

void WorkspaceChromeView::placeFrameStatuses() {
    constexpr int kInset = 12;
    for (const auto& [id, status] : frameStatuses_) {
        auto pane = paneRects_.find(id);
        if (!status || pane == paneRects_.end()) continue;
        // At the bottom centre of the pane, over its window.
        const QRect area = pane->second.toAlignedRect().adjusted(8, 8, -8, -kInset);
        const QSize wanted = status->sizeHint().boundedTo(area.size().expandedTo(QSize(0, 0)));
        status->setGeometry(area.center().x() - wanted.width() / 2, area.bottom() + 1 - wanted.height(), wanted.width(), wanted.height());
        if (status->isVisible()) status->raise();
    }
}

QRegion WorkspaceChromeView::clickRegion() const {
    QRegion region;
    for (const auto& [id, layer] : panes_)
        if (layer && layer->status() && layer->status()->isVisible())
            region += QRect(layer->status()->mapTo(this, QPoint(0, 0)), layer->status()->size());
    for (const auto& [id, status] : frameStatuses_)
        if (status && status->isVisible()) region += status->geometry();
    if (menuBar_ && menuBar_->isVisible()) region += QRegion(menuBar_->geometry()) + menuBar_->menuRegion();
    return region;
}

QRegion WorkspaceChromeView::paintedRegion() const {
    QRegion region;
    for (const auto& backdrop : backdrops_) region += backdrop.rect.toAlignedRect();
    for (const auto& outline : outlines_) {
        QPainterPathStroker stroker;
        stroker.setWidth(outline.pen.widthF() + 2);
        region += QRegion(stroker.createStroke(outline.path).toFillPolygon().toPolygon());
    }
    return region;
}

void WorkspaceChromeView::layOutPanes(const WorkspaceArrangement& arranged, bool severalPanes) {
    const auto& tiles = model_->layout().tiles;
    const auto& floats = arranged.floatOrder;
    const auto focus = model_->focusTileID();
    const auto& hovered = model_->hovered();
    const bool reduced = reduceMotion();
    std::map<std::string, QPointer<WorkspacePaneLayer>> kept;
    paneRects_.clear();
    outlineClip_ = workspaceHoleClip(size(), floatChrome_, kHoleRadius);
    // Frames are keyed by tile ID, so they come in plain string order.
    for (const auto& [id, frame] : arranged.frames) {
        if (std::find(floats.begin(), floats.end(), id) != floats.end()) continue;
        auto tile = tiles.find(id);
        if (tile == tiles.end()) continue;
        const QRectF paneRect = tileRectInView(frame, picture_);
        paneRects_[id] = paneRect;
        QPointer<WorkspacePaneLayer> layer;
        if (auto found = panes_.find(id); found != panes_.end() && found->second) layer = found->second;
        else layer = new WorkspacePaneLayer(this, model_, id);
        layer->setGeometry(paneRect.toAlignedRect());
        layer->raise();
        const bool focused = focus == id;
        // Where the pane's top strip (260 by 44 at most) meets a float's chrome, the pane's status would lie
        // under the float's controls: it steps aside.
        std::vector<QRectF> obstacles = controls_;
        obstacles.insert(obstacles.end(), railFrames_.begin(), railFrames_.end());
        const QRectF strip = freeStripAvoiding(safeArea_, obstacles, paneRect);
        layer->setCoveredByFloat(stripMeetsFloat(floatChrome_, strip));
        layer->showTile(tile->second, focused, reduced);
        const PaneOutlineStyle style = paneOutlineStyle(focused, hovered == id && !focused, severalPanes);
        // Stroked along the inside of the pane; an invisible outline is not stroked at all.
        if (style.colour.alpha() > 0) {
            QPen pen(style.colour, style.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            outlines_.push_back({PaneOutlineShape{}.insetBy(style.width / 2).path(paneRect), pen});
        }
        kept[id] = layer;
    }
    for (auto& [id, layer] : panes_)
        if (!kept.contains(id)) WorkspacePaneLayer::retire(layer);
    panes_ = std::move(kept);
}

void WorkspaceChromeView::placeMenuBar(const WorkspaceArrangement& arranged, bool severalPanes) {
    auto hide = [&] {
        if (menuBar_) menuBar_->hide();
    };
    const auto focus = model_->focusTileID();
    if (!focus) return hide();
    const auto& tiles = model_->layout().tiles;
    auto tile = tiles.find(*focus);
    if (tile == tiles.end() || isTrackpad(tile->second)) return hide();
    const auto& floats = arranged.floatOrder;
    auto frame = arranged.frames.find(*focus);
    if (frame == arranged.frames.end() || std::find(floats.begin(), floats.end(), *focus) != floats.end()) return hide();
    if (model_->arranging() || model_->drag() || !(severalPanes || model_->localFullscreen() == focus)) return hide();
    // The person hid the bar from a pane's menu; and there is no bar until the menus asked for are those
    // of this pane's app (none are asked for a pane that shows no app's window, or while they cannot be read).
    if (!model_->appMenus().barShown() || model_->appMenus().tile() != focus) return hide();
    // It lies over the window's top as the labels do, and steps aside with them while nothing uses it.
    if (labelStripsResting_ && model_->appMenus().open().empty()) return hide();
    const QRectF paneRect = tileRectInView(frame->second, picture_);
    std::vector<QRectF> obstacles = controls_;
    obstacles.insert(obstacles.end(), railFrames_.begin(), railFrames_.end());
    const QRectF strip = freeStripAvoiding(safeArea_, obstacles, paneRect);
    if (overlapsAny(floatChrome_, QRectF(strip.left(), strip.top(), std::min(paneRect.width(), strip.width()), 44), 0.5)) return hide();
    constexpr double kLead = 33, kMinWidth = 120;
    QRectF bounds = paneRect;
    if (safeArea_)
        if (const QRectF both = paneRect.intersected(*safeArea_); !both.isEmpty()) bounds = both;
    const auto end = labelStripEnds_.find(*focus);
    const double labelEnd = end == labelStripEnds_.end() ? strip.left() : end->second;
    std::optional<QRectF> bar;
    // Beside the pane's labels (folded to the shown tab's mark while the bar is there) when the rest of
    // their strip has room: the strip lies above the window, so the bar, like the labels, covers nothing
    // of it. A pane too narrow for both shows no bar.
    if (labelEnd > strip.left() && strip.right() > labelEnd && strip.right() - labelEnd + 2 >= kMinWidth &&
        bounds.bottom() >= strip.top() + kLead)
        bar = QRectF(labelEnd - 2, strip.top(), strip.right() - labelEnd + 2, strip.height());
    if (!bar || !paneMenuBarFits(bar->width(), false)) return hide();
    if (!menuBar_) menuBar_ = new PaneAppMenuBar(this, model_->appMenus());
    const bool keepPlace = !menuBar_->isHidden() && !model_->appMenus().open().empty() && menuBarPane_ == paneRect;
    if (!keepPlace) menuBar_->setGeometry(QRectF(bar->x() + 6, bar->y() + 5, bar->width() - 12, kMenuBarHeight).toAlignedRect());
    menuBarPane_ = paneRect;
    menuBar_->show();
    menuBar_->raise();
    // Shown first: a hidden bar shows no open menu.
    menuBar_->refresh();
}

void WorkspaceChromeView::requestFocusedPaneMenus() {
    const bool allowed = model_->sessionInputAllowed();
    const bool controlling = model_->sessionControlState() == SessionInputWireState::allowed;
    // Showing the bar again asks for the menus it forgot when it was hidden.
    std::string key = focusedPaneMenuKey(*model_, allowed, appMenusAvailable()) + (model_->appMenus().barShown() ? "|bar" : "") +
                      (controlling ? "|control" : "");
    if (menuKey_ == key) return;
    menuKey_ = std::move(key);
    const FocusedPaneMenuRequest request = focusedPaneMenuRequest(*model_, allowed);
    if (onAppMenuRequest) onAppMenuRequest(request);
    // The other computer turned the menus down for want of control, which has come since: asked again.
    AppMenuModel& menus = model_->appMenus();
    if (controlling && request.tile && menus.tile() == request.tile && menus.topError() == "control") menus.refreshTopMenu();
}

void WorkspaceChromeView::paintEvent(QPaintEvent* event) {
    if (outlines_.empty() && backdrops_.empty()) return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (drawnStale_ || drawn_.size() != pixels || drawn_.devicePixelRatio() != ratio) {
        drawn_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
        QPainter painter(&drawn_);
        paintFloatBackdrops(painter, backdrops_);
        painter.setRenderHint(QPainter::Antialiasing);
        // The floats' chrome is cut out of the outlines beneath it.
        painter.setClipPath(outlineClip_);
        painter.setBrush(Qt::NoBrush);
        for (const Outline& outline : outlines_) {
            painter.setPen(outline.pen);
            painter.drawPath(outline.path);
        }
        drawnRegion_ = paintedRegion();
        drawnStale_ = false;
        ++drawings_;
    }
    // Each part drawn on its own, in bands of a few dozen rows of pixels: a drawing of more rows at once the
    // raster engine spreads over a pool of threads, at every frame of the picture beneath.
    QPainter painter(this);
    const int bandRows = std::max(1, int(48 / ratio));
    for (const QRect& part : event->region() & drawnRegion_)
        for (int top = part.top(); top <= part.bottom(); top += bandRows) {
            const QRect band(part.left(), top, part.width(), std::min(bandRows, part.bottom() + 1 - top));
            painter.drawImage(QRectF(band), drawn_, QRectF(QPointF(band.topLeft()) * ratio, QSizeF(band.size()) * ratio));
        }
}

}  // namespace velkora
