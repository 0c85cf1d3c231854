#include "views/receiver/ReceiverWindowOverlays.h"

#include <algorithm>

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/linux/appearance/DesktopMotion.h"
#include "views/receiver/PerfOverlayViews.h"
#include "views/receiver/WorkspaceLeaveExtendConfirmation.h"
#include "views/receiver/WorkspaceStatusBanners.h"
#include "views/workspace/arrange/WorkspaceArrangeControls.h"
#include "views/workspace/arrange/WorkspaceDividerGrips.h"
#include "views/workspace/chrome/WorkspaceChromeView.h"
#include "views/workspace/drop/WorkspaceDropOverlay.h"
#include "views/workspace/labels/FullscreenStrip.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "views/workspace/labels/PaneLabelsLayer.h"
#include "views/workspace/picker/DroppedAppOpening.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {
namespace {

constexpr int kPanelOuterMargin = 8;     // left and right of the panel
constexpr int kPanelInnerAcross = 16;    // inside the panel, left and right
constexpr int kPanelInnerDown = 9;       // inside the panel, top and bottom
constexpr int kPanelBottomGap = 10;      // between the panel and the lower edge
constexpr int kStackSpacing = 8;         // between the figures and the graphs
constexpr int kGraphsAcross = 14;        // between the graphs side by side
constexpr int kGraphsDown = 8;           // between the graphs one above the other

const BarGraph::Scale kLatencyScale{80, 25, 40, std::nullopt};
const BarGraph::Scale kIntervalScale{60, 25, 50, 16.7};

// Black at 55 % in a rounded rectangle.
class PerfPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.55 * 255)));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

QFont monospaced(int pointSize, bool bold, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(bold ? QFont::Bold : weight);
    return font;
}

QLabel* whiteText(const QString& text, const QFont& font, double opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString("color: rgba(255, 255, 255, %1); background: transparent;").arg(int(opacity * 255)));
    return label;
}

// The value over its label.
QWidget* metricCell(const PerfMetric& metric, QWidget* parent) {
    auto* cell = new QWidget(parent);
    cell->setObjectName("perfMetric");
    auto* stack = new QVBoxLayout(cell);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    auto* value = whiteText(metric.value, monospaced(13, false, QFont::DemiBold), 1.0, cell);
    value->setObjectName("perfValue");
    stack->addWidget(value, 0, Qt::AlignHCenter);
    stack->addWidget(whiteText(metric.label, monospaced(8, false), 0.5, cell), 0, Qt::AlignHCenter);
    cell->setProperty("metric", metric.label);
    return cell;
}

// A graph over its label.
QWidget* graphBlock(BarGraph*& graph, const BarGraph::Scale& scale, const QString& label, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    graph = new BarGraph(scale, block);
    stack->addWidget(graph, 0, Qt::AlignHCenter);
    stack->addWidget(whiteText(label, monospaced(8, false), 0.5, block), 0, Qt::AlignHCenter);
    return block;
}

void passClicksThrough(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

ReceiverPerfOverlay::ReceiverPerfOverlay(QWidget* parent, std::function<bool()> showAnalytics)
    : ReceiverWindowLayer(parent), showAnalytics_(std::move(showAnalytics)) {
    panel_ = new PerfPanel(this);
    panel_->setObjectName("perfPanel");
    metricsRow_ = new QWidget(panel_);
    flow_ = new FlowLayout(14, 8, metricsRow_);
    badge_ = new QLabel(metricsRow_);
    badge_->setObjectName("perfTransport");
    badge_->setFont(monospaced(12, true));
    flow_->addWidget(badge_);
    latencyBlock_ = graphBlock(latency_, kLatencyScale, "latency ms (cap\u2192display)", panel_);
    intervalBlock_ = graphBlock(interval_, kIntervalScale, "frame interval ms", panel_);
    panel_->hide();
    passClicksThrough(this);
}

ReceiverPerfOverlay::~ReceiverPerfOverlay() = default;

void ReceiverPerfOverlay::setStats(const PerfStats& stats) {
    stats_ = stats;
    refresh();
}

void ReceiverPerfOverlay::setVideoSize(QSize pixels) {
    videoSize_ = pixels;
    refresh();
}

std::vector<PerfMetric> ReceiverPerfOverlay::metrics() const {
    if (!stats_ || !showAnalytics_ || !showAnalytics_()) return {};
    return perfMetrics(*stats_, QSizeF(videoSize_));
}

bool ReceiverPerfOverlay::event(QEvent* event) {
    const bool handled = ReceiverWindowLayer::event(event);
    if (event->type() == QEvent::Resize) relayout();
    return handled;
}

void ReceiverPerfOverlay::refresh() {
    const auto shown = metrics();
    if (shown.empty()) {
        panel_->hide();
        return;
    }
    const PerfStats& s = *stats_;
    badge_->setText(QString::fromStdString(s.transportLabel));
    const char* fill = perfBadgeOnCable(s) ? "rgba(52, 199, 89, 35%)" : "rgba(142, 142, 147, 30%)";
    badge_->setStyleSheet(QString("color: white; background: %1; border-radius: 9px; padding: 3px 8px;").arg(fill));
    badge_->setProperty("onCable", perfBadgeOnCable(s));
    badge_->adjustSize();
    // The cells after the badge: drawn again only when which of them show changes.
    std::vector<QWidget*> cells;
    for (int i = 1; i < flow_->count(); ++i) cells.push_back(flow_->itemAt(i)->widget());
    bool same = cells.size() == shown.size();
    for (size_t i = 0; same && i < shown.size(); ++i) same = cells[i]->property("metric").toString() == shown[i].label;
    if (same) {
        for (size_t i = 0; i < shown.size(); ++i) cells[i]->findChild<QLabel*>("perfValue")->setText(shown[i].value);
    } else {
        while (flow_->count() > 1) {
            QLayoutItem* item = flow_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const auto& metric : shown) {
            QWidget* cell = metricCell(metric, metricsRow_);
            passClicksThrough(cell);
            flow_->addWidget(cell);
            cell->show();
        }
    }
    for (int i = 1; i < flow_->count(); ++i) flow_->itemAt(i)->widget()->adjustSize();
    latency_->setSamples(s.e2eSamples);
    interval_->setSamples(s.samples);
    panel_->show();
    relayout();
}

void ReceiverPerfOverlay::relayout() {
    if (panel_->isHidden()) return;
    const int available = std::max(0, width() - 2 * kPanelOuterMargin - 2 * kPanelInnerAcross);
    const QSize figures = flow_->measure(available);
    const QSize block = latencyBlock_->sizeHint();
    sideBySide_ = 2 * block.width() + kGraphsAcross <= available;
    const QSize graphs = sideBySide_ ? QSize(2 * block.width() + kGraphsAcross, block.height())
                                     : QSize(block.width(), 2 * block.height() + kGraphsDown);
    const int contentWidth = std::max(figures.width(), graphs.width());
    const QSize whole(contentWidth + 2 * kPanelInnerAcross, figures.height() + kStackSpacing + graphs.height() + 2 * kPanelInnerDown);
    panel_->setGeometry(QRect(QPoint((width() - whole.width()) / 2, height() - kPanelBottomGap - whole.height()), whole));
    // Everything centred in the panel's column.
    const int left = kPanelInnerAcross;
    metricsRow_->setGeometry(QRect(QPoint(left + (contentWidth - figures.width()) / 2, kPanelInnerDown), figures));
    flow_->setGeometry(QRect(QPoint(0, 0), QSize(figures.width(), figures.height())));
    const int graphsTop = kPanelInnerDown + figures.height() + kStackSpacing;
    const int graphsLeft = left + (contentWidth - graphs.width()) / 2;
    latencyBlock_->setGeometry(QRect(QPoint(graphsLeft, graphsTop), block));
    intervalBlock_->setGeometry(sideBySide_ ? QRect(QPoint(graphsLeft + block.width() + kGraphsAcross, graphsTop), block)
                                            : QRect(QPoint(graphsLeft, graphsTop + block.height() + kGraphsDown), block));
}

ReceiverControlHintOverlay::ReceiverControlHintOverlay(QWidget* parent) : ReceiverWindowLayer(parent) {}

void ReceiverControlHintOverlay::setHint(const QString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    setAccessibleName(hint);  // read out as it is shown
    update();
}

QRect ReceiverControlHintOverlay::bubbleRect() const {
    if (hint_.isEmpty()) return {};
    // Padded 14 across and 8 down, wrapped within the layer less its margins, 14 below the top edge.
    const int widest = std::max(1, width() - 2 * 14 - 2 * 14);
    const QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, widest, 10000), Qt::AlignCenter | Qt::TextWordWrap, hint_);
    QRect box(0, 0, text.width() + 2 * 14, text.height() + 2 * 8);
    box.moveCenter(QPoint(width() / 2, 0));
    box.moveTop(14);
    return box;
}

void ReceiverControlHintOverlay::paintEvent(QPaintEvent*) {
    const QRect box = bubbleRect();
    if (box.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40, 210));
    painter.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(14, 8, -14, -8), Qt::AlignCenter | Qt::TextWordWrap, hint_);
}

SenderWorkspaceOverlay::SenderWorkspaceOverlay(QWidget* parent, std::shared_ptr<WorkspaceModel> model, PinnedName pinnedName)
    : ReceiverWindowLayer(parent), model_(std::move(model)), pinnedName_(std::move(pinnedName)) {
    setObjectName("workspaceLayer");
    // The banner over the layer: made right after it, so the lock cover made next lies above both.
    showStatus_ = new WorkspaceWindowShowStatus(parent ? parent : this, model_);
    leaveExtend_ = std::make_unique<WorkspaceLeaveExtendConfirmation>(this, model_);
    // The panes' chrome over the picture in Window view.
    chrome_ = new WorkspaceChromeView(this, model_);
    chrome_->reduceMotion = desktopReducesMotion;
    chrome_->regionChanged = [this] { refresh(); };
    // Each pane tells of a fill or restore of its window asked of the other computer.
    chrome_->makeFrameStatus = [weak = std::weak_ptr<WorkspaceModel>(model_)](QWidget* parent, const std::string& tile) -> QWidget* {
        auto model = weak.lock();
        if (!model) return nullptr;
        return new WorkspaceWindowFrameStatus(parent, model, tile, &WorkspaceModel::windowActionResultText);
    };
    chrome_->refresh();
    if (model_) observer_ = model_->observe([this] { refresh(); });
    labels_ = new PaneLabelsLayer(this, model_);
    labels_->clickRegionChanged = [this] { refresh(); };
    // The focused pane's labels fold while its app's menu bar shows, and the bar takes the rest of their
    // strip when it fits there.
    labels_->appMenuBarShownFor = [weak = std::weak_ptr<WorkspaceModel>(model_)](const std::string& tile) {
        auto model = weak.lock();
        return model && model->appMenus().barShown() && model->appMenus().tile() == tile;
    };
    labels_->labelStripEndsChanged = [chrome = QPointer<WorkspaceChromeView>(chrome_)](const std::map<std::string, double>& ends) {
        if (chrome) chrome->setLabelStripEnds(ends);
    };
    labels_->stripRestingChanged = [chrome = QPointer<WorkspaceChromeView>(chrome_)](bool resting) {
        if (chrome) chrome->setLabelStripsResting(resting);
    };
    labels_->refresh();
    chrome_->setLabelStripEnds(labels_->labelStripEnds());
    refresh();
    // Drawn over the picture while something is dragged across it, its zone bar clear of the host's controls.
    if (model_) {
        drop_ = new WorkspaceDropOverlay(this, model_);
        drop_->reduceMotion = desktopReducesMotion;
        drop_->hostControls = [this] { return controls_; };
        drop_->desktopPicture = [this] { return pictureRect(); };
    }
    // The arranging controls: divider grips and the arrange bar over the picture; outside arranging the
    // dividers' line grips, which take presses through the layer's mask.
    const auto surroundings = [this] { return ChromeSurroundings{pictureRect(), std::nullopt, controls_, {}}; };
    arrange_ = new WorkspaceArrangeControls(model_, surroundings, this);
    grips_ = new WorkspaceDividerGrips(model_, surroundings, this);
    grips_->regionChanged = [this] { refresh(); };
    refresh();
    // The window picker, made last so that it lies over the rest of the layer while it is open.
    if (model_) {
        const std::weak_ptr<WorkspaceModel> weak = model_;
        picker_ = new WindowOverviewView(
            this, model_,
            {[weak] {
                 if (auto model = weak.lock()) model->requestMirrorMode();
             },
             [weak] {
                 if (auto model = weak.lock()) model->requestExtendMode();
             }},
            "the other computer", [weak] {
                auto model = weak.lock();
                return model && model->inputAllowed();
            });
        // An app dropped out of the picker asks before it opens, over the layer.
        dropped_ = new DroppedAppOpening(
            this, model_, "the other computer",
            [weak] {
                auto model = weak.lock();
                return model && model->inputAllowed();
            },
            [weak] {
                if (auto model = weak.lock()) model->openWindowOverview();
            });
    }
}

SenderWorkspaceOverlay::~SenderWorkspaceOverlay() {
    if (model_) model_->unobserve(observer_);
    if (showStatus_ && showStatus_->parentWidget() != this) delete showStatus_.data();
}

WorkspaceWindowShowStatus* SenderWorkspaceOverlay::showStatus() const { return showStatus_; }

void SenderWorkspaceOverlay::setVideoSize(QSize pixels) {
    if (pixels == videoSize_) return;
    videoSize_ = pixels;
    update();
}

QRectF SenderWorkspaceOverlay::pictureRect() const {
    const QSizeF container(size());
    if (container.width() <= 0 || container.height() <= 0 || videoSize_.width() <= 0 || videoSize_.height() <= 0)
        return QRectF(QPointF(0, 0), container);
    return aspectFitRect(QRectF(QPointF(0, 0), container), QSizeF(videoSize_));
}

void SenderWorkspaceOverlay::setHostControls(std::function<std::vector<QRectF>()> controls) {
    hostControls_ = std::move(controls);
    hostControlsChanged();
}

void SenderWorkspaceOverlay::hostControlsChanged() {
    std::vector<QRectF> now = hostControls_ ? hostControls_() : std::vector<QRectF>();
    if (now == controls_) return;
    controls_ = std::move(now);
    if (arrange_) arrange_->refresh();
}

std::string SenderWorkspaceOverlay::senderName() const {
    if (!model_ || !model_->host() || !pinnedName_) return kUnnamedSender;
    // The pins are read from the keyring: once for each sender met, not at every redraw.
    if (!namedSender_ || namedSender_->first != *model_->host())
        namedSender_ = std::pair(*model_->host(), pinnedName_(*model_->host()));
    const auto& name = namedSender_->second;
    return name && !name->empty() ? *name : std::string(kUnnamedSender);
}

bool SenderWorkspaceOverlay::event(QEvent* event) {
    // While the picker is open, the tiles are arranged or something is dragged, a click the layer's
    // controls leave ends here: left alone it would go on to the picture, and so to the other computer.
    // Otherwise what lands beside the controls (a status's text) goes on to the picture as before.
    if (takesEverything_) switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                event->accept();
                return true;
            default: break;
        }
    const bool handled = ReceiverWindowLayer::event(event);
    // The banner follows the layer's size.
    if (event->type() == QEvent::Resize && showStatus_) showStatus_->refresh();
    return handled;
}

bool SenderWorkspaceOverlay::interactive() const { return model_ && (model_->overviewOpen() || model_->arranging()); }

void SenderWorkspaceOverlay::refresh() {
    // While something is dragged across the picture the layer draws and follows it everywhere.
    const bool everywhere = interactive() || (model_ && model_->drag());
    takesEverything_ = everywhere;
    QRegion clickable;
    if (!everywhere) {
        if (labels_) clickable += labels_->clickRegion();
        if (chrome_) clickable += chrome_->clickRegion();
        if (grips_) clickable += grips_->clickRegion();
    }
    // The open label menu, and the strip of a pane shown alone here, lie over the drop overlay and the
    // divider handles; the labels themselves lie under them.
    if (labels_) {
        if (labels_->menu()->isOpen() || !labels_->strip()->isHidden()) {
            labels_->raise();
            if (picker_) picker_->raise();
        } else if (drop_) {
            labels_->stackUnder(drop_);
        }
    }
    takeClicks(everywhere || !clickable.isEmpty());
    // Outside the picker and arranging only the labels' and the chrome's controls take clicks; the mask
    // that keeps the rest for the picture clips drawing too, so it keeps what the chrome draws.
    if (everywhere || clickable.isEmpty()) clearMask();
    else setMask(clickable + (chrome_ ? chrome_->paintedRegion() : QRegion()));
}

namespace {

constexpr int kCoverSymbolSide = 40;
// The cover's symbols, drawn in its secondary colour inside `box`.
const QColor kCoverSymbolColour(255, 255, 255, 150);

void paintCoverLock(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setBrush(kCoverSymbolColour);
    painter.setPen(Qt::NoPen);
    // The body over the lower half and a little more, the shackle an arch over its middle.
    const QRectF body(box.left() + box.width() * 0.15, box.top() + box.height() * 0.45, box.width() * 0.7, box.height() * 0.55);
    painter.drawRoundedRect(body, box.width() * 0.08, box.width() * 0.08);
    QPen shackle(kCoverSymbolColour, box.width() * 0.1, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    const double across = box.width() * 0.42;
    const QRectF arch(box.center().x() - across / 2, box.top() + shackle.widthF() / 2, across, box.height() * 0.6);
    QPainterPath path;
    path.moveTo(arch.left(), body.top());
    path.lineTo(arch.left(), arch.top() + across / 2);
    path.arcTo(QRectF(arch.left(), arch.top(), across, across), 180, -180);
    path.lineTo(arch.right(), body.top());
    painter.drawPath(path);
    painter.restore();
}

void paintCoverPersons(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // The one behind a little dimmer and smaller, to the right; each a head over rounded shoulders.
    const auto person = [&](QPointF centre, double side, const QColor& colour) {
        painter.setBrush(colour);
        const double head = side * 0.42;
        painter.drawEllipse(QRectF(centre.x() - head / 2, centre.y() - side / 2, head, head));
        const QRectF shoulders(centre.x() - side * 0.45, centre.y() - side / 2 + head + side * 0.06, side * 0.9, side * 0.9);
        QPainterPath body;
        body.moveTo(shoulders.left(), centre.y() + side / 2);
        body.arcTo(shoulders, 180, -180);
        body.closeSubpath();
        painter.drawPath(body);
    };
    QColor behind = kCoverSymbolColour;
    behind.setAlpha(kCoverSymbolColour.alpha() * 2 / 3);
    person(QPointF(box.left() + box.width() * 0.66, box.center().y() + box.height() * 0.04), box.height() * 0.78, behind);
    person(QPointF(box.left() + box.width() * 0.36, box.center().y()), box.height() * 0.86, kCoverSymbolColour);
    painter.restore();
}

}  // namespace

ReceiverSenderLockedCover::ReceiverSenderLockedCover(QWidget* parent) : ReceiverWindowLayer(parent) {
    setCursor(Qt::ArrowCursor);
}

void ReceiverSenderLockedCover::setLock(std::optional<ScreenPrivacy> state) {
    if (state == ScreenPrivacy::unlocked) state.reset();
    if (state_ == state) return;
    state_ = state;
    takeClicks(isCovering());
    update();
}

std::pair<std::string, std::string> ReceiverSenderLockedCover::texts(ScreenPrivacy state) {
    switch (state) {
        case ScreenPrivacy::switchedOut:
            return {"The other computer is in use by another user",
                    "Switch back to your account on the other computer to continue."};
        case ScreenPrivacy::unknown:
            return {"The other computer is locked",
                    "Velkora can\u2019t confirm the other computer is unlocked, so nothing is shown. Unlock it at the "
                    "other computer to continue."};
        case ScreenPrivacy::unlocked:
        case ScreenPrivacy::locked: break;
    }
    return {"The other computer is locked", "Unlock it at the other computer to continue."};
}

void ReceiverSenderLockedCover::paintEvent(QPaintEvent*) {
    if (!state_) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const auto [title, message] = texts(*state_);
    // A block at most 460 wide with 32 of padding, centred: the title over the message, 12 apart.
    const int width = std::min(460, std::max(0, this->width() - 64));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics messageMetrics(font());
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const QRect titleBox = titleMetrics.boundingRect(QRect(0, 0, width, 10000), flags, QString::fromStdString(title));
    const QRect messageBox = messageMetrics.boundingRect(QRect(0, 0, width, 10000), flags, QString::fromStdString(message));
    // The symbol above them, 12 over the title: a lock, or two persons while another user has the screen.
    const int top = (height() - kCoverSymbolSide - 12 - titleBox.height() - 12 - messageBox.height()) / 2 + kCoverSymbolSide + 12;
    const int left = (this->width() - width) / 2;
    const QRectF symbol(this->width() / 2.0 - kCoverSymbolSide / 2.0, top - 12 - kCoverSymbolSide, kCoverSymbolSide, kCoverSymbolSide);
    painter.setRenderHint(QPainter::Antialiasing);
    if (*state_ == ScreenPrivacy::switchedOut) paintCoverPersons(painter, symbol);
    else paintCoverLock(painter, symbol);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(left, top, width, titleBox.height()), flags, QString::fromStdString(title));
    painter.setFont(font());
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawText(QRect(left, top + titleBox.height() + 12, width, messageBox.height()), flags,
                     QString::fromStdString(message));
}

}  // namespace velkora
