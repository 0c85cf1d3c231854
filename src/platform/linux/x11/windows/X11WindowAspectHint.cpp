#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/WindowAspectHint.h"

namespace velkora::platform {
namespace {
// WM_SIZE_HINTS: 18 32-bit fields; the aspect ratio is fields 11..14, valid when flag bit 7 is set.
constexpr size_t kSizeHintsFields = 18;
constexpr uint32_t kAspectFlag = 1u << 7;
constexpr size_t kMinAspectNumerator = 11;
// The base size (fields 15, 16, flag bit 8) is subtracted from the window's size before the ratio applies.
constexpr uint32_t kBaseSizeFlag = 1u << 8;
constexpr size_t kBaseWidth = 15;
}  // namespace

void setWindowAspectRatio(void* handle, uint32_t window, int width, int height, int baseHeight) {
    auto* connection = static_cast<xcb_connection_t*>(handle);
    if (!connection || window == 0 || width <= 0 || height <= 0) return;
    std::array<uint32_t, kSizeHintsFields> hints{};
    auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0,
                                   kSizeHintsFields);
    if (auto* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32) {
            const size_t fields = std::min<size_t>(xcb_get_property_value_length(reply) / 4, kSizeHintsFields);
            std::memcpy(hints.data(), xcb_get_property_value(reply), fields * 4);
        }
        std::free(reply);
    }
    hints[0] |= kAspectFlag;
    hints[kMinAspectNumerator] = uint32_t(width);
    hints[kMinAspectNumerator + 1] = uint32_t(height);
    hints[kMinAspectNumerator + 2] = uint32_t(width);
    hints[kMinAspectNumerator + 3] = uint32_t(height);
    if (baseHeight > 0) {
        hints[0] |= kBaseSizeFlag;
        hints[kBaseWidth] = 0;
        hints[kBaseWidth + 1] = uint32_t(baseHeight);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        kSizeHintsFields, hints.data());
    xcb_flush(connection);
}

}  // namespace velkora::platform
