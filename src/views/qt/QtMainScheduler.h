#pragma once
// The main actor in the program: jobs and timers run on the Qt GUI thread.
#include <QObject>

#include "foundation/Executor.h"

namespace velkora {

class QtMainScheduler final : public Scheduler {
public:
    // `context` lives on the GUI thread (the application object); jobs posted after it is gone are dropped.
    explicit QtMainScheduler(QObject* context) : context_(context) {}
    void post(Task task) override;
    Timer schedule(Duration after, Task task) override;
    bool isCurrent() const override;
    Instant now() const override { return ContinuousClock::now(); }

private:
    QObject* context_;
};

}  // namespace velkora
