#pragma once
// The device's "windowFrame": a tile's window filled to its monitor or put back, answered with
// "windowFrameResult", and the upkeep of what fills remember as listings come. Runs on the engine's
// queue; holds no lock. The fills and restores run one at a time on the frame queue, and their answers
// come back through the engine's way back; the frame memory takes its own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "platform/desktop/HostWindowFrames.h"
#include "platform/desktop/HostWindows.h"
#include "wire/WireEnumerations.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/windows/WindowFrameMemory.h"
#include "workspace/engine/windows/WindowRequestHost.h"

namespace velkora {

class WindowFrameRequests {
public:
    struct Services {
        // This computer's windows and their frames; without both every fill and restore fails.
        std::shared_ptr<HostWindows> windows;
        std::shared_ptr<HostWindowFrames> windowFrames;
        // Waits between the settle passes of a frame change; empty: the frame queue sleeps.
        std::function<void(Duration)> settleWait;
        // The engine's uptime, read on the frame queue for what the memory stamps.
        std::function<double()> uptime;
        // Where fills and restores run.
        std::shared_ptr<Scheduler> frameQueue;
        // What fills remember; none: the program's memory.
        std::shared_ptr<WindowFrameMemory> memory;
        std::function<void(std::string_view)> log;  // handed to the changes
    };

    WindowFrameRequests(WindowRequestHost& host, Services services);

    // A "windowFrame"; `current` is asked once more right before the frame is written.
    void handle(const nlohmann::json& message, bool control, const WindowControlCheck& current);
    // Drops what the frame memory holds of windows gone, or moved since their fill.
    void prune(const WindowCatalogSnapshot& snapshot);
    // Whether a restore of the window would find the frame it had before a fill.
    bool restorable(uint32_t window, int32_t pid) const;

private:
    void sendResult(WindowFrameOp op, uint32_t window, std::optional<int64_t> req, std::optional<int32_t> pid,
                    WindowFrameResult result);

    WindowRequestHost& host_;
    const Services services_;
    const std::shared_ptr<WindowFrameMemory> memory_;
};

}  // namespace velkora
