#pragma once
// A pointer and monitors a test sets by hand; the pointer follows the moves of a recording sink when the
// test wires `follow` into one.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PointerScreen.h"

namespace velkora::testing {

class FakePointerScreen final : public PointerScreen {
public:
    std::optional<ScreenPoint> pointer() override {
        std::lock_guard guard(mutex_);
        return pointer_;
    }
    std::vector<ScreenMonitor> monitors() override {
        std::lock_guard guard(mutex_);
        return monitors_;
    }
    std::map<uint32_t, std::string> monitorNames() override {
        std::lock_guard guard(mutex_);
        ++nameReads;
        return names_;
    }

    void setPointer(std::optional<ScreenPoint> p) {
        std::lock_guard guard(mutex_);
        pointer_ = p;
    }
    void setMonitors(std::vector<ScreenMonitor> monitors, std::map<uint32_t, std::string> names = {}) {
        std::lock_guard guard(mutex_);
        monitors_ = std::move(monitors);
        names_ = std::move(names);
    }
    int nameReads = 0;

private:
    std::mutex mutex_;
    std::optional<ScreenPoint> pointer_;
    std::vector<ScreenMonitor> monitors_;
    std::map<uint32_t, std::string> names_;
};

}  // namespace velkora::testing
