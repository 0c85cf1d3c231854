#pragma once
// The mount points a /proc/self/mountinfo text lists.
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// The fifth field of each line, in the system's order, with the kernel's octal escapes ("\040" for a
// space, "\011", "\012", "\134") undone; a line with fewer fields is skipped.
std::vector<std::string> parseMountPoints(std::string_view mountinfo);

}  // namespace velkora
