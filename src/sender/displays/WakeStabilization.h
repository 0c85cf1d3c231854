#pragma once
// Keeps this computer awake for a minute after a device woke it: holds off idle blanking and system sleep,
// and lets both go 60 s after the last arming. Re-arming cancels the pending release and keeps the holds
// already taken. Lives on the session's queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "platform/power/SleepInhibitors.h"

namespace velkora {

class WakeStabilization {
public:
    static constexpr auto kHoldFor = std::chrono::seconds(60);
    WakeStabilization(std::shared_ptr<Scheduler> queue, std::shared_ptr<SleepInhibitors> inhibitors,
                      std::function<void(std::string_view)> log);

    void arm(uint64_t generation, const std::optional<std::string>& route);
    void release();
    bool holdsDisplay() const { return idle_ != nullptr; }
    bool holdsSystem() const { return sleep_ != nullptr; }

private:
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<SleepInhibitors> inhibitors_;
    std::function<void(std::string_view)> log_;
    std::shared_ptr<void> idle_;
    std::shared_ptr<void> sleep_;
    std::shared_ptr<uint64_t> armings_ = std::make_shared<uint64_t>(0);  // the pending release's turn
};

}  // namespace velkora
