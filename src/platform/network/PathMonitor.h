#pragma once
// Tells its owner that the machine's network configuration changed: a link went up or down, an address
// or a route came or went. The owner then reads the facts it cares about again (interfaces, the path of
// a connection). Reports come on an arbitrary thread; owners hop onto their own queue.
#include <functional>
#include <memory>

namespace velkora {

class PathMonitor {
public:
    using ChangeHandler = std::function<void()>;
    virtual ~PathMonitor() = default;
    // Starts watching; `onChange` runs once per batch of changes until `cancel`.
    virtual void start(ChangeHandler onChange) = 0;
    // Stops watching; no report starts after it returns.
    virtual void cancel() = 0;
};

// The system's monitor (rtnetlink on Linux).
std::unique_ptr<PathMonitor> makeSystemPathMonitor();

}  // namespace velkora
