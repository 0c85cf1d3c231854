#pragma once
// The user's screen lock and the power services around it, from logind.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora::platform {

class ScreenLocker {
public:
    virtual ~ScreenLocker() = default;
    // Whether this session's screen is locked now; none when that cannot be read.
    virtual std::optional<bool> isLocked() = 0;
    // Asks the session to lock its screen.
    virtual Status lock() = 0;
};

Result<std::unique_ptr<ScreenLocker>> openScreenLocker();

// The names of other programs that keep this machine from sleeping (block inhibitors of sleep or idle
// held by other processes); empty when none or when they cannot be read.
std::vector<std::string> runningKeepAwakeUtilities();

}  // namespace velkora::platform
