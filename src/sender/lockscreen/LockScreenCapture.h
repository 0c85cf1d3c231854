#pragma once
// The picture of a lock-screen view. When a view starts, a Mirror capture of a display other than the main
// one (where the login screen sits) is rebuilt on the main display, and a capture that is down is
// recovered; 1.5 s and 5 s later, while the view still waits for its first key frame, a capture that runs
// is rebuilt and one that is down is recovered. Runs on the session's queue; the checks reach it only
// while its session lives and act only for the view they were started for.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "wire/CaptureMode.h"
#include "foundation/Executor.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class DisplayConfiguration;

class LockScreenCapture {
public:
    static constexpr std::array<Duration, 2> kChecks{std::chrono::milliseconds(1500), std::chrono::milliseconds(5000)};

    // What the view's picture reads of its session and asks of it (queue).
    class Host {
    public:
        virtual ~Host() = default;
        virtual void log(std::string_view line) = 0;
        virtual CaptureMode mode() const = 0;
        // View `view` is live on the live connection.
        virtual bool viewLive(int64_t view) const = 0;
        // The view's first key frame went out.
        virtual bool viewKeyframeSent() const = 0;
        // The user chose which display to mirror.
        virtual bool mirrorDisplayChosen() const = 0;
        virtual uint32_t captureDisplayID() const = 0;  // 0 while none is known
        // A stream is installed and no start is in flight.
        virtual bool captureLive() const = 0;
        virtual bool displaysAsleep() const = 0;
        // The program's own displays (the devices' Extend displays and their like).
        virtual std::set<DisplayID> programDisplays() const = 0;
        virtual void scheduleWakeCapture(const std::string& reason) = 0;
        virtual void scheduleCaptureRecovery() = 0;
    };
    using Reach = std::function<std::shared_ptr<LockScreenCapture>()>;

    LockScreenCapture(Host& host, Reach reach, std::shared_ptr<Scheduler> queue,
                      std::shared_ptr<DisplayConfiguration> displays)
        : host_(host), reach_(std::move(reach)), queue_(std::move(queue)), displays_(std::move(displays)) {}

    // View `view` was shown.
    void start(int64_t view);

private:
    void check(int64_t view, size_t index);
    DisplayID mainDisplay() const;

    Host& host_;
    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<DisplayConfiguration> displays_;
};

}  // namespace velkora
