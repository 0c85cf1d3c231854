#pragma once
// What a window's property replies say, read from their raw bytes: any client may set any bytes of any
// type and format on its own window, so every read checks the reply's type, format and length and falls
// back to "not set". Titles come out as valid UTF-8, bytes that are not being replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/Utf8Text.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/desktop/HostWindows.h"

namespace velkora::x11 {

// One property reply: its type atom, its format (8, 16 or 32) and its value's bytes. A reply that did not
// come (the window is gone) is passed as none.
struct PropertyValue {
    uint32_t type = 0;
    uint8_t format = 0;
    std::string_view bytes;
};

// The atoms these reads compare against, interned by the caller.
struct PropertyAtoms {
    uint32_t utf8String = 0;
    uint32_t typeNormal = 0, typeDialog = 0, typeDock = 0, typeDesktop = 0;
    // The other standard types (tool bar, menu, utility, splash, pop-up and drop-down menus, tool tip,
    // notification, combo box, dragged item).
    uint32_t typeOthers[10] = {};
    uint32_t stateAbove = 0, stateHidden = 0;
};

using ::velkora::repairedUtf8;
// The title: _NET_WM_NAME when it is UTF8_STRING text, else WM_NAME (Latin-1 when STRING, anything else
// read as UTF-8); empty when neither says anything.
std::string windowTitle(const std::optional<PropertyValue>& netWmName, const std::optional<PropertyValue>& wmName,
                        const PropertyAtoms& atoms);
struct WindowClassNames {
    std::string instance, className;
};
// WM_CLASS: two NUL-terminated strings of format 8; a class missing its end still counts.
std::optional<WindowClassNames> windowClassNames(const std::optional<PropertyValue>& wmClass);
// The first 32-bit value of a format-32 reply.
std::optional<uint32_t> firstCardinal(const std::optional<PropertyValue>& value);
// WM_HINTS: the group leader window, when its flag says the hints name one (the window itself may be it).
std::optional<uint32_t> windowGroup(const std::optional<PropertyValue>& hints);
// _NET_WM_WINDOW_OPACITY as 0 to 1; fully opaque when absent or unreadable.
double windowOpacity(const std::optional<PropertyValue>& value);
// _NET_WM_WINDOW_TYPE: the first standard type in the list (the list goes from the most particular to the
// fallback), `other` when it names only types of no standard, and without a list a dialog for a transient
// window and an ordinary one otherwise.
WindowKind windowKind(const std::optional<PropertyValue>& types, bool transient, const PropertyAtoms& atoms);
// Whether a format-32 atom list holds `atom`.
bool listsAtom(const std::optional<PropertyValue>& list, uint32_t atom);

// The largest side of a window's icon that is read; larger pictures in the list are passed over.
inline constexpr int kLargestIconSide = 1024;
// _NET_WM_ICON (format 32: width, height, then that many 0xAARRGGBB pixels, for each picture in turn): the
// picture nearest `side` square, the smallest at least that large, else the largest. A picture whose
// sizes are zero or above `kLargestIconSide` is skipped; one cut short ends the list.
std::optional<WindowIconImage> windowIcon(const std::optional<PropertyValue>& netWmIcon, int side);

}  // namespace velkora::x11
