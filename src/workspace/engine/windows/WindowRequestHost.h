#pragma once
// What the handlers of the device's window requests ask of the workspace engine that owns them: a look
// at its tiles and its newest listing, a way to answer the device, and a way back to the engine's queue
// from the queues the requests act on. Every call is made on the engine's queue; the way back is a value
// the handlers copy into their work elsewhere, and it is safe from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/capture/WindowTileCapture.h"

namespace velkora {

// Asked right before a request acts on this computer's windows: may the session still control them?
using WindowControlCheck = std::function<bool()>;

// How work done on another queue comes back to the engine's queue. Both may be copied and called from
// any thread; they hold the engine weakly until they post.
struct EngineWayBack {
    using Job = std::function<void()>;
    // Posts `job` while the engine lives, and keeps the engine until the job has run.
    std::function<void(Job job)> post;
    // Posts `job`; it runs only if the engine still lives then and has not stopped.
    std::function<void(Job job)> postUnlessStopped;
};

class WindowRequestHost {
public:
    virtual ~WindowRequestHost() = default;

    // The tile the device assigned under `tileID`; none when no tile has it.
    virtual const WorkspaceTileAssignment* tile(const std::string& tileID) const = 0;
    // Whether a window tile shows `window` at listing generation `generation`.
    virtual bool showsWindow(uint32_t window, uint64_t generation) const = 0;
    // The newest listing's entry of `window`, when it is of `generation`.
    virtual std::optional<WindowCatalogEntry> listed(uint32_t window, uint64_t generation) const = 0;
    // The newest picture of the tile's own capture, when that capture belongs to the tile's assignment.
    virtual std::optional<WindowTileCapture::Frame> latestPicture(const WorkspaceTileAssignment& tile) const = 0;
    // Whether the state the device was last told for the tile reads "paused".
    virtual bool tilePaused(const std::string& tileID) const = 0;
    // The engine runs (started and not paused), and whether the overview of all windows is open.
    virtual bool running() const = 0;
    virtual bool missionControlOpen() const = 0;
    // The engine's uptime in seconds.
    virtual double now() const = 0;

    virtual void sendMessage(const nlohmann::ordered_json& message) = 0;
    // The windows are listed again soon after an action, so that what came of it shows.
    virtual void followUpListings() = 0;
    // The workspace's state goes to the device now, changed or not.
    virtual void sendStateNow() = 0;
    virtual void log(const std::string& line) = 0;
    virtual EngineWayBack wayBack() = 0;
};

}  // namespace velkora
