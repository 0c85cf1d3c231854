#pragma once
// The lab's fixture picture: draws its workload at the screen's refresh rate and stamps every newly drawn
// picture with the frame-ID strip across its top edge (with a quiet cell at each side), so a receiver can
// count the pictures that reached it. A still segment is drawn once; each animating tick asks for a new
// picture, and only a drawn picture takes the next frame ID. While measuring, the intervals between drawn
// pictures go into a diagnostics histogram. Main thread only.
//
// X has no per-window display link: a precise timer at the screen's refresh rate stands in for it, with
// the monotonic clock as its time stamp.
#include <QFont>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsWindow.h"
#include "perflab/PerformanceLabFixtureRecord.h"
#include "perflab/PerformanceLabWorkload.h"

namespace velkora {

class PerformanceLabFixtureView final : public QWidget {
public:
    explicit PerformanceLabFixtureView(PerformanceLabWorkload workload, QWidget* parent = nullptr);

    // One refresh at `seconds` on the monotonic clock: asks for a picture when the plan changed.
    void step(double seconds);
    // Draws what a paint draws into `painter` over `size`: the pending plan, if any, becomes the current
    // picture with the next frame ID.
    void render(QPainter& painter, QSizeF size);

    void startMeasuring(double nowMs);
    // What was measured, once; none unless measuring.
    std::optional<PerformanceLabFixtureRecord> stopMeasuring(double nowMs);

    const PerformanceLabWorkload& workload() const { return workload_; }
    uint32_t frameID() const { return frameID_; }
    const std::optional<PerformanceLabFramePlan>& currentPlan() const { return current_; }
    bool hasPendingPicture() const { return pending_.has_value(); }
    const DiagnosticsHistogram& intervals() const { return intervals_; }
    // The strip's height and cell width for a picture of this size.
    static double stripHeight(QSizeF size);
    static double cellWidth(QSizeF size) { return size.width() / 54; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawPicture(QPainter& painter, QSizeF size);
    void drawText(QPainter& painter, const QRectF& area, double offset);
    const std::vector<std::string>& textLines();

    const PerformanceLabWorkload workload_;
    QTimer ticks_;
    std::optional<double> startSeconds_;
    std::optional<PerformanceLabFramePlan> current_;
    std::optional<PerformanceLabFramePlan> pending_;
    double pendingAtMs_ = 0;
    uint32_t frameID_ = 0;  // the first drawn picture carries 1
    std::optional<double> lastDrawMs_;
    bool measuring_ = false;
    double measureStartMs_ = 0;
    int64_t drawn_ = 0;
    DiagnosticsHistogram intervals_;
    std::vector<std::string> textLines_;
    std::vector<QStaticText> shownLines_;  // the same lines, laid out in `lineFont_`
    const QString signature_;
    const QFont headerFont_, lineFont_;
    const double headerAscent_;
    QFont counterFont_;
    double counterFontPixels_ = 0, counterAscent_ = 0;
};

}  // namespace velkora
