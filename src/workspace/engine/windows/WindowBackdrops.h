#pragma once
// Still pictures of the windows the workspace's tiles show, for the device to draw behind a tile while
// its stream is not there ("workspaceBackdropRequest" in, "workspaceBackdrop" out): reading a request,
// the per-tile throttle (a picture starts at most every 0.4 s for one tile), the JPEG of a capture's newest
// frame within the message budget, and the reply. The engine reads requests and throttles on its queue;
// the encoding is a pure function, run on the backdrop queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "foundation/IntervalThrottle.h"
#include "foundation/PixelBuffer.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

struct BackdropRequest {
    static constexpr int64_t kDefaultWidth = 1024, kMinWidth = 160, kMaxWidth = 1600;
    std::string tileID;
    int64_t maxWidth = kDefaultWidth;  // pixels: "max", when an integer, clamped to 160...1600
    std::optional<int64_t> req;
    bool operator==(const BackdropRequest&) const = default;
};
// None without a string "tile".
std::optional<BackdropRequest> parseBackdropRequest(const nlohmann::json& message);

// The JPEG of the `content` region (pixels of `pixels`, from the top left) `widthBudget` pixels wide,
// its Base64 text at most 700,000 characters: the quality is lowered first, then the width down to half
// the budget. None as soon as a picture or a JPEG cannot be made, or when no attempt fits.
std::optional<std::vector<uint8_t>> encodeBackdropJPEG(const PixelBuffer& pixels, const WorkspaceRect& content,
                                                       int64_t widthBudget);
// The JPEG for a request of `maxWidth`: never wider than the content itself.
std::optional<std::vector<uint8_t>> makeBackdrop(const PixelBuffer& pixels, const WorkspaceRect& content, int64_t maxWidth);

struct BackdropReply {
    std::string tileID;
    uint32_t windowID = 0;
    uint64_t assignmentGeneration = 0;
    std::vector<uint8_t> jpeg;
    std::optional<int64_t> req;
    bool stale = false;  // the tile read "paused" when the request came
    // "workspaceBackdrop"; "req" only when the request had one, "stale" only when true.
    nlohmann::ordered_json message() const;
};

// When each tile's newest backdrop started, in uptime seconds: one start per tile every 0.4 s, none
// before the last one (a clock that went back).
struct BackdropThrottle : KeyedIntervalThrottle<std::string, double, double> {
    static constexpr double kInterval = 0.4;
    BackdropThrottle() : KeyedIntervalThrottle(kInterval, {.letsThroughAfterTheClockWentBack = false}) {}
};

}  // namespace velkora
