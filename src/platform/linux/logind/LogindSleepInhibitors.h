#pragma once
// Sleep holds through logind's Inhibit on the system bus (or `busAddress`, for tests): "idle" holds off
// the screen's idle blanking, "sleep" the system's sleep, each in "block" mode for as long as the file
// descriptor logind hands out stays open.
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "platform/power/SleepInhibitors.h"

namespace velkora {

// One logind inhibitor in "block" mode for `what` (for example "sleep:handle-lid-switch"): the descriptor
// to keep open for as long as it should hold, owned by the caller; or why logind refused.
Result<int> takeLogindInhibitor(const std::string& what, const std::string& why,
                                const std::optional<std::string>& busAddress = std::nullopt);

class LogindSleepInhibitors final : public SleepInhibitors {
public:
    explicit LogindSleepInhibitors(std::optional<std::string> busAddress = std::nullopt)
        : busAddress_(std::move(busAddress)) {}
    std::shared_ptr<void> hold(What what, const std::string& why) override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace velkora
