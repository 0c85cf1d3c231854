#pragma once
// Closed-lid use while this program runs: logind's "handle-lid-switch" and "sleep" inhibitors in block mode,
// so closing the lid does nothing and nothing puts the computer to sleep. The descriptor logind hands out is
// closed by the kernel when the process ends, however it ends, so the hold never outlives the program and
// needs no administrator. Reading tells whether sleep is off: held here, or else the machine's own setting.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "power/ClosedLid.h"
#include "power/SleepTargets.h"

namespace velkora {

class LogindClosedLidHold final : public SleepDisabledReading, public SleepDisabledWriting {
public:
    static constexpr const char* kWhat = "handle-lid-switch:sleep";
    // `machine` reads the machine-wide setting; `busAddress` is the system bus's (another only for tests).
    explicit LogindClosedLidHold(std::shared_ptr<SleepDisabledReading> machine,
                                 std::optional<std::string> busAddress = std::nullopt)
        : machine_(std::move(machine)), busAddress_(std::move(busAddress)) {}
    ~LogindClosedLidHold() override;
    LogindClosedLidHold(const LogindClosedLidHold&) = delete;
    LogindClosedLidHold& operator=(const LogindClosedLidHold&) = delete;

    std::optional<bool> readSleepDisabled() override;
    // True takes the inhibitors (once), false lets them go.
    Result setSleepDisabled(bool disabled) override;

private:
    std::shared_ptr<SleepDisabledReading> machine_;
    std::optional<std::string> busAddress_;
    std::mutex lock_;
    int fd_ = -1;
};

}  // namespace velkora
