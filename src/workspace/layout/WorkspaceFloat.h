#pragma once
// Floating windows of a workspace: tiles outside the split tree, each in a rectangle of its own in unit
// canvas coordinates, optionally tucked against an edge. The frame rules keep a float inside the canvas,
// at least 160 x 100 points on a large screen (shorter side at least 600, longer at least 800) and
// 120 x 80 points otherwise, and 30 points clear of the top edge (never more than half the height).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceCircleGesture.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceNode.h"

namespace velkora {

struct WorkspaceFloatTuck {
    WorkspaceEdge edge = WorkspaceEdge::right;
    double offset = 0.5;  // position along the edge, 0...1
    bool operator==(const WorkspaceFloatTuck&) const = default;
};

struct WorkspaceFloat {
    std::string tile;
    WorkspaceRect frame;
    std::optional<WorkspaceFloatTuck> tuck;
    bool operator==(const WorkspaceFloat&) const = default;

    // Sizes within 0.02...1 (0.4 when not finite), the origin keeping the float on the canvas (0 when not
    // finite), a tuck offset within 0...1 (0.5 when not finite).
    WorkspaceFloat clamped() const;

    // The frame held to the minimum size and the top margin of a W x H point screen; for a screen
    // without area, the clamped frame.
    static WorkspaceRect fittedToScreen(double x, double y, double width, double height, double W, double H);
    // Every frame fitted to the screen; unless floats may stay free, each untucked float is tucked on the
    // right edge, stepping down from 0.3 by 0.12 per right-tucked float up to 0.85.
    static std::vector<WorkspaceFloat> fittingAll(const std::vector<WorkspaceFloat>& floats, bool mayStayFree, double W,
                                                  double H);
    // The frame of a new float of the aspect (width over height, 1.5 when none), around a unit centre
    // point or else at a cascade position that steps 24 points per index and wraps per axis.
    static WorkspaceRect defaultFrame(std::optional<double> aspect, int64_t index, std::optional<WorkspacePoint> centre,
                                      double W, double H);
    // The first of 18 cascade frames whose origin is not within 12 points of an existing frame's on both
    // axes; when all collide, the one at the index of the number of existing frames.
    static WorkspaceRect defaultFrameAvoiding(std::optional<double> aspect, const std::vector<WorkspaceRect>& frames,
                                              double W, double H);
    // The frame carried from a W0 x H0 to a W1 x H1 point screen: same size in points, shrunk only to fit
    // the new width and the new height less 30 points, the centre kept.
    static WorkspaceRect refittedToScreen(const WorkspaceRect& frame, double W0, double H0, double W1, double H1);
};

// A float being dragged: its tile, frame and place in the float list when the drag began, whether the drag
// now aims at docking it into the tree, and the drag's circle gesture.
struct WorkspaceFloatMove {
    std::string id;
    WorkspaceRect frame;
    int64_t index = 0;
    bool docking = false;
    WorkspaceCircleGesture circling;
    bool operator==(const WorkspaceFloatMove&) const = default;
};

bool isFloatingTile(const std::string& tile, const std::vector<WorkspaceFloat>& floats);
std::optional<WorkspaceFloat> floatForTile(const std::string& tile, const std::vector<WorkspaceFloat>& floats);
std::vector<std::string> floatTileIDs(const std::vector<WorkspaceFloat>& floats);
std::vector<std::string> untuckedFloatTileIDs(const std::vector<WorkspaceFloat>& floats);

}  // namespace velkora
