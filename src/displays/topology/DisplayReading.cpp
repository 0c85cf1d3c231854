#include "displays/topology/DisplayReading.h"

namespace velkora {

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }
}  // namespace

DisplayReading::MirrorState mirrorStateFrom(int inMirrorSet) {
    if (inMirrorSet == 1) return DisplayReading::MirrorState::mirrored;
    if (inMirrorSet == 0) return DisplayReading::MirrorState::notMirrored;
    return DisplayReading::MirrorState::unknown;
}

std::string_view caseName(DisplayReading::MirrorState state) {
    switch (state) {
    case DisplayReading::MirrorState::mirrored: return "mirrored";
    case DisplayReading::MirrorState::notMirrored: return "notMirrored";
    case DisplayReading::MirrorState::unknown: return "unknown";
    }
    return "unknown";
}

DisplayReading DisplayReading::from(DisplayID id, const DisplayFacts& facts) {
    DisplayReading reading;
    reading.id = id;
    reading.isOnline = facts.isOnline;
    reading.isActive = facts.isActive;
    reading.boundsEmpty = facts.bounds.isEmpty();
    reading.hasValidMode = facts.mode.has_value();
    reading.mirrorState = mirrorStateFrom(facts.inMirrorSet);
    reading.mirrorsDisplay = facts.mirrors;
    reading.isMain = facts.isMain;
    return reading;
}

DisplayReading DisplayReading::read(DisplayConfiguration& displays, DisplayID id) {
    return from(id, displays.facts(id));
}

DisplayUsability DisplayReading::usability() const {
    if (!isOnline) return DisplayUsability::stale("online=false");
    if (!isActive) return DisplayUsability::stale("active=false");
    if (boundsEmpty) return DisplayUsability::stale("bounds empty");
    if (!hasValidMode) return DisplayUsability::stale("no valid display mode");
    if (mirrorState == MirrorState::mirrored) return DisplayUsability::stale("in a system mirror set");
    return DisplayUsability::ok();
}

std::string DisplayReading::logDescription() const {
    return "displayID=" + std::to_string(id) + " inMirrorSet=" + std::string(caseName(mirrorState)) +
           " mirrors=" + std::to_string(mirrorsDisplay) + " active=" + flag(isActive) + " online=" + flag(isOnline) +
           " main=" + flag(isMain);
}

bool hasUsablePhysicalDisplay(DisplayConfiguration& displays, const std::set<DisplayID>& excluding) {
    for (DisplayID id : displays.activeDisplays()) {
        if (excluding.count(id)) continue;
        if (DisplayReading::read(displays, id).usability().usable) return true;
    }
    return false;
}

}  // namespace velkora
