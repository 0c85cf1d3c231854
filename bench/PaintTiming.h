#pragma once
// What the benchmarks of Qt windows share: the percentile of a set of samples, and a filter that notes a
// paint of any object it watches.
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <vector>

namespace velkora::bench {

inline double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

}  // namespace velkora::bench
