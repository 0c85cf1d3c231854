#include "workspace/engine/windows/WindowBackdrops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/WireJSON.h"
#include "workspace/stills/StillImages.h"

namespace velkora {
namespace {
// (share of the width budget, JPEG quality), tried in order.
constexpr std::pair<double, double> kBackdropAttempts[] = {{1.0, 0.6}, {1.0, 0.45}, {0.7, 0.45}, {0.5, 0.4}};
}  // namespace

std::optional<BackdropRequest> parseBackdropRequest(const nlohmann::json& message) {
    auto tile = wire::readString(message, "tile");
    if (!tile) return std::nullopt;
    BackdropRequest request;
    request.tileID = std::move(*tile);
    request.maxWidth = std::clamp(wire::readInteger(message, "max").value_or(BackdropRequest::kDefaultWidth),
                                  BackdropRequest::kMinWidth, BackdropRequest::kMaxWidth);
    request.req = wire::readInteger(message, "req");
    return request;
}

std::optional<std::vector<uint8_t>> encodeBackdropJPEG(const PixelBuffer& pixels, const WorkspaceRect& content,
                                                       int64_t widthBudget) {
    const StillRect region{content.x, content.y, content.width, content.height};
    for (const auto& [share, quality] : kBackdropAttempts) {
        int64_t width = int64_t(share * double(widthBudget));
        if (width < 3) width = 2;
        // A width past what a picture can have is refused by the scaling.
        const auto picture = makeThumbnailImage(pixels, region, int(std::min<int64_t>(width, INT32_MAX)));
        if (!picture) return std::nullopt;
        auto jpeg = encodeJPEG(*picture, quality);
        if (!jpeg) return std::nullopt;
        if (jpeg->size() <= kMaxDetailJPEGBytes) return jpeg;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> makeBackdrop(const PixelBuffer& pixels, const WorkspaceRect& content, int64_t maxWidth) {
    if (!std::isfinite(content.width) || content.width < 0) return std::nullopt;
    const int64_t contentWidth = int64_t(std::min(content.width, 1e9));
    return encodeBackdropJPEG(pixels, content, std::min(maxWidth, contentWidth));
}

nlohmann::ordered_json BackdropReply::message() const {
    nlohmann::ordered_json reply;
    reply["type"] = "workspaceBackdrop";
    reply["tile"] = tileID;
    reply["window"] = windowID;
    reply["gen"] = assignmentGeneration;
    reply["jpeg"] = base64Encode(jpeg);
    if (req) reply["req"] = *req;
    if (stale) reply["stale"] = true;
    return reply;
}

}  // namespace velkora
