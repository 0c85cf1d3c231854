#pragma once
// Where a captured tile picture holds its source, from what the sample tells of it. Pure.
#include <optional>

#include "platform/capture/PixelBuffer.h"
#include "platform/capture/WindowCapture.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// The rectangle of `buffer`, in pixels from its top left, that holds the content: the sample's content
// rectangle times its scale factor (1 when absent), or unscaled when the scaled one reaches more than
// 2 pixels past the buffer's right or bottom edge; kept inside the buffer. The whole buffer when the
// sample has no content rectangle of positive size, or the result is less than a pixel wide or high.
WorkspaceRect frameContentRect(const WindowFrameInfo& info, const PixelBuffer& buffer);

// The content's size in source points: the content rectangle divided by the content scale; none unless
// both are there and the scale is above 0.
std::optional<WorkspaceSize> frameSourcePoints(const WindowFrameInfo& info);

}  // namespace velkora
