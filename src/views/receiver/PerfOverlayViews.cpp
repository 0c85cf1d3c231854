#include "views/receiver/PerfOverlayViews.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "receiver/media/ReceiverStatistics.h"

namespace velkora {

namespace {

QString milliseconds(double value, int decimals) { return QString::asprintf(decimals ? "%.1f ms" : "%.0f ms", value); }

}  // namespace

std::vector<PerfMetric> perfMetrics(const PerfStats& s, QSizeF videoSize) {
    std::vector<PerfMetric> shown;
    const auto add = [&shown](bool when, const char* label, QString value) {
        if (when) shown.push_back({label, std::move(value)});
    };
    const auto count = [](int64_t value) { return QString::number(value); };
    add(s.e2eP50 > 0, "latency", milliseconds(s.e2eP50, 0));
    add(s.e2eP50 > 0, "p95", milliseconds(s.e2eP95, 0));
    // The age of what is shown, where "latency" is taken as frames arrive.
    add(s.shownAgeP95 > 0, "shown p95", milliseconds(s.shownAgeP95, 0));
    add(s.e2eP50 > 0, "encode", milliseconds(s.encodeP50, 0));
    add(s.decodeP50 > 0, "decode", milliseconds(s.decodeP50, 1));
    add(s.photonP50 > 0, "photon", milliseconds(s.photonP50, 0));
    add(s.inputP50 > 0, "input", milliseconds(s.inputP50, 0));
    add(true, "rtt", milliseconds(s.rttMs, 0));
    add(true, "FPS", count(s.fps));
    add(s.capFps >= 1, "sender cap", count(s.capFps));
    add(true, "Mbit/s", QString::asprintf("%.1f", s.mbps));
    add(true, "stalls", count(s.stalls));
    add(true, "freezes", count(s.freezes));
    add(true, "cursor/s", count(s.cursorPerSec));
    add(s.cursorLost >= 1, "cursor lost", count(s.cursorLost));
    add(true, "enc\u2193", count(s.senderEncDrops));
    add(true, "net\u2193", count(s.senderNetDrops));
    add(s.senderPending >= 1, "queue", count(s.senderPending));
    add(s.decodeFlushes >= 1, "flushes", count(s.decodeFlushes));
    // Whole pixels; a size that is not finite reads 0.
    const auto whole = [](double value) { return std::isfinite(value) ? QString::number(int64_t(value)) : QString("0"); };
    add(true, "res", whole(videoSize.width()) + "\u00d7" + whole(videoSize.height()));
    return shown;
}

bool perfBadgeOnCable(const PerfStats& stats) { return stats.transport == "USB" || stats.transportLabel == "Thunderbolt"; }

BarGraph::BarGraph(Scale scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
}

void BarGraph::setSamples(std::vector<double> samples) {
    samples_ = std::move(samples);
    update();
}

QColor BarGraph::colourOf(double value, const Scale& scale) {
    QColor colour = value <= scale.good ? QColor(0x34, 0xc7, 0x59) : value <= scale.warn ? QColor(0xff, 0xcc, 0x00) : QColor(0xff, 0x3b, 0x30);
    colour.setAlphaF(0.85f);
    return colour;
}

std::vector<BarGraph::Bar> BarGraph::bars(const std::vector<double>& samples, const Scale& scale, QSizeF size) {
    std::vector<Bar> drawn;
    if (samples.empty()) return drawn;
    const double slot = size.width() / double(samples.size());
    const double width = std::max(slot - 0.5, 0.5);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double share = samples[i] / scale.ceiling;
        const double height = share > 1 ? size.height() : share * size.height();
        drawn.push_back({QRectF(double(i) * slot, size.height() - height, width, height), colourOf(samples[i], scale)});
    }
    return drawn;
}

std::optional<double> BarGraph::referenceY(const Scale& scale, QSizeF size) {
    if (!scale.reference) return std::nullopt;
    return size.height() - (*scale.reference / scale.ceiling) * size.height();
}

void BarGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF canvas = size();
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : bars(samples_, scale_, canvas)) painter.fillRect(bar.rect, bar.colour);
    // Over the bars.
    if (auto y = referenceY(scale_, canvas)) {
        QColor line(Qt::white);
        line.setAlphaF(0.35f);
        painter.setPen(QPen(line, 0.5));
        painter.drawLine(QPointF(0, *y), QPointF(canvas.width(), *y));
    }
}

FlowLayout::FlowLayout(int hSpacing, int vSpacing, QWidget* parent) : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize FlowLayout::measure(std::optional<int> maxWidth) const {
    int x = 0, y = 0, rowHeight = 0, width = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        if (x > 0 && maxWidth && x + size.width() > *maxWidth) {
            y += rowHeight + vSpacing_;
            x = 0;
            rowHeight = 0;
        }
        width = std::max(width, x + size.width());
        x += size.width() + hSpacing_;
        rowHeight = std::max(rowHeight, size.height());
    }
    return QSize(width, y + rowHeight);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    int x = rect.left(), y = rect.top(), rowHeight = 0;
    // QRect's right is its last pixel: the edge is one past it.
    const int right = rect.left() + rect.width();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        if (x > rect.left() && x + size.width() > right) {
            x = rect.left();
            y += rowHeight + vSpacing_;
            rowHeight = 0;
        }
        item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + hSpacing_;
        rowHeight = std::max(rowHeight, size.height());
    }
}

}  // namespace velkora
