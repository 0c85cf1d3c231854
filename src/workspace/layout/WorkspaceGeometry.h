#pragma once
// Rectangles, points and sizes of a workspace. A layout's are in unit canvas coordinates (the canvas is 1
// by 1, y grows downwards); a user of other units says so. Equal when every field is equal, compared
// exactly. The JSON forms are objects of the named numbers; a reader gives none when a key is missing or
// holds anything but a finite number, and ignores other keys.
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

struct WorkspacePoint {
    double x = 0, y = 0;
    bool operator==(const WorkspacePoint&) const = default;

    static std::optional<WorkspacePoint> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

struct WorkspaceSize {
    double width = 0, height = 0;
    bool operator==(const WorkspaceSize&) const = default;

    static std::optional<WorkspaceSize> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

struct WorkspaceRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WorkspaceRect&) const = default;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    WorkspacePoint origin() const { return {x, y}; }
    WorkspaceSize size() const { return {width, height}; }
    // Minimum edges inclusive, maximum edges exclusive.
    bool contains(WorkspacePoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }

    // None unless the two overlap with a positive area: rectangles that only touch have none.
    static std::optional<WorkspaceRect> intersection(const WorkspaceRect& a, const WorkspaceRect& b);

    static std::optional<WorkspaceRect> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

// A finite JSON number, as every geometry reader takes it; none for anything else.
std::optional<double> finiteNumber(const nlohmann::json& value);

}  // namespace velkora
