#pragma once
// Which mounts went away between two readings of /proc/self/mountinfo: the index drops the entries under
// them.
#include <set>
#include <string>
#include <string_view>

namespace velkora {

// The mount points the mountinfo text `before` lists and `now` does not (a point mounted twice is gone
// only when `now` lists it no more).
std::set<std::string> mountPointsGone(std::string_view before, std::string_view now);

}  // namespace velkora
