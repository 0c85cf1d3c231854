#pragma once
// One log line per step of a capture start, with the time since the start ("t") and since the previous
// step ("dt") in whole milliseconds, under a short random id, so a slow start can be read from the log.
// Stages may be logged from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Clock.h"
#include "foundation/LockBox.h"

namespace velkora {

class StartTrace {
public:
    using LogLine = std::function<void(std::string_view)>;

    // Logs "startTrace id=<id> mode=<mode> stage=admitted generation=<generation> t=0".
    StartTrace(std::string mode, uint64_t generation, const Clock& clock, LogLine log);
    // The same, keeping `clock` alive while the trace lives.
    StartTrace(std::string mode, uint64_t generation, std::shared_ptr<const Clock> clock, LogLine log);

    // Logs "startTrace id=<id> mode=<mode> stage=<name> t=<t> dt=<dt>", then " <detail>" when not empty.
    void stage(std::string_view name, std::string_view detail);

    const std::string& id() const { return id_; }
    const std::string& mode() const { return mode_; }

private:
    std::shared_ptr<const Clock> keptClock_;
    std::string id_;
    std::string mode_;
    const Clock& clock_;
    LogLine log_;
    Instant began_;
    std::mutex lock_;
    Instant last_;
};

// A session's current start trace: empty until its first admitted start, replaced by each later one and
// never cleared, so a resume or a capture restart reports its steps against the last start. Any thread.
class StartTraceSlot {
public:
    // Begins the trace of a new admitted start (logging its first line) and makes it the current one.
    void begin(std::string mode, uint64_t generation, std::shared_ptr<const Clock> clock, StartTrace::LogLine log) {
        current_.set(std::make_shared<StartTrace>(std::move(mode), generation, std::move(clock), std::move(log)));
    }
    std::shared_ptr<StartTrace> current() const { return current_.get(); }

private:
    LockBox<std::shared_ptr<StartTrace>> current_;
};

}  // namespace velkora
