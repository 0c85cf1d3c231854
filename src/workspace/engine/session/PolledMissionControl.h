#pragma once
// The one watch of the desktop's full-screen window overview the program keeps, shared by every workspace
// engine. While anyone listens it asks its detector every 500 ms, on its own queue, and tells the
// listeners (on that queue, outside its lock) when the answer changes, logging each change. The first
// listener starts the polls, the first of which runs at once; the last one to go stops them and the
// state falls back to closed without anyone being told. A new listener hears the state as it stands when
// it registers (closed on the first registration), then only changes. A desktop without such an overview
// gives no detector: then nothing polls and the state stays closed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/Executor.h"
#include "workspace/engine/session/DesktopModeHooks.h"

namespace velkora {

class PolledMissionControl final : public MissionControlMonitor, public std::enable_shared_from_this<PolledMissionControl> {
public:
    static constexpr Duration kPollInterval = std::chrono::milliseconds(500);
    // One look at the desktop: is the overview showing now? Called on the polling queue.
    using Detector = std::function<bool()>;

    static std::shared_ptr<PolledMissionControl> create(std::shared_ptr<Scheduler> queue, Detector detectOpen,
                                                        std::function<void(std::string_view)> log);

    Watch addWatcher(std::function<void(bool open)> changed, bool& openNow) override;
    void removeWatcher(const Watch& watch) override;
    // The state the last poll found; closed while nobody listens. Any thread.
    bool isOpen() const;

private:
    PolledMissionControl(std::shared_ptr<Scheduler> queue, Detector detectOpen, std::function<void(std::string_view)> log);
    void schedulePoll(uint64_t round, Duration after);
    void poll(uint64_t round);

    const std::shared_ptr<Scheduler> queue_;
    const Detector detectOpen_;
    const std::function<void(std::string_view)> log_;

    mutable std::mutex lock_;  // guards the fields below
    bool open_ = false;
    uint64_t round_ = 0;  // counts the runs of polls; polls of an ended run change nothing
    bool polling_ = false;
    Timer timer_;
    std::map<const void*, std::function<void(bool)>> listeners_;  // by their watch
};

}  // namespace velkora
