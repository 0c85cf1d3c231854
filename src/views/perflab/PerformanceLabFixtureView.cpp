#include "views/perflab/PerformanceLabFixtureView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStaticText>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabFrameIDCode.h"

namespace velkora {

namespace {

constexpr double kLineHeight = 15;
constexpr int kTextLines = 400;
constexpr double kHeaderGap = 44;

// Black, white, then the desktop's usual red, green, blue, yellow, purple and orange.
const std::array<QColor, 8>& highMotionPalette() {
    static const std::array<QColor, 8> colours{QColor(0, 0, 0),       QColor(255, 255, 255), QColor(237, 51, 59),
                                               QColor(51, 209, 122),  QColor(53, 132, 228),  QColor(246, 211, 45),
                                               QColor(145, 65, 172),  QColor(255, 120, 0)};
    return colours;
}
const QColor kRed(237, 51, 59);
const QColor kBlue(53, 132, 228);

QFont monospaced(double pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(QFont::Normal);
    return font;
}

// Text whose top-left corner is at `point`, in the painter's font of that ascent.
void drawTextAt(QPainter& painter, const QPointF& point, double ascent, const QString& text) {
    painter.drawText(QPointF(point.x(), point.y() + ascent), text);
}

QString sevenDigits(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%07u", value);
    return QString::fromLatin1(text);
}

}  // namespace

PerformanceLabFixtureView::PerformanceLabFixtureView(PerformanceLabWorkload workload, QWidget* parent)
    : QWidget(parent),
      workload_(std::move(workload)),
      signature_(QString::fromStdString(workload_.signature())),
      headerFont_(monospaced(22)),
      lineFont_(monospaced(11)),
      headerAscent_(QFontMetricsF(headerFont_).ascent()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    ticks_.setTimerType(Qt::PreciseTimer);
    connect(&ticks_, &QTimer::timeout, this, [this] { step(diagnosticsNowMs() / 1000); });
}

double PerformanceLabFixtureView::stripHeight(QSizeF size) {
    return std::min(0.25 * size.height(), 4 * cellWidth(size));
}

void PerformanceLabFixtureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const double rate = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60;
    ticks_.start(std::max(1, int(std::lround(1000 / rate))));
}

void PerformanceLabFixtureView::hideEvent(QHideEvent* event) {
    ticks_.stop();
    QWidget::hideEvent(event);
}

void PerformanceLabFixtureView::step(double seconds) {
    if (!startSeconds_) startSeconds_ = seconds;
    const auto plan = workload_.plan(seconds - *startSeconds_);
    const auto& latest = pending_ ? pending_ : current_;
    if (latest && !plan.animates && plan.segmentOrdinal == latest->segmentOrdinal) return;
    pending_ = plan;
    pendingAtMs_ = seconds * 1000;
    update();
}

void PerformanceLabFixtureView::startMeasuring(double nowMs) {
    measuring_ = true;
    measureStartMs_ = nowMs;
    drawn_ = 0;
    intervals_ = DiagnosticsHistogram{};
}

std::optional<PerformanceLabFixtureRecord> PerformanceLabFixtureView::stopMeasuring(double nowMs) {
    if (!measuring_) return std::nullopt;
    measuring_ = false;
    PerformanceLabFixtureRecord record;
    record.workloadSignature = workload_.signature();
    record.seconds = (nowMs - measureStartMs_) / 1000;
    record.drawnFrames = drawn_;
    record.drawInterval = PerformanceLabHistogramRecord::merging("fixture.draw_interval_ms", std::span(&intervals_, 1));
    return record;
}

void PerformanceLabFixtureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter, QSizeF(size()));
}

void PerformanceLabFixtureView::render(QPainter& painter, QSizeF size) {
    if (pending_) {
        current_ = pending_;
        pending_.reset();
        frameID_ = (frameID_ + 1) % PerformanceLabFrameIDCode::kCounterModulus;
        if (measuring_) {
            if (lastDrawMs_) intervals_.record(pendingAtMs_ - *lastDrawMs_);
            ++drawn_;
        }
        lastDrawMs_ = pendingAtMs_;
    }
    if (!current_ || !painter.isActive()) return;
    drawPicture(painter, size);
}

void PerformanceLabFixtureView::drawPicture(QPainter& painter, QSizeF size) {
    const auto& plan = *current_;
    const double w = size.width(), h = size.height();
    painter.fillRect(QRectF(0, 0, w, h), QColor::fromRgbF(0.94f, 0.94f, 0.94f));

    const double c = cellWidth(size), s = stripHeight(size);
    painter.fillRect(QRectF(0, 0, w, s), Qt::white);
    const auto cells = PerformanceLabFrameIDCode::bits(frameID_, uint8_t(uint64_t(plan.segmentOrdinal) % 16));
    for (int i = 0; i < PerformanceLabFrameIDCode::kCells; ++i) {
        if (!cells[size_t(i)]) continue;
        const double x = (i + 2) * c;
        const double left = std::floor(x), right = std::floor(x + c);
        painter.fillRect(QRectF(left, 0, right - left, s), Qt::black);
    }

    const QRectF content(0, s + kHeaderGap, w, std::max(h - s - kHeaderGap, 0.0));
    painter.setPen(Qt::black);
    painter.setFont(headerFont_);
    drawTextAt(painter, QPointF(12, s + 8), headerAscent_,
               QStringLiteral("frame ") + sevenDigits(frameID_) + QStringLiteral("   segment ") +
                   QString::number(plan.segmentOrdinal) + QStringLiteral(" (") +
                   QString::fromLatin1(rawValue(plan.kind).data(), qsizetype(rawValue(plan.kind).size())) +
                   QStringLiteral(")   ") + signature_);

    switch (plan.kind) {
        case PerformanceLabSegmentKind::counter: {
            const double m = std::max(w / 60, 8.0);
            const double x = (w - m) * (double(frameID_ % 120) / 120);
            painter.fillRect(QRectF(x, content.top(), m, content.height()), kBlue);
            const double f = std::min(content.height() / 3, 220.0);
            if (f >= 1) {
                if (f != counterFontPixels_) {
                    counterFont_ = monospaced(f);
                    counterAscent_ = QFontMetricsF(counterFont_).ascent();
                    counterFontPixels_ = f;
                }
                painter.setFont(counterFont_);
                drawTextAt(painter, QPointF(content.center().x() - 2.1 * f, content.center().y() - 0.5 * f), counterAscent_,
                           sevenDigits(frameID_));
            }
            break;
        }
        case PerformanceLabSegmentKind::still: drawText(painter, content, 0); break;
        case PerformanceLabSegmentKind::scrollingText: drawText(painter, content, plan.scrollOffsetPoints); break;
        case PerformanceLabSegmentKind::highMotion: {
            const double cw = content.width() / 16, ch = content.height() / 9;
            for (int row = 0; row < 9; ++row)
                for (int column = 0; column < 16; ++column) {
                    const uint64_t state = uint64_t(row * 16 + column) ^ PerformanceLabWorkload::labSeed ^ (uint64_t(frameID_) << 20);
                    PerformanceLabGenerator generator{state};
                    const QColor& colour = highMotionPalette()[generator.next() % highMotionPalette().size()];
                    painter.fillRect(QRectF(content.left() + column * cw, content.top() + row * ch, cw + 1, ch + 1), colour);
                }
            break;
        }
        case PerformanceLabSegmentKind::cursorTarget: {
            drawText(painter, content, 0);
            const QPointF centre(content.left() + plan.targetX * content.width(), content.top() + plan.targetY * content.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(kRed);
            painter.drawEllipse(centre, 12, 12);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::black, 2));
            painter.drawLine(QPointF(centre.x() - 20, centre.y()), QPointF(centre.x() + 20, centre.y()));
            painter.drawLine(QPointF(centre.x(), centre.y() - 20), QPointF(centre.x(), centre.y() + 20));
            break;
        }
    }
}

const std::vector<std::string>& PerformanceLabFixtureView::textLines() {
    if (textLines_.empty()) {
        textLines_ = PerformanceLabWorkload::makeTextLines(kTextLines, 12);
        // Laid out once: each repaint only places them.
        shownLines_.reserve(textLines_.size());
        for (const auto& line : textLines_) {
            QStaticText text(QString::fromStdString(line));
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), lineFont_);
            shownLines_.push_back(std::move(text));
        }
    }
    return textLines_;
}

void PerformanceLabFixtureView::drawText(QPainter& painter, const QRectF& area, double offset) {
    if (area.height() <= 0) return;
    const auto& lines = textLines();
    const double page = double(lines.size()) * kLineHeight;
    double wrapped = std::fmod(offset, page);
    if (wrapped < 0) wrapped += page;
    const int64_t first = int64_t(wrapped / kLineHeight);
    const int64_t visible = int64_t(area.height() / kLineHeight) + 2;
    painter.setPen(Qt::black);
    painter.setFont(lineFont_);
    for (int64_t k = 0; k < visible; ++k) {
        const int64_t n = first + k;
        const double y = area.top() + double(n) * kLineHeight - wrapped;
        if (!(y < area.bottom())) break;
        painter.drawStaticText(QPointF(12, y), shownLines_[size_t(n % int64_t(lines.size()))]);
    }
}

}  // namespace velkora
