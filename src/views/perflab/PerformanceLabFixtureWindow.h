#pragma once
// The one "Performance Lab Fixture" window: opened for a workload on a chosen screen (a new picture whose
// clock and frame IDs start again), closed by the program or by the user, and measured by a lab run
// while it is open. Main thread only.
#include <QPointer>
#include <optional>

#include "perflab/PerformanceLabFixtureRecord.h"
#include "perflab/PerformanceLabWorkload.h"

class QScreen;

namespace velkora {

class PerformanceLabFixtureView;

class PerformanceLabFixtureWindow final : public PerformanceLabFixtureMeasuring {
public:
    static constexpr int kWidth = 1280, kHeight = 800;

    static PerformanceLabFixtureWindow& shared();

    // Closes any open fixture, then shows a new one for `workload`, 1280 x 800 (at most the screen's free
    // area), centred on `screen` (none: the primary).
    void open(const PerformanceLabWorkload& workload, QScreen* screen = nullptr);
    void close();
    // The open fixture, if any (the user may have closed it).
    PerformanceLabFixtureView* view() const { return view_; }
    bool isOpenAndVisible() const;

    void startMeasuring() override;
    std::optional<PerformanceLabFixtureRecord> stopMeasuring() override;

private:
    PerformanceLabFixtureWindow() = default;
    QPointer<PerformanceLabFixtureView> view_;  // the window itself; deleted when closed
};

}  // namespace velkora
