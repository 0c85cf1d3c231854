#pragma once
// A running session's reaction to this computer's display changes: each change of the screen set-up
// (monitors added or removed, resized, rearranged) or wake of the screens advances a topology generation
// and is logged. Extend checks its display 0.25 s after the newest change: with no usable physical display
// left it is moved to become the main display, and a display gone stale while its capture runs sends the
// capture into recovery. Mirror rebuilds its capture after a wake; Window mode restarts its carrier. The
// receiver hears whether this computer's screens sleep. Runs on the session's queue.
#include <cstdint>
#include <string>

#include "foundation/Executor.h"

namespace velkora {

class SenderSession;

class SessionDisplayTopology {
public:
    static constexpr Duration kHealthCheckDelay = std::chrono::milliseconds(250);

    static void handleTopologyChange(SenderSession& session, const std::string& reason);
    static void handleScreensDidWake(SenderSession& session);
    static void handleScreensDidSleep(SenderSession& session);
    // {"type":"macDisplaySleep","asleep":<asleep>} for an admitted session with a hello.
    static void sendDisplaySleep(SenderSession& session, bool asleep);

private:
    static void scheduleHealthCheck(SenderSession& session, const std::string& reason);
    static void checkHealth(SenderSession& session, uint64_t generation, uint32_t displayID, const std::string& reason);
};

}  // namespace velkora
