#pragma once
// The termination signal (SIGTERM) as a readable file descriptor, so that it is handled on the main
// thread inside the main loop and never in an asynchronous signal handler.
#include <memory>

#include "foundation/Result.h"

namespace velkora::platform {

class TerminationSignal {
public:
    virtual ~TerminationSignal() = default;
    // Readable while a termination signal is pending.
    virtual int fd() const = 0;
    // Takes every pending signal; true when at least one was taken.
    virtual bool consume() = 0;
};

// Holds SIGTERM back from normal delivery in the calling thread and every thread it starts later. Call it
// first in main(), before any thread exists; a signal that arrives before the handler is installed stays
// pending and is handled then.
Status holdTerminationSignal();

// The real source (signalfd).
Result<std::unique_ptr<TerminationSignal>> openTerminationSignal();

}  // namespace velkora::platform
