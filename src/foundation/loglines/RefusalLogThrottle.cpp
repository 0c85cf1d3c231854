/*
 * Guards one line budget with a mutex and picks the kind each refusal counts against.
 */
#include "foundation/loglines/RefusalLogThrottle.h"

#include "foundation/Log.h"

namespace velkora {

std::optional<std::string> RefusalLogThrottle::admit(std::string line, Refused what) {
    std::lock_guard lock(mutex_);
    auto note = budget_.admit(what == Refused::source ? "source" : "connection", clock_.uptimeSeconds());
    if (!note) return std::nullopt;
    return line + *note;
}

void RefusalLogThrottle::log(std::string line, Refused what) {
    // The mutex is already released when the line is written, so logging doesn't hold up other
    // threads.
    if (auto admitted = admit(std::move(line), what)) velkora::log(*admitted);
}

}  // namespace velkora
