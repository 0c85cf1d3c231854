#include "displays/topology/DisplayTopologyLog.h"

#include <cmath>

#include "displays/topology/DisplayReading.h"

namespace velkora {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

std::string whole(double value) {
    return std::isfinite(value) ? std::to_string(static_cast<long long>(value)) : std::string("0");
}

}  // namespace

void logDisplayTopology(DisplayConfiguration& displays, std::string_view reason,
                        std::optional<DisplayID> virtualDisplay, const LogLine& log) {
    const DisplayID main = displays.mainDisplay();
    log("displayDebug: topologyDiag reason=" + std::string(reason) + " mainDisplayID=" + std::to_string(main) + " " +
        "vdID=" + (virtualDisplay ? std::to_string(*virtualDisplay) : std::string("none")) +
        " vdIsMain=" + boolText(virtualDisplay && *virtualDisplay == main));
    for (DisplayID id : displays.activeDisplays()) {
        const DisplayFacts facts = displays.facts(id);
        const DisplayReading reading = DisplayReading::from(id, facts);
        const DisplayRect& b = facts.bounds;
        log("displayDebug: topologyDiag display id=" + std::to_string(id) + " builtin=" + boolText(facts.isBuiltin) + " " +
            "online=" + boolText(reading.isOnline) + " active=" + boolText(reading.isActive) + " " + "bounds=(" + whole(b.x) +
            "," + whole(b.y) + "," + whole(b.width) + "," + whole(b.height) + ") " +
            "mirror=" + std::string(caseName(reading.mirrorState)) + " isMain=" + boolText(id == main));
    }
}

std::string shareableDisplayIDsLine(const std::vector<DisplayID>& ids) {
    std::string list;
    for (DisplayID id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return "displayDebug: topologyDiag scShareableDisplayIDs=[" + list + "]";
}

}  // namespace velkora
