#include "workspace/apps/MountPoints.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "foundation/MountInfo.h"

namespace velkora {

std::set<std::string> mountPointsGone(std::string_view before, std::string_view now) {
    const std::vector<std::string> listed = parseMountPoints(before), still = parseMountPoints(now);
    const std::set<std::string> was(listed.begin(), listed.end()), is(still.begin(), still.end());
    std::set<std::string> gone;
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::inserter(gone, gone.end()));
    return gone;
}

}  // namespace velkora
