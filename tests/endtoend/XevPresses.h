#pragma once
// Reading where clicks landed from an xev window's output (xev started with "-event button").
#include <chrono>
#include <string>

#include "support/ChildProcess.h"

namespace velkora::testing {

// How many button presses xev printed so far.
inline size_t xevPresses(const ChildProcess& xev) {
    const std::string out = xev.output();
    size_t count = 0;
    for (size_t at = out.find("ButtonPress event"); at != std::string::npos; at = out.find("ButtonPress event", at + 1)) ++count;
    return count;
}

// Waits up to `limit` for more than `before` presses; whether they came.
inline bool xevPressedAfter(ChildProcess& xev, size_t before, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        xev.waitForOutput(std::string(1, '\0'), std::chrono::seconds(1));  // text it never prints: reads for a second
        if (xevPresses(xev) > before) return true;
    }
    return false;
}

}  // namespace velkora::testing
