#pragma once
// Sleep holds through logind's Inhibit on the system bus (or `busAddress`, for tests): "idle" holds off
// the screen's idle blanking, "sleep" the system's sleep, each in "block" mode for as long as the file
// descriptor logind hands out stays open.
#include <optional>
#include <string>

#include "platform/SleepInhibitors.h"

namespace velkora {

class LogindSleepInhibitors final : public SleepInhibitors {
public:
    explicit LogindSleepInhibitors(std::optional<std::string> busAddress = std::nullopt)
        : busAddress_(std::move(busAddress)) {}
    std::shared_ptr<void> hold(What what, const std::string& why) override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace velkora
