/*
 * Follows the model's drag in two stages: `refresh` works out what to show and stores it, and
 * `paintEvent` draws the stored result. Model changes and resizes both run `refresh`, which hands
 * over the picture's frame, reads the drag, resolves its target, lays out the zones and gives
 * their frames back to the model. Three coordinate spaces meet here: unit fractions of the picture
 * for previews, overlay coordinates for drawing, and window coordinates for what the model is
 * told. The chip is the exception to the two stages, as its place is worked out while painting.
 */
#include "views/workspace/drop/WorkspaceDropOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/client/faces/WorkspaceDropSource.h"

namespace velkora {

namespace {

const QColor kBadgeFill = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.8f);
constexpr double kZoneHeight = 44;
constexpr double kZoneSpacing = 12;
constexpr double kBarPadding = 12;
constexpr double kZoneInset = 16;
constexpr double kPlacementChipHeight = 30;

// Size and weight are set outright, so deriving from a painter that already carries another of
// these fonts gives the same result.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont zoneFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

void drawBadge(QPainter& painter, const QRectF& around, const std::string& text) {
    const QFont font = captionFont(painter.font());
    const QFontMetricsF metrics(font);
    const QString label = QString::fromStdString(text);
    // The padding is 10 points at each side and 5 above and below. The badge is sized by its text
    // alone, so it can reach past a small target.
    const QSizeF size(metrics.horizontalAdvance(label) + 20, metrics.height() + 10);
    const QRectF badge(around.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBadgeFill);
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, label);
}

}  // namespace

WorkspaceDropOverlay::WorkspaceDropOverlay(QWidget* parent, std::shared_ptr<WorkspaceDropSource> model)
    : ReceiverWindowLayer(parent), model_(std::move(model)), ring_([this] { update(); }) {
    observer_ = model_->observe([this] { refresh(); });
    // The host's hooks are still empty at this point, so the first pass uses the fitted canvas and
    // no host controls. Assigning a hook later does not refresh by itself; the next model change
    // or resize picks it up.
    refresh();
}

// The observer's callback holds a bare `this`, so it must be removed before the overlay goes.
WorkspaceDropOverlay::~WorkspaceDropOverlay() { model_->unobserve(observer_); }

QRectF WorkspaceDropOverlay::picture() const {
    // The hook counts only outside Window view. In Window view, or without a hook, the canvas is
    // fitted into the overlay with its proportions kept.
    if (!model_->windowMode() && desktopPicture) return desktopPicture();
    const WorkspaceSize size = model_->size();
    return aspectFitRect(QRectF(rect()), QSizeF(size.width, size.height));
}

// Scales fractions of the picture to overlay points. The unit rect (0.5, 0, 0.5, 1) on a picture
// at (100, 50) sized 800 by 600 becomes (500, 50, 400, 600).
QRectF WorkspaceDropOverlay::mapped(const WorkspaceRect& unit, const QRectF& picture) const {
    return QRectF(picture.x() + unit.x * picture.width(), picture.y() + unit.y * picture.height(),
                  unit.width * picture.width(), unit.height * picture.height());
}

// Only the origin shifts, by the overlay's place in its window; the size carries over unchanged.
WorkspaceRect WorkspaceDropOverlay::toWindow(const QRectF& r) const {
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0)));
    return {r.x() + origin.x(), r.y() + origin.y(), r.width(), r.height()};
}

void WorkspaceDropOverlay::resizeEvent(QResizeEvent* event) {
    ReceiverWindowLayer::resizeEvent(event);
    refresh();
}

void WorkspaceDropOverlay::refresh() {
    const QRectF pic = picture();
    // This comes before the drag is read because the ring's position below is taken from the frame
    // stored here.
    model_->setPictureGlobal(toWindow(pic));
    model_->setDesktopPictureGlobal(model_->windowMode() ? WorkspaceRect{} : toWindow(pic));
    const auto& drag = model_->drag();
    Shown shown;
    if (!drag) {
        // The next drag tests no zone before its zones are laid out again.
        if (dragging_) model_->setDropZones({}, {}, {});
        dragging_ = false;
        lastKey_.clear();
        ring_.show(0, true, true);
        // Each refresh during a drag stores at least the cancel zone, so this holds on the first
        // pass after a drag and is false on later idle ones, which then ask for no repaint.
        if (shown_.zones.size() || shown_.target || shown_.chip || shown_.floatPreview) update();
        shown_ = shown;
        return;
    }
    dragging_ = true;
    const WorkspacePoint at = drag->location;
    const bool floating = drag->placement == WorkspacePlacement::floating;
    const bool isFloat = std::holds_alternative<WorkspaceDrag::Float>(drag->item);

    const auto target = model_->resolveDropTarget(at, WorkspaceDropSource::kDropRowUnit);
    if (target) {
        shown.target = mapped(target->preview(), pic);
        shown.targetLabel = dropTargetLabel(*target, drag->item, model_->layout(), model_->windowMode());
    }
    if (floating)
        if (auto frame = model_->floatDropFrame(*drag, at)) shown.floatPreview = mapped(*frame, pic);
    // The chip appears when the drag floats already, is of a float, or could become one. It names
    // the present placement, not the one a circle would switch to.
    if (floating || isFloat || model_->allowsPlacement(drag->item, WorkspacePlacement::floating))
        shown.chip = std::string(floating ? "Floating" : "Pane") + " · Circle to switch";
    if (shown.chip && model_->placementTipVisible())
        shown.tip = "Tip: draw a circle as you drag to switch between a pane and a floating window.";

    // The ring above the pointer while the circle shows progress over the picture.
    const double progress = model_->placementSwitchProgress();
    const WorkspaceRect& global = model_->pictureGlobal();
    const bool reduced = reduceMotion && reduceMotion();
    if (progress > 0 && global.width > 0) {
        // The symbol shows where the switch leads, the opposite of the present placement, so a
        // pane drag passes true for floating.
        ring_.show(progress, drag->placement == WorkspacePlacement::pane, reduced);
        // The pointer is in window coordinates, so the picture's window origin is taken off and
        // its overlay origin added. With the picture at x 100 here and 120 in the window, a
        // pointer at 300 gives 280. The last term lifts the ring 64 points above the pointer.
        shown.ring = QPointF(pic.x() + at.x - global.x, pic.y() + at.y - global.y - 64);
    } else {
        ring_.show(0, drag->placement == WorkspacePlacement::pane, true);
    }

    // The zone bar: cancel, then float and remove where they apply.
    const bool showsFloat = model_->canFloatDrag(), showsRemove = model_->canRemoveDrag();
    const bool overCancel = model_->isOverCancelZone(at);
    // Cancel is pushed first, then float, then remove. The frames handed to the model below are
    // picked by these positions, so a new zone or another order must change both places.
    std::vector<Shown::Zone> zones{{cancelZoneLook(overCancel, showsFloat || showsRemove), {}, overCancel}};
    if (showsFloat) zones.push_back({floatZoneLook(model_->isOverFloatZone(at)), {}, model_->isOverFloatZone(at)});
    if (showsRemove)
        zones.push_back({removeZoneLook(model_->isOverRemoveZone(at), isFloat), {}, model_->isOverRemoveZone(at)});
    // Measured with the same size and weight that `paintEvent` draws the titles in, as otherwise
    // they would not fit their zones.
    const QFontMetricsF metrics(zoneFont(font()));
    // Padding at both ends and one gap fewer than there are zones; each zone then adds its title's
    // width and its insets.
    double width = 2 * kBarPadding + kZoneSpacing * double(zones.size() - 1);
    std::vector<double> widths;
    for (const auto& zone : zones) {
        widths.push_back(metrics.horizontalAdvance(QString::fromStdString(zone.look.title)) + 2 * kZoneInset);
        width += widths.back();
    }
    const QRectF visible = visibleRect(pic, std::nullopt);
    const QRectF bar = zoneBarRect(pic, visible, QSizeF(width, kZoneHeight), hostControls ? hostControls() : std::vector<QRectF>());
    // A bar narrower than its zones shares its width out in proportion.
    const double scale = std::min(1.0, (bar.width() - 2 * kBarPadding - kZoneSpacing * double(zones.size() - 1)) /
                                           std::max(1.0, width - 2 * kBarPadding - kZoneSpacing * double(zones.size() - 1)));
    double x = bar.x() + kBarPadding;
    for (size_t i = 0; i < zones.size(); ++i) {
        zones[i].frame = QRectF(x, bar.y(), widths[i] * scale, kZoneHeight);
        x += widths[i] * scale + kZoneSpacing;
    }
    auto frameOf = [&](size_t index) { return index < zones.size() ? toWindow(zones[index].frame) : WorkspaceRect{}; };
    // A zone that is not shown gets a zero frame. Remove sits third beside float and second
    // without it.
    model_->setDropZones(frameOf(0), showsFloat ? frameOf(1) : WorkspaceRect{}, showsRemove ? frameOf(showsFloat ? 2 : 1) : WorkspaceRect{});
    shown.zones = std::move(zones);
    lastKey_ = dropKey(true, overCancel, model_->isOverRemoveZone(at), model_->isOverFloatZone(at), floating, target);

    shown_ = std::move(shown);
    update();
}

void WorkspaceDropOverlay::paintEvent(QPaintEvent*) {
    // Outside a drag nothing is drawn, so the picture below shows through untouched.
    if (!dragging_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (shown_.target) {
        QColor fill = workspaceAccent();
        fill.setAlphaF(0.22f);
        painter.setBrush(fill);
        painter.setPen(QPen(workspaceAccent(), 2));
        painter.drawRoundedRect(*shown_.target, 10, 10);
        if (shown_.targetLabel) drawBadge(painter, *shown_.target, *shown_.targetLabel);
    }
    if (shown_.floatPreview) {
        // Pulled in by half of the 2-point pen so that the dashes stay inside the filled area; the
        // corner radius drops from 10 to 9 to match.
        const QRectF frame = shown_.floatPreview->adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
        painter.drawRoundedRect(*shown_.floatPreview, 10, 10);
        QPen dashed(QColor::fromRgbF(1, 1, 1, 0.9f), 2);
        dashed.setDashPattern({3.5, 2.5});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 9, 9);
        drawBadge(painter, *shown_.floatPreview, "Float Here");
    }
    if (shown_.chip) {
        const bool floating = model_->drag() && model_->drag()->placement == WorkspacePlacement::floating;
        const QFont font = captionFont(painter.font());
        const QString text = QString::fromStdString(*shown_.chip);
        const QSizeF size(QFontMetricsF(font).horizontalAdvance(text) + 24, kPlacementChipHeight);
        // The titles of the panes and of the floats other than the one dragged.
        const WorkspaceSize canvas = model_->size();
        const auto arranged = arrangeWorkspace(model_->layout(), model_->hinge(), canvas.width, canvas.height);
        std::optional<std::string> dragged;
        if (const auto* moving = std::get_if<WorkspaceDrag::Float>(&model_->drag()->item)) dragged = moving->tile;
        const ChromeSurroundings around{picture(), std::nullopt, hostControls ? hostControls() : std::vector<QRectF>(), {}};
        // The chip's width comes from its text, and the title strips passed here are the obstacles
        // it has to avoid.
        const QRectF chip = placementChipRect(picture(), visibleRect(picture(), std::nullopt), size,
                                              labelStripObstacles(arranged, around, {}, dragged));
        painter.setBrush(floating ? QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.92f) : kBadgeFill);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, floating ? 0.7f : 0.3f), 1));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(chip, Qt::AlignCenter, text);
        if (shown_.tip) {
            const QString tip = QString::fromStdString(*shown_.tip);
            // The painter still carries the caption font set for the chip, so this measures the
            // font the tip is drawn in.
            const QFontMetricsF metrics(font);
            QRectF line(0, chip.bottom() + 6, metrics.horizontalAdvance(tip) + 20, metrics.height() + 8);
            line.moveLeft(chip.center().x() - line.width() / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kBadgeFill);
            painter.drawRoundedRect(line, line.height() / 2, line.height() / 2);
            painter.setPen(QColor::fromRgbF(1, 1, 1, 0.85f));
            painter.drawText(line, Qt::AlignCenter, tip);
        }
    }
    if (shown_.ring) ring_.paint(painter, *shown_.ring);
    // The zones are drawn last and so lie over the target, the chip and the ring wherever they
    // meet.
    painter.setFont(zoneFont(painter.font()));
    for (const auto& zone : shown_.zones) {
        QRectF frame = zone.frame;
        // Only a copy of the frame grows, by 8 percent about its centre: 100 by 44 is drawn as 108
        // by 47.52. The frame the model was given stays as it was, so highlighting a zone does not
        // widen the area that triggers it.
        if (zone.over) {
            const QPointF centre = frame.center();
            frame = QRectF(0, 0, frame.width() * 1.08, frame.height() * 1.08);
            frame.moveCenter(centre);
        }
        painter.setBrush(zone.look.fill);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(zone.look.borderOpacity)), 1));
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(zone.look.title));
    }
}

}  // namespace velkora
