#pragma once
// A session's Mirror start when no physical display is usable: runs the mirror readiness wait and the
// mirror-unavailable offer for one connection at a time it is asked to, on the session's queue. Each
// wait keeps its offer until it ends; a stop or a new connection withdraws it at the next poll. How Mirror
// is started, how user activity is declared and whether the displays sleep are the start-up's, passed in.
// Reaches the session only through `Host`; a wait that outlives the session finds it gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class DisplayConfiguration;
class Scheduler;

class SessionMirrorReadiness {
public:
    struct Hooks {
        // Starts Mirror for the admitted connection `generation`; called on the session's queue, `done` once
        // there.
        std::function<void(uint64_t generation, std::function<void(Status)> done)> startMirror;
        // Lights sleeping displays as user activity named `reason`; the system's answer for the log.
        std::function<std::string(std::string_view reason)> declareUserActivity;
        // Whether the displays the session could capture are asleep; none: they never read asleep.
        std::function<bool()> displaysAsleep;
        // Whether a wake recovery is scheduled or running; none: the program has no wake recovery.
        std::function<bool()> wakeRecoveryPending;
        // This program's own virtual displays, which do not count as displays to mirror; none: no such
        // displays.
        std::function<std::set<DisplayID>()> ownDisplays;
    };

    // What a wait asks of its session (queue).
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isStopped() const = 0;
        // Connection `generation` finished its application handshake and is still the session's.
        virtual bool isApplicationReady(uint64_t generation) const = 0;
        // Connection `generation` is admitted and the user asked for it.
        virtual bool isWakeRequestedByUser(uint64_t generation) const = 0;
        // A capture stream is installed with no start in flight.
        virtual bool streamInstalled() const = 0;
        virtual void sendMirrorUnavailable() = 0;
        virtual void log(std::string_view line) = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionMirrorReadiness>()>;

    SessionMirrorReadiness(Host& host, Reach reach, std::shared_ptr<Scheduler> queue);

    // Starts the wait for connection `generation` of a device speaking `protocolVersion`; `done` runs once
    // on the session's queue (a cancellation once the session is gone when Mirror would start). Queue.
    void start(uint64_t generation, int64_t protocolVersion, DisplayConfiguration& displays, Hooks hooks,
               std::function<void(Status)> done);

private:
    class Wait;

    Host& host_;
    Reach reach_;
    std::shared_ptr<Scheduler> queue_;
};

}  // namespace velkora
