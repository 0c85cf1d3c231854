/*
 * Keeps long-press grips matched by index to the arrangement's dividers and publishes the union of
 * the areas where they take presses. Model changes, layer resizes and screen reader status changes
 * lead to refresh, which either removes the grips or trims, adds and places them. region_ holds
 * the region last announced; refresh and the grips' own callbacks both compare with it, so
 * regionChanged is called only when the union differs.
 */
#include "views/workspace/arrange/WorkspaceDividerGrips.h"

#include <QEvent>

#include "views/qt/ScreenReaderStatus.h"
#include "views/workspace/arrange/WorkspaceDividerGrip.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

WorkspaceDividerGrips::WorkspaceDividerGrips(std::shared_ptr<WorkspaceArrangeSource> model, std::function<ChromeSurroundings()> surroundings,
                                             QWidget* layer)
    : QObject(layer), model_(std::move(model)), layer_(layer), surroundings_(std::move(surroundings)) {
    // Asked at every change of the model: the status kept for the program, not a call on the bus.
    assistiveTechnologyActive = [] { return ScreenReaderStatus::shared().enabled(); };
    QObject::connect(&ScreenReaderStatus::shared(), &ScreenReaderStatus::changed, this, [this] { refresh(); });
    layer_->installEventFilter(this);
    if (model_) observer_ = model_->observe([this] { refresh(); });
    // regionChanged cannot be set before the constructor returns, so an owner has to ask
    // clickRegion for the first region.
    refresh();
}

WorkspaceDividerGrips::~WorkspaceDividerGrips() {
    if (model_) model_->unobserve(observer_);
}

bool WorkspaceDividerGrips::eventFilter(QObject* watched, QEvent* event) {
    if (watched == layer_ && event->type() == QEvent::Resize) refresh();
    return QObject::eventFilter(watched, event);
}

void WorkspaceDividerGrips::removeGrips(size_t keep) {
    while (grips_.size() > keep) {
        // A grip may be the one whose drag made this change: it goes once its event is done.
        grips_.back()->touchAreaChanged = nullptr;
        // deleteLater leaves the widget alive until the event loop runs again, so it is hidden at
        // once. Its callback is cleared first, as ending a hold could still report an area.
        grips_.back()->hide();
        grips_.back()->deleteLater();
        grips_.pop_back();
    }
}

void WorkspaceDividerGrips::refresh() {
    const ChromeSurroundings around = surroundings_ ? surroundings_() : ChromeSurroundings{QRectF(layer_->rect()), {}, {}, {}};
    // The null test comes first and guards the calls after it. An empty assistiveTechnologyActive
    // counts as no screen reader.
    const bool shown = model_ && model_->windowMode() && around.picture.width() > 0 && !model_->arranging() &&
                       !model_->overviewOpen() &&
                       !model_->localFullscreen() && !(assistiveTechnologyActive && assistiveTechnologyActive());
    if (!shown) {
        removeGrips(0);
    } else {
        const WorkspaceSize size = model_->size();
        const WorkspaceArrangement arranged = arrangeWorkspace(model_->layout(), model_->hinge(), size.width, size.height);
        removeGrips(arranged.dividers.size());
        while (grips_.size() < arranged.dividers.size()) {
            auto* grip = new WorkspaceDividerGrip(model_, layer_);
            // Placing a grip can call this from within refresh, so a region may be announced while
            // later grips still have their old places.
            grip->touchAreaChanged = [this] {
                const QRegion now = clickRegion();
                if (now == region_) return;
                region_ = now;
                if (regionChanged) regionChanged();
            };
            grips_.push_back(grip);
        }
        const std::vector<QRectF> floats = paneChromeRects(arranged, around);
        for (size_t i = 0; i < grips_.size(); ++i) {
            grips_[i]->place(arranged.dividers[i], around.picture, floats);
            grips_[i]->keepRoom(around);
        }
    }
    // Removed grips report nothing themselves, so their loss is noticed here. region_ is stored
    // before the call, so a listener that comes back into refresh finds the new value.
    const QRegion now = clickRegion();
    if (now == region_) return;
    region_ = now;
    if (regionChanged) regionChanged();
}

QRegion WorkspaceDividerGrips::clickRegion() const {
    QRegion region;
    // touchArea is empty for a hidden grip and otherwise already in the layer's coordinates, so
    // the parts can simply be added.
    for (const auto* grip : grips_) region += grip->touchArea();
    return region;
}

}  // namespace velkora
