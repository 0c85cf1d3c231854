#pragma once
// Notice that the system is ending this user's session: logind's PrepareForShutdown (shut down or
// restart). Only messages that the bus attributes to logind itself are reported.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace velkora::platform {

struct SessionEndEvent {
    enum class Kind { shutDownOrRestart, logOut };
    Kind kind = Kind::shutDownOrRestart;
    std::string sender;  // the well-known bus name of the party that announced it
};

class SessionEndMonitor {
public:
    virtual ~SessionEndMonitor() = default;
    // Readable when bus traffic waits; call `process` then (on the main thread).
    virtual int fd() const = 0;
    virtual void process() = 0;
};

// Connects to the system bus (or to `busAddress`, for tests) and reports each announced session end.
Result<std::unique_ptr<SessionEndMonitor>> openSessionEndMonitor(std::function<void(SessionEndEvent)> onEnd,
                                                                 std::optional<std::string> busAddress = std::nullopt);

}  // namespace velkora::platform
