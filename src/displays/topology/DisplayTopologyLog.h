#pragma once
// The display topology burst for the log: the main display and our virtual display, then one line per
// shown display. Written once an Extend display is in place and when a stale virtual display is recovered.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

using LogLine = std::function<void(std::string_view)>;

// "displayDebug: topologyDiag reason=<reason> mainDisplayID=<id> vdID=<id|none> vdIsMain=<bool>", then
// "displayDebug: topologyDiag display id=<id> builtin=<b> online=<b> active=<b> bounds=(x,y,w,h)
// mirror=<state> isMain=<b>" for each shown display in the system's order.
void logDisplayTopology(DisplayConfiguration& displays, std::string_view reason,
                        std::optional<DisplayID> virtualDisplay, const LogLine& log);

// The closing line, once the capture listing answered: "... scShareableDisplayIDs=[1, 3]".
std::string shareableDisplayIDsLine(const std::vector<DisplayID>& ids);

}  // namespace velkora
