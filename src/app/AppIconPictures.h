#pragma once
// Application icons as a device is sent them: each entry's Icon (a name in the icon theme or, when no
// theme has it, in the XDG data folders' "pixmaps"; or a picture file) drawn over a 96 × 96 square and written as PNG, on the GUI thread. From another thread the
// caller waits for the GUI thread at most a few seconds; icons it did not answer in time count as not
// drawn.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/HostWindows.h"

namespace velkora {

inline constexpr int kAppIconSide = 96;

std::vector<std::optional<std::vector<uint8_t>>> drawAppIcons(const std::vector<std::string>& icons);

// The icon a window shows for itself drawn the same way, on the calling thread; none for an empty picture.
std::optional<std::vector<uint8_t>> drawWindowIcon(const WindowIconImage& icon);

}  // namespace velkora
