#pragma once
// Geometry that travels between the roles: the Mac's display layout for a receiver used as a trackpad
// ("trackpadLayoutState"), the overview's request for a sharper still of one display ("detail"), and
// the "trackpadStagePeek" window UUID.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

struct TrackpadPoint {
    double x = 0;
    double y = 0;
    bool operator==(const TrackpadPoint&) const = default;
};

struct TrackpadRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(TrackpadPoint p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const TrackpadRect&) const = default;
};

struct TrackpadDisplayGeometry {
    uint32_t id = 0;
    TrackpadRect bounds;  // global display coordinates, in points
    std::optional<std::string> name;
    bool operator==(const TrackpadDisplayGeometry&) const = default;
};

namespace TrackpadLayoutWire {

inline constexpr size_t kMaxDisplays = 16;
inline constexpr size_t kMaxNameCharacters = 128;

struct Sample {
    std::vector<TrackpadDisplayGeometry> displays;
    std::optional<TrackpadPoint> cursor;
    bool inWindow = false;
    bool operator==(const Sample&) const = default;
};

nlohmann::ordered_json encode(const std::vector<TrackpadDisplayGeometry>& displays,
                              std::optional<TrackpadPoint> cursor, bool workspaceTrackpad);
// Does not look at "type". One bad display fails the whole message; a bad cursor only drops the cursor.
std::optional<Sample> parse(const nlohmann::json& message);

}  // namespace TrackpadLayoutWire

// "x" and "y" numbers of magnitude at most 1,000,000.
std::optional<TrackpadPoint> parseTrackpadPoint(const nlohmann::json& object);

struct OverviewDisplayDetailRequest {
    struct Region {
        std::vector<int64_t> edges;  // minX, minY, maxX, maxY in 64ths of the display

        // Exactly four edges in 0...64 with minX < maxX and minY < maxY.
        static std::optional<Region> validated(const std::vector<int64_t>& edges);
        // The region in the display's unit square; only for a validated region.
        TrackpadRect rect() const;
        bool operator==(const Region&) const = default;
    };

    uint32_t id = 0;       // display ID, not 0
    int64_t maxSide = 0;   // 960, 1280 or 1600
    std::optional<Region> region;

    nlohmann::ordered_json encode() const;
    bool operator==(const OverviewDisplayDetailRequest&) const = default;
};

// `value` may be null (no value).
std::optional<OverviewDisplayDetailRequest> parseOverviewDisplayDetailRequest(const nlohmann::json* value);

// The value under "trackpadStagePeek" when it is a string in UUID form (8-4-4-4-12 hexadecimal digits,
// either case), written in upper case.
std::optional<std::string> parseTrackpadStagePeekID(const nlohmann::json& message);

}  // namespace velkora
