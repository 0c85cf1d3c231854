#pragma once
// The pieces of the receiver's performance overlay: the labelled figures it shows for the receiver's
// statistics, a bar chart of recent millisecond samples, and the layout that lays items out in rows that
// wrap. Main thread only.
#include <QColor>
#include <QLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace velkora {

struct PerfStats;

// One labelled figure of the overlay: its value over its label.
struct PerfMetric {
    QString label;
    QString value;
    bool operator==(const PerfMetric&) const = default;
};
// The figures the statistics call for, in the order shown; those whose condition does not hold are left
// out. `videoSize` is the decoded picture's, in pixels.
std::vector<PerfMetric> perfMetrics(const PerfStats& stats, QSizeF videoSize);
// Whether the transport badge shows the fast cable's green (a USB route, or the Thunderbolt cable).
bool perfBadgeOnCable(const PerfStats& stats);

class BarGraph final : public QWidget {
public:
    struct Scale {
        double ceiling = 1;  // fills the full height
        double good = 0;     // at or below: green
        double warn = 0;     // at or below: yellow; above: red
        std::optional<double> reference;  // a thin line across at this value
    };
    struct Bar {
        QRectF rect;
        QColor colour;
    };
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 38;

    BarGraph(Scale scale, QWidget* parent = nullptr);
    // Oldest first, in milliseconds.
    void setSamples(std::vector<double> samples);
    const std::vector<double>& samples() const { return samples_; }

    static QColor colourOf(double value, const Scale& scale);
    // The bars of `samples` on a canvas of `size`, oldest at the left.
    static std::vector<Bar> bars(const std::vector<double>& samples, const Scale& scale, QSizeF size);
    // Where the reference line lies from the top; none without one.
    static std::optional<double> referenceY(const Scale& scale, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Scale scale_;
    std::vector<double> samples_;
};

// Items in rows, left to right, each at its own size; a row is full when the next item would pass the
// right edge, and an item wider than the whole width gets a row of its own. Hidden items take no place.
class FlowLayout final : public QLayout {
public:
    FlowLayout(int hSpacing, int vSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return measure(width).height(); }
    QSize sizeHint() const override { return measure(std::nullopt); }
    QSize minimumSize() const override { return measure(0); }
    void setGeometry(const QRect& rect) override;

    // The size the items take in rows at most `maxWidth` wide; none: one row.
    QSize measure(std::optional<int> maxWidth) const;

private:
    const int hSpacing_;
    const int vSpacing_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace velkora
