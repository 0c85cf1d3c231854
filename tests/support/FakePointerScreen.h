#pragma once
// A pointer and monitors a test sets by hand; the pointer follows the moves of a recording sink when the
// test wires `follow` into one. With `tellsChanges` it tells its watchers of each move and monitor change
// as a display server would, and counts the pointer reads; with `tellsEveryChange` too it says that no
// change goes untold (as the compositor's screen does).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeListeners.h"
#include "platform/input/PointerScreen.h"

namespace velkora::testing {

class FakePointerScreen final : public PointerScreen {
public:
    explicit FakePointerScreen(bool tellsChanges = false, bool tellsEveryChange = false)
        : tellsChanges_(tellsChanges), tellsEveryChange_(tellsChanges && tellsEveryChange) {}

    std::optional<ScreenPoint> pointer() override {
        std::lock_guard guard(mutex_);
        ++pointerReads;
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

    std::shared_ptr<void> watchChanges(std::function<void()> changed) override {
        return tellsChanges_ ? listeners_.listen(std::move(changed)) : nullptr;
    }
    bool tellsEveryChange() const override { return tellsEveryChange_; }

    // `told` false: a move no event tells of (a warp).
    void setPointer(std::optional<ScreenPoint> p, bool told = true) {
        {
            std::lock_guard guard(mutex_);
            pointer_ = p;
        }
        if (told && tellsChanges_) listeners_.tell();
    }
    void setMonitors(std::vector<ScreenMonitor> monitors, std::map<uint32_t, std::string> names = {}) {
        {
            std::lock_guard guard(mutex_);
            monitors_ = std::move(monitors);
            names_ = std::move(names);
        }
        if (tellsChanges_) listeners_.tell();
    }
    int nameReads = 0;
    int pointerReads = 0;

private:
    const bool tellsChanges_;
    const bool tellsEveryChange_;
    ChangeListeners listeners_;
    std::mutex mutex_;
    std::optional<ScreenPoint> pointer_;
    std::vector<ScreenMonitor> monitors_;
    std::map<uint32_t, std::string> names_;
};

}  // namespace velkora::testing
