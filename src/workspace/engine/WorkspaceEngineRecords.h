#pragma once
// The engine's small per-tile records: capture recovery, the pane views drawn, the pane and overview
// cameras, one run of a process, the raise put off until the next key, and whose sound the workspace
// streams. Values owned by the engine and used on its queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "workspace/engine/WindowAudioSources.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {

// One tile's capture restarts within one assignment generation.
struct TileCaptureRecovery {
    uint64_t generation = 0;
    int64_t attempts = 0;
    double notBefore = 0;                       // uptime before which no restart is tried
    std::optional<double> suspendedSince;       // uptime since restarting is suspended
    bool failed = false;                        // the engine gave up on the tile
    std::optional<std::string> pauseRestartSignature;  // the paused state a restart was last made for
    bool operator==(const TileCaptureRecovery&) const = default;

    static TileCaptureRecovery fresh(uint64_t generation) { return TileCaptureRecovery{.generation = generation}; }
};

// The pane view last drawn for a tile.
struct DrawnPaneView {
    uint64_t generation = 0;
    int64_t viewEpoch = 0;
    WorkspacePaneZoom requested;
    WorkspacePaneZoom zoom;
    bool operator==(const DrawnPaneView&) const = default;
};

struct PaneCamera {
    uint64_t generation = 0;
    WorkspacePaneZoom requested;
    WorkspaceRotation rotation;
    WorkspaceFit fit = WorkspaceFit::fit;
    WorkspacePaneZoom applied;
    bool operator==(const PaneCamera&) const = default;
};

struct OverviewCamera {
    uint64_t generation = 0;
    int64_t viewEpoch = 0;
    WorkspacePaneZoom requested;
    WorkspacePaneZoom applied;
    bool operator==(const OverviewCamera&) const = default;
};

// One run of a process, told apart from later runs under the same pid by its start time.
struct ProcessInstance {
    int32_t pid = 0;
    uint64_t sec = 0;
    uint64_t usec = 0;
    auto operator<=>(const ProcessInstance&) const = default;
};

// Whether keys typed on the device may be posted to the focused window now, and why not.
enum class KeyboardDecision : uint8_t { deliver, noActiveTile, hostFocusElsewhere, otherWindowFocused };

// A tile whose window is raised at the next key instead of at once.
struct WorkspaceDeferredRaise {
    std::optional<std::string> tile;
    bool operator==(const WorkspaceDeferredRaise&) const = default;

    // For a key on `activeTile`: when it is the tile put off, the record clears and answers whether the
    // window must be raised now (the focus is elsewhere); otherwise false and nothing changes.
    bool consume(const std::optional<std::string>& activeTile, KeyboardDecision decision);
    // The decision a key would meet: `deliver` when the raise put off for this tile will fix the focus.
    KeyboardDecision peek(const std::optional<std::string>& activeTile, KeyboardDecision decision) const;
};

// What the sound rule needs of one tile.
struct AudioSourceTile {
    int32_t pid = 0;
    std::optional<uint32_t> displayID;  // a display tile
    bool isOverview = false;
};

// The processes whose sound the tiles stand for (those above 0); none when a display or the overview
// is among them (then all sound goes).
std::optional<std::set<int32_t>> audioSourcePids(const std::vector<AudioSourceTile>& tiles);

// Tells the session whose sound to stream after each applied request, once per change.
class AudioSourcesReport {
public:
    explicit AudioSourcesReport(std::function<void(const WindowAudioSources&)> report) : report_(std::move(report)) {}
    void update(const std::vector<AudioSourceTile>& tiles);
    const std::optional<WindowAudioSources>& last() const { return last_; }

private:
    std::function<void(const WindowAudioSources&)> report_;
    std::optional<WindowAudioSources> last_;
};

}  // namespace velkora
