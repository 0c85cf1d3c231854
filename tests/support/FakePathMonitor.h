#pragma once
#include "platform/network/PathMonitor.h"

namespace velkora::testing {

// A path monitor whose changes the test reports.
class FakePathMonitor final : public PathMonitor {
public:
    void start(ChangeHandler onChange) override { handler = std::move(onChange); }
    void cancel() override { handler = nullptr; }
    void change() {
        if (handler) handler();
    }
    ChangeHandler handler;
};

}  // namespace velkora::testing
