#pragma once
// One log line per step of a capture start, with the time since the start ("t") and since the previous
// step ("dt") in whole milliseconds, under a short random id, so a slow start can be read from the log.
// Stages may be logged from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Clock.h"

namespace velkora {

class StartTrace {
public:
    using LogLine = std::function<void(std::string_view)>;

    // Logs "startTrace id=<id> mode=<mode> stage=admitted generation=<generation> t=0".
    StartTrace(std::string mode, uint64_t generation, const Clock& clock, LogLine log);

    // Logs "startTrace id=<id> mode=<mode> stage=<name> t=<t> dt=<dt>", then " <detail>" when not empty.
    void stage(std::string_view name, std::string_view detail);

    const std::string& id() const { return id_; }
    const std::string& mode() const { return mode_; }

private:
    std::string id_;
    std::string mode_;
    const Clock& clock_;
    LogLine log_;
    Instant began_;
    std::mutex lock_;
    Instant last_;
};

}  // namespace velkora
