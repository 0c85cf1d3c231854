#pragma once
// Whether all sleep is off machine-wide: sleep.target, suspend.target, hibernate.target and
// hybrid-sleep.target all masked in systemd. Read from systemd's unit-file states over the system bus.
#include <array>
#include <optional>
#include <string>

namespace velkora {

inline constexpr std::array<const char*, 4> kSleepTargets = {"sleep.target", "suspend.target", "hibernate.target",
                                                             "hybrid-sleep.target"};

class SleepDisabledReading {
public:
    virtual ~SleepDisabledReading() = default;
    // True: every sleep target is masked; false: none is; none: some are, or systemd cannot be asked.
    virtual std::optional<bool> readSleepDisabled() = 0;
};

// Asks systemd on the system bus (or on `busAddress`, for tests).
class SystemdSleepTargetsReader final : public SleepDisabledReading {
public:
    explicit SystemdSleepTargetsReader(std::optional<std::string> busAddress = std::nullopt)
        : busAddress_(std::move(busAddress)) {}
    std::optional<bool> readSleepDisabled() override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace velkora
