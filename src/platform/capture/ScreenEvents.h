#pragma once
// Changes of this computer's screens that a running capture must hear of: the screen set-up changed
// (monitors added, removed, resized or rearranged), or the screens went to sleep or woke with the system.
// Each source is one connection whose file descriptor is readable when events wait; `process` (on the
// thread that watches it) reports them in arrival order.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "platform/power/DisplayPower.h"

namespace velkora::platform {

enum class ScreenEvent { parametersChanged, screensSlept, screensWoke };

class ScreenEventSource {
public:
    virtual ~ScreenEventSource() = default;
    virtual int fd() const = 0;
    virtual void process() = 0;
};

// logind's PrepareForSleep on the system bus (or `busAddress`, for tests): the system suspending puts the
// screens to sleep, its resume wakes them. Only signals the bus attributes to logind itself count.
Result<std::unique_ptr<ScreenEventSource>> openLogindSleepEvents(std::function<void(ScreenEvent)> onEvent,
                                                                 std::optional<std::string> busAddress = std::nullopt);

// The screen's power saving read every `interval` (X tells no one when DPMS blanks the screen): going dark
// puts the screens to sleep, lighting up again wakes them. The first reading only sets the start.
Result<std::unique_ptr<ScreenEventSource>> openDisplayPowerEvents(std::function<void(ScreenEvent)> onEvent,
                                                                  std::shared_ptr<DisplayPower> power,
                                                                  std::chrono::milliseconds interval = std::chrono::seconds(2));

// RandR's screen, CRTC and output change notices of X display `display` (empty: $DISPLAY).
Result<std::unique_ptr<ScreenEventSource>> openRandrScreenChanges(std::function<void(ScreenEvent)> onEvent,
                                                                  const std::string& display = {});

}  // namespace velkora::platform
