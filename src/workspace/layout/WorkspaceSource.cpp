/*
 * Classifies, compares and serialises what a tile shows. The class comes from the window ID alone,
 * and a display UUID takes precedence over the window ID both when two sources are compared and
 * when a tab key is built.
 */
#include "workspace/layout/WorkspaceSource.h"

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {

// A JSON number with an integral value that fits 32 unsigned bits.
std::optional<uint32_t> windowNumber(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    auto n = wire::integerValue(*value);
    // The range is tested before the cast, which would otherwise wrap a negative or larger number
    // into another valid ID.
    if (!n || *n < 0 || *n > 0xFFFFFFFF) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

}  // namespace

WorkspaceSource::Kind WorkspaceSource::kindOf(uint32_t windowID) {
    // The two special IDs have the top bit set as well, so they must be tested before the display
    // test. 0x80000005 is then a display and 5 a window.
    if (windowID == kTrackpadID) return Kind::trackpad;
    if (windowID == kOverviewID) return Kind::overview;
    return (windowID & kOverviewID) ? Kind::display : Kind::window;
}

bool WorkspaceSource::isSameContent(const WorkspaceSource& a, const WorkspaceSource& b) {
    if (a.host != b.host || kindOf(a.windowID) != kindOf(b.windowID)) return false;
    // With a UUID on both sides the window IDs are not compared, so a display still matches under
    // a different ID.
    if (a.displayUUID && b.displayUUID) return *a.displayUUID == *b.displayUUID;
    return a.windowID == b.windowID;
}

std::string WorkspaceSource::tabKey() const {
    return host + "#" + (displayUUID ? *displayUUID : std::to_string(windowID));
}

std::optional<WorkspaceSource> WorkspaceSource::read(const nlohmann::json& value) {
    auto host = wire::readString(value, "host");
    auto windowID = windowNumber(wire::member(value, "windowID"));
    auto follow = wire::readEnum<Follow>(value, "follow");
    if (!host || !windowID || !follow) return std::nullopt;
    WorkspaceSource source{*host, *windowID, std::nullopt, *follow, std::nullopt};
    // An optional key of another type is as good as absent.
    source.bundleID = wire::readString(value, "bundleID");
    source.displayUUID = wire::readString(value, "displayUUID");
    return source;
}

nlohmann::ordered_json WorkspaceSource::json() const {
    // The ordered JSON type keeps keys in the order they are inserted here.
    nlohmann::ordered_json out{{"host", host}, {"windowID", windowID}};
    if (bundleID) out["bundleID"] = *bundleID;
    out["follow"] = std::string(rawValue(follow));
    if (displayUUID) out["displayUUID"] = *displayUUID;
    return out;
}

}  // namespace velkora
