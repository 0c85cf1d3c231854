#pragma once
// A running session's reaction to this computer's display changes: each change of the screen set-up
// (monitors added or removed, resized, rearranged) or wake of the screens advances a topology generation
// and is logged. Extend checks its display 0.25 s after the newest change: with no usable physical display
// left it is moved to become the main display, and a display gone stale while its capture runs sends the
// capture into recovery. Mirror rebuilds its capture after a wake (through the wake capture); Window mode
// restarts its carrier. The receiver hears whether this computer's screens sleep. Owns the topology
// generation. Runs on the session's queue; reaches the session only through `Host`, and from its timer
// through its reach.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "sender/capture/CaptureLifecycle.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class CaptureStream;
class DisplayConfiguration;
class SessionWakeCapture;
class VirtualDisplay;

class SessionDisplayTopology {
public:
    static constexpr Duration kHealthCheckDelay = std::chrono::milliseconds(250);

    // What the display changes ask of their session (queue).
    class Host {
    public:
        virtual ~Host() = default;
        virtual void assertOnQueue(const char* step) const = 0;
        virtual bool isStopped() const = 0;
        virtual bool isSessionAdmitted() const = 0;
        virtual void log(std::string_view line) = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        virtual std::shared_ptr<VirtualDisplay> extendDisplay() const = 0;
        virtual CaptureLifecyclePhase capturePhase() const = 0;
        // Restarts Window mode's carrier capture (when the session can); its outcome is left alone.
        virtual void reattachWindowCarrier() = 0;
        // A running or resuming capture becomes recovering (other phases stay); true when it did or was.
        virtual bool enterRecovery() = 0;
        // Input the device holds down on this computer goes up; the grant stays.
        virtual void releaseInjectedInput() = 0;
        // Takes the installed stream out of the session's ownership; a new capture generation begins.
        virtual std::shared_ptr<CaptureStream> takeCaptureStream() = 0;
        virtual void scheduleCaptureRecovery() = 0;
        // The displays the capture listing shows (an answer up to 2 s old); `listed` runs on the queue, and
        // only when the listing answered.
        virtual void listShareableDisplays(std::function<void(std::vector<uint32_t>)> listed) = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionDisplayTopology>()>;

    SessionDisplayTopology(const SenderSessionFacts& facts, Host& host, Reach reach, std::shared_ptr<Scheduler> queue,
                           std::shared_ptr<DisplayConfiguration> displays, SessionWakeCapture& wakeCapture);

    void handleTopologyChange(const std::string& reason);
    void handleScreensDidWake();
    void handleScreensDidSleep();
    // {"type":"macDisplaySleep","asleep":<asleep>} for an admitted session with a hello.
    void sendDisplaySleep(bool asleep);

private:
    void scheduleHealthCheck(const std::string& reason);
    void checkHealth(uint64_t generation, uint32_t displayID, const std::string& reason);

    const SenderSessionFacts& facts_;
    Host& host_;
    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<DisplayConfiguration> displays_;
    SessionWakeCapture& wakeCapture_;
    uint64_t generation_ = 0;  // display changes seen
};

}  // namespace velkora
