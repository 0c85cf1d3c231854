#include "displays/overview/OverviewDisplay.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {

std::optional<double> number(const nlohmann::json& descriptor, std::string_view key) {
    const auto* value = wire::member(descriptor, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// An integral number below 2^53 in magnitude.
std::optional<int64_t> integer(const nlohmann::json& descriptor, std::string_view key) {
    const auto* value = wire::member(descriptor, key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned() && value->get<uint64_t>() >= (uint64_t(1) << 53)) return std::nullopt;
        const int64_t whole = value->get<int64_t>();
        if (whole >= (int64_t(1) << 53) || whole <= -(int64_t(1) << 53)) return std::nullopt;
        return whole;
    }
    const double d = value->get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9007199254740992.0) return std::nullopt;
    return static_cast<int64_t>(d);
}

bool flag(const nlohmann::json& descriptor, std::string_view key) {
    const auto* value = wire::member(descriptor, key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    return false;
}

std::optional<DisplayID> displayID(std::optional<int64_t> value) {
    if (!value || *value < 0 || *value > 4294967295LL) return std::nullopt;
    return static_cast<DisplayID>(*value);
}

}  // namespace

std::optional<OverviewDisplay> OverviewDisplay::parse(const nlohmann::json& descriptor) {
    auto id = displayID(integer(descriptor, "id"));
    auto w = number(descriptor, "w");
    auto h = number(descriptor, "h");
    if (!id || !w || !h || !std::isfinite(*w) || !std::isfinite(*h) || *w <= 0 || *h <= 0) return std::nullopt;
    OverviewDisplay display;
    display.id = *id;
    auto x = number(descriptor, "x");
    auto y = number(descriptor, "y");
    display.hasArrangement = x && y && std::isfinite(*x) && std::isfinite(*y);
    display.frame = {display.hasArrangement ? *x : 0, display.hasArrangement ? *y : 0, *w, *h};
    if (auto scale = number(descriptor, "scale"); scale && std::isfinite(*scale) && *scale > 0) display.scale = scale;
    if (auto hz = integer(descriptor, "hz"); hz && *hz > 0) display.hz = hz;
    if (auto mirror = displayID(integer(descriptor, "mirrorOf")); mirror && *mirror != *id) display.mirrorOf = mirror;
    if (auto name = wire::readString(descriptor, "name")) display.name = wire::prefixCharacters(*name, kMaxNameCharacters);
    display.isOwn = flag(descriptor, "own");
    display.isDrox = flag(descriptor, "drox") || display.isOwn;
    display.isMain = flag(descriptor, "main");
    display.isVirtual = flag(descriptor, "virtual");
    return display;
}

DisplayID mirrorRoot(const OverviewDisplay& display, const std::map<DisplayID, DisplayID>& mirrorMap) {
    std::vector<DisplayID> path{display.id};
    DisplayID current = display.id;
    for (;;) {
        auto next = mirrorMap.find(current);
        if (next == mirrorMap.end()) return current;
        const DisplayID target = next->second;
        auto seen = std::find(path.begin(), path.end(), target);
        if (seen != path.end()) return *std::min_element(seen, path.end());
        path.push_back(target);
        current = target;
    }
}

void placeUnarranged(std::vector<OverviewDisplay>& displays, const std::map<DisplayID, DisplayID>& rootOf) {
    auto isRoot = [&](const OverviewDisplay& d) { return rootOf.at(d.id) == d.id; };
    double nextX = 0, top = 0;
    bool anyArranged = false;
    for (const auto& d : displays) {
        if (!isRoot(d) || !d.hasArrangement) continue;
        nextX = anyArranged ? std::max(nextX, d.frame.maxX()) : d.frame.maxX();
        top = anyArranged ? std::min(top, d.frame.minY()) : d.frame.minY();
        anyArranged = true;
    }
    for (auto& d : displays) {
        if (!isRoot(d) || d.hasArrangement) continue;
        d.frame.x = nextX;
        d.frame.y = top;
        nextX = d.frame.maxX();
    }
    std::map<DisplayID, DisplayPoint> origins;
    for (const auto& d : displays) origins[d.id] = d.frame.origin();
    for (auto& d : displays) {
        if (isRoot(d) || d.hasArrangement) continue;
        auto origin = origins.find(rootOf.at(d.id));
        if (origin == origins.end()) continue;
        d.frame.x = origin->second.x;
        d.frame.y = origin->second.y;
    }
}

OverviewDisplayLayout OverviewDisplayLayout::make(const std::vector<OverviewDisplay>& input) {
    OverviewDisplayLayout layout;
    std::set<DisplayID> known;
    for (const auto& display : input) {
        if (layout.displays.size() == kMaxDisplays) break;
        if (known.insert(display.id).second) layout.displays.push_back(display);
    }
    // Only mirrors of listed displays count; a mirror of an unlisted display is its own root.
    std::map<DisplayID, DisplayID> mirrorMap;
    for (const auto& display : layout.displays)
        if (display.mirrorOf && known.count(*display.mirrorOf)) mirrorMap[display.id] = *display.mirrorOf;
    for (const auto& display : layout.displays) layout.rootOf[display.id] = mirrorRoot(display, mirrorMap);

    placeUnarranged(layout.displays, layout.rootOf);

    for (const auto& display : layout.displays)
        if (layout.rootOf[display.id] == display.id) layout.roots.push_back(display);
    std::stable_sort(layout.roots.begin(), layout.roots.end(), [](const OverviewDisplay& a, const OverviewDisplay& b) {
        if (a.frame.y != b.frame.y) return a.frame.y < b.frame.y;
        if (a.frame.x != b.frame.x) return a.frame.x < b.frame.x;
        return a.id < b.id;
    });
    for (const auto& root : layout.roots) {
        OverviewMirrorGroup group{root.id, {}, root.frame};
        for (const auto& display : layout.displays)
            if (display.id != root.id && layout.rootOf[display.id] == root.id) group.memberIDs.push_back(display.id);
        if (!group.memberIDs.empty()) layout.groups.push_back(std::move(group));
    }
    for (const auto& root : layout.roots)
        if (root.isMain) {
            layout.mainID = root.id;
            break;
        }
    if (!layout.mainID && !layout.roots.empty()) layout.mainID = layout.roots.front().id;
    return layout;
}

}  // namespace velkora
