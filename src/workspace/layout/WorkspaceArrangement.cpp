/*
 * Works out where a layout's panes, floats and dividers go, and reshapes a layout that does not
 * suit the screen. Frames are fractions of the whole area, 0...1; `width` and `height` come in
 * where a real size matters. `arrangeWorkspace` walks the tree with `arrangeNode`, which divides
 * each split through `workspaceChildFrames`. Preset trees take their tiles from a list of ids in
 * slot order. `fitWorkspaceLayout` builds on both: it asks `workspaceMaxTileCount` how many panes
 * fit and tries out candidates by arranging them. That function's last answer per thread is the
 * one thing kept between calls.
 */
#include "workspace/layout/WorkspaceArrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora {

namespace {

constexpr double kHingeSlack = 0.000000001;
constexpr double kDividerThickness = 24;
constexpr double kFitWidth = 119.5;
constexpr double kFitHeight = 89.5;
constexpr double kThird = 1.0 / 3.0;

bool along(WorkspaceAxis axis) { return axis == WorkspaceAxis::horizontal; }

// The split axis that runs across a hinge of this orientation.
WorkspaceAxis crossing(WorkspaceAxis hingeOrientation) {
    return hingeOrientation == WorkspaceAxis::vertical ? WorkspaceAxis::horizontal : WorkspaceAxis::vertical;
}

// Goes depth first, so `slotFrames` ends up in the slot order by which `arrangeWorkspace` looks up
// the tiles. `path` is shared by the whole walk: each child's index is pushed before the descent
// and popped after it, so a divider is recorded with the path of the split it belongs to.
void arrangeNode(const WorkspaceNode& node, std::vector<int>& path, const std::optional<WorkspaceHinge>& hinge,
                 const WorkspaceRect& frame, double width, double height, WorkspaceArrangement& out) {
    if (!node.isSplit) {
        out.slotFrames.push_back(frame);
        return;
    }
    const auto children = workspaceChildFrames(node.axis, node.ratios, hinge, frame);
    for (size_t k = 0; k < node.children.size() && k < children.size(); ++k) {
        path.push_back(int(k));
        arrangeNode(node.children[k], path, hinge, children[k], width, height, out);
        path.pop_back();
        if (k + 1 >= node.children.size() || k + 1 >= children.size()) continue;
        WorkspaceDivider divider{path, int(k), node.axis, {}};
        if (along(node.axis)) {
            // The grab strip is a fixed size turned into a fraction: 24 on a width of 1200 is
            // 0.02. The max avoids a division by zero on an empty area.
            const double t = kDividerThickness / std::max(1.0, width);
            // The middle of the gap between the two children, which differs from either edge when
            // a hinge band separates them: edges at 0.48 and 0.52 put the strip around 0.5.
            divider.hitRect = {(children[k].maxX() + children[k + 1].x) / 2 - t / 2, frame.y, t, frame.height};
        } else {
            const double t = kDividerThickness / std::max(1.0, height);
            divider.hitRect = {frame.x, (children[k].maxY() + children[k + 1].y) / 2 - t / 2, frame.width, t};
        }
        out.dividers.push_back(std::move(divider));
    }
}

// Gives the tree a split across the hinge, so that no pane has to lie over the band. A root
// already split that way is kept, because `workspaceChildFrames` moves one of its boundaries onto
// the hinge. Otherwise the old root becomes child 0 beside a new empty slot. That slot comes last,
// so the existing slots keep their numbers, while the paths of the old dividers gain a leading 0.
WorkspaceNode splitAtHinge(const WorkspaceNode& root, const std::optional<WorkspaceHinge>& hinge) {
    if (!hinge) return root;
    const WorkspaceAxis axis = crossing(hinge->orientation);
    if (root.isSplit && root.axis == axis && root.children.size() > 1) return root;
    const double h = hinge->orientation == WorkspaceAxis::vertical ? hinge->rect.x : hinge->rect.y;
    return WorkspaceNode::split(axis, {root, WorkspaceNode::slot()}, {h, 1 - h});
}

WorkspaceTile probeTile(std::string id) {
    WorkspaceTile tile;
    tile.id = std::move(id);
    return tile;
}

// Every tree pane of the layout, arranged without a hinge, at least the fitting size.
bool panesFit(const WorkspaceLayout& layout, double width, double height) {
    const auto arrangement = arrangeWorkspace(layout, std::nullopt, width, height);
    for (const auto& [id, frame] : arrangement.frames) {
        if (std::find(arrangement.floatOrder.begin(), arrangement.floatOrder.end(), id) != arrangement.floatOrder.end())
            continue;
        if (frame.width * width < kFitWidth || frame.height * height < kFitHeight) return false;
    }
    return true;
}

// Sets the panes anew from the preset for this number of ids. The floats' tiles are put back after
// the preset is applied, but the `floats` list itself is left for the caller to fill in, followed
// by a normalize.
WorkspaceLayout rebuiltFromPreset(const WorkspaceLayout& arranged, const std::vector<std::string>& ids, bool landscape) {
    const WorkspacePreset preset = workspacePresetForTileCount(int(ids.size()), landscape);
    std::vector<WorkspaceTile> tiles;
    for (const auto& id : ids)
        if (auto found = arranged.tiles.find(id); found != arranged.tiles.end()) tiles.push_back(found->second);
    WorkspaceLayout out = workspaceLayoutApplyingPreset(preset, tiles);
    for (const auto& f : arranged.floats) {
        if (auto found = arranged.tiles.find(f.tile); found != arranged.tiles.end()) out.tiles[f.tile] = found->second;
        else out.tiles.erase(f.tile);
    }
    return out;
}

}  // namespace

std::optional<std::string> WorkspaceArrangement::tileAt(WorkspacePoint point) const {
    // Floats are searched from the end of `floatOrder`, so where two overlap the later one wins,
    // and any float wins over the pane beneath it. A tucked float has no frame and cannot be hit.
    for (auto it = floatOrder.rbegin(); it != floatOrder.rend(); ++it)
        if (auto frame = frames.find(*it); frame != frames.end() && frame->second.contains(point)) return *it;
    for (const auto& [id, frame] : frames) {
        if (std::find(floatOrder.begin(), floatOrder.end(), id) != floatOrder.end()) continue;
        if (frame.contains(point)) return id;
    }
    return std::nullopt;
}

// Cuts `frame` along `axis` into one rectangle per ratio. The boundaries are running sums of the
// ratios; if the hinge band crosses the frame, the nearest inner boundary moves onto it and its
// two neighbours stop at the band's edges.
std::vector<WorkspaceRect> workspaceChildFrames(WorkspaceAxis axis, const std::vector<double>& ratios,
                                                const std::optional<WorkspaceHinge>& hinge, const WorkspaceRect& frame) {
    const bool x = along(axis);
    const double start = x ? frame.x : frame.y;
    const double extent = x ? frame.width : frame.height;
    const size_t n = ratios.size();
    if (n == 0) return {};
    std::vector<double> bounds(n + 1, start);
    double sum = 0;
    for (size_t k = 1; k < n; ++k) {
        sum += ratios[k - 1];
        bounds[k] = start + extent * sum;
    }
    // The last boundary is the frame's own end. The last ratio is therefore not read, and rounding
    // in the sums leaves no gap at the edge.
    bounds[n] = start + extent;
    std::vector<double> leading(n, 0), trailing(n, 0);
    if (hinge && n >= 2 && crossing(hinge->orientation) == axis) {
        const WorkspaceRect& band = hinge->rect;
        const double acrossStart = x ? band.y : band.x, acrossEnd = x ? band.maxY() : band.maxX();
        const double frameAcrossStart = x ? frame.y : frame.x, frameAcrossEnd = x ? frame.maxY() : frame.maxX();
        const double bandStart = x ? band.x : band.y, bandEnd = x ? band.maxX() : band.maxY();
        // The band counts when it reaches across the full frame, within the slack, and lies
        // strictly inside it along the axis. A nested frame beside the hinge is divided by its
        // ratios alone.
        if (acrossStart <= frameAcrossStart + kHingeSlack && acrossEnd >= frameAcrossEnd - kHingeSlack &&
            start < bandStart && bandEnd < start + extent) {
            // Ratios 0.3, 0.3, 0.4 with a band at 0.48...0.52 give boundaries 0.3 and 0.6. The
            // second is nearer to 0.5 and moves there, so the children cover 0...0.3, 0.3...0.48
            // and 0.52...1.
            const double v = (bandStart + bandEnd) / 2;
            size_t chosen = 1;
            for (size_t k = 2; k < n; ++k)
                if (std::abs(bounds[k] - v) < std::abs(bounds[chosen] - v)) chosen = k;
            bounds[chosen] = v;
            trailing[chosen - 1] = v - bandStart;
            leading[chosen] = bandEnd - v;
            // Keeps the boundaries in order after the move. With ratios 0.4, 0, 0.6 both inner
            // boundaries are at 0.4 and the first is chosen; once it is at 0.5, the second has to
            // be raised to 0.5 too.
            for (size_t k = 1; k < chosen; ++k) bounds[k] = std::min(bounds[k], v);
            for (size_t k = chosen + 1; k < n; ++k) bounds[k] = std::max(bounds[k], v);
        }
    }
    std::vector<WorkspaceRect> out;
    for (size_t k = 0; k < n; ++k) {
        const double from = bounds[k] + leading[k];
        // A child squeezed between a moved boundary and the band could come out negative; it gets
        // length 0.
        const double length = std::max(0.0, bounds[k + 1] - trailing[k] - from);
        out.push_back(x ? WorkspaceRect{from, frame.y, length, frame.height}
                        : WorkspaceRect{frame.x, from, frame.width, length});
    }
    return out;
}

WorkspaceRect workspaceHingeLargerSide(const WorkspaceHinge& hinge) {
    const bool vertical = hinge.orientation == WorkspaceAxis::vertical;
    const double start = vertical ? hinge.rect.x : hinge.rect.y;
    const double end = vertical ? hinge.rect.maxX() : hinge.rect.maxY();
    // Sizes of the parts before and after the band. A band at 0.4...0.45 leaves 0.4 and 0.55, so
    // the second part is returned; equal parts give the first. A part without any length loses to
    // one that has some.
    const double a = start, b = 1 - end;
    auto part = [vertical](double from, double length) {
        return vertical ? WorkspaceRect{from, 0, length, 1} : WorkspaceRect{0, from, 1, length};
    };
    if (a <= 0) return b > 0 ? part(end, b) : part(0, a);
    if (b <= 0) return part(0, a);
    return a >= b ? part(0, a) : part(end, b);
}

WorkspaceArrangement arrangeWorkspace(const WorkspaceLayout& layout, const std::optional<WorkspaceHinge>& hinge,
                                      double width, double height) {
    WorkspaceArrangement out;
    if (layout.maximized) {
        const WorkspaceRect whole = hinge ? workspaceHingeLargerSide(*hinge) : WorkspaceRect{0, 0, 1, 1};
        const int count = layout.root.slotCount();
        // A maximized tile hides the rest: the other slots keep a default rectangle so that the
        // indices still match the tree, and no dividers or float order are produced. If the tile
        // is in no slot and is not floating, slot 0 takes the whole frame.
        out.slotFrames.assign(size_t(count), WorkspaceRect{});
        if (!isFloatingTile(*layout.maximized, layout.floats)) {
            int index = 0;
            for (int i = 0; i < count; ++i)
                if (auto held = layout.root.slotTile(i); held && *held == layout.maximized) {
                    index = i;
                    break;
                }
            if (count > 0) out.slotFrames[size_t(index)] = whole;
        }
        out.frames[*layout.maximized] = whole;
        return out;
    }
    // From here on the slots are those of `laidOut`, which may have one more than `layout.root`;
    // tiles must be looked up in the same tree that was arranged.
    const WorkspaceNode laidOut = splitAtHinge(layout.root, hinge);
    std::vector<int> path;
    arrangeNode(laidOut, path, hinge, {0, 0, 1, 1}, width, height, out);
    for (int i = 0; i < int(out.slotFrames.size()); ++i)
        if (auto held = laidOut.slotTile(i); held && *held) out.frames[**held] = out.slotFrames[size_t(i)];
    // Floats come after the panes, in list order, which becomes the order `tileAt` searches
    // backwards. A tucked one gets no frame.
    for (const auto& f : layout.floats) {
        if (f.tuck) continue;
        out.frames[f.tile] = f.frame;
        out.floatOrder.push_back(f.tile);
    }
    return out;
}

// Counts the slots of a tree built without ids, so the number cannot drift from what
// `workspacePresetTree` builds.
int workspacePresetPaneCount(WorkspacePreset preset) {
    std::vector<std::string> none;
    return workspacePresetTree(none, preset).slotCount();
}

// Takes ids from the front of the caller's list, one per slot, and leaves the rest in it;
// `workspaceLayoutReshaping` relies on that remainder. When the ids run out, the remaining slots
// are empty.
WorkspaceNode workspacePresetTree(std::vector<std::string>& ids, WorkspacePreset preset) {
    auto slot = [&ids] {
        if (ids.empty()) return WorkspaceNode::slot();
        std::string id = ids.front();
        ids.erase(ids.begin());
        return WorkspaceNode::slot(std::move(id));
    };
    // Slots are taken in depth-first order, so each row is built before the next.
    auto row = [&](WorkspaceAxis axis, int count) {
        std::vector<WorkspaceNode> children;
        for (int i = 0; i < count; ++i) children.push_back(slot());
        std::vector<double> ratios(size_t(count), count == 3 ? kThird : 1.0 / count);
        return WorkspaceNode::split(axis, std::move(children), std::move(ratios));
    };
    auto grid = [&](int rows, int across) {
        std::vector<WorkspaceNode> children;
        for (int i = 0; i < rows; ++i) children.push_back(row(WorkspaceAxis::horizontal, across));
        std::vector<double> ratios(size_t(rows), rows == 3 ? kThird : 1.0 / rows);
        return WorkspaceNode::split(WorkspaceAxis::vertical, std::move(children), std::move(ratios));
    };
    auto primaryPlus = [&](int small) {
        // Built before the column so that the first id goes to the large pane.
        WorkspaceNode primary = slot();
        WorkspaceNode column = row(WorkspaceAxis::vertical, small);
        return WorkspaceNode::split(WorkspaceAxis::horizontal, {std::move(primary), std::move(column)}, {0.62, 0.38});
    };
    switch (preset) {
        case WorkspacePreset::single: return slot();
        case WorkspacePreset::sideBySide: return row(WorkspaceAxis::horizontal, 2);
        case WorkspacePreset::stacked: return row(WorkspaceAxis::vertical, 2);
        case WorkspacePreset::primaryPlusTwo: return primaryPlus(2);
        case WorkspacePreset::threeColumns: return row(WorkspaceAxis::horizontal, 3);
        case WorkspacePreset::threeRows: return row(WorkspaceAxis::vertical, 3);
        case WorkspacePreset::grid2x2: return grid(2, 2);
        // The preset's name puts the columns first, while `grid` takes the rows first: 3x2 is two
        // rows of three.
        case WorkspacePreset::grid3x2: return grid(2, 3);
        case WorkspacePreset::grid2x3: return grid(3, 2);
        case WorkspacePreset::grid3x3: return grid(3, 3);
        case WorkspacePreset::primaryPlusFour: return primaryPlus(4);
    }
    return slot();
}

WorkspacePreset workspacePresetForTileCount(int count, bool landscape) {
    if (count <= 1) return WorkspacePreset::single;
    switch (count) {
        case 2: return landscape ? WorkspacePreset::sideBySide : WorkspacePreset::stacked;
        case 3: return landscape ? WorkspacePreset::primaryPlusTwo : WorkspacePreset::threeRows;
        case 4: return WorkspacePreset::grid2x2;
        case 5: return WorkspacePreset::primaryPlusFour;
        case 6: return landscape ? WorkspacePreset::grid3x2 : WorkspacePreset::grid2x3;
        // Seven and eight tiles also get the nine-slot grid. More than nine still get nine slots,
        // and `workspaceLayoutApplyingPreset` drops the tiles beyond them.
        default: return WorkspacePreset::grid3x3;
    }
}

WorkspaceLayout workspaceLayoutApplyingPreset(WorkspacePreset preset, const std::vector<WorkspaceTile>& tiles) {
    const size_t panes = size_t(workspacePresetPaneCount(preset));
    WorkspaceLayout out;
    std::vector<std::string> ids;
    for (size_t i = 0; i < tiles.size() && i < panes; ++i) {
        out.tiles[tiles[i].id] = tiles[i];
        ids.push_back(tiles[i].id);
    }
    out.root = workspacePresetTree(ids, preset);
    out.normalize();
    return out;
}

WorkspaceReshaping workspaceLayoutReshaping(const WorkspaceLayout& layout, WorkspacePreset preset) {
    std::vector<std::string> ids = layout.root.tileIDs();
    // Starts from a copy, so the floats and their tiles pass through; the root is replaced, the
    // maximized tile is released, and the tiles that found no slot are reported in `removed`.
    WorkspaceReshaping out{layout, {}};
    out.layout.root = workspacePresetTree(ids, preset);
    // What the preset's slots did not take leaves the layout, in tree order.
    for (const auto& id : ids) {
        if (!layout.tiles.count(id)) continue;
        out.layout.tiles.erase(id);
        out.removed.push_back(id);
    }
    out.layout.maximized.reset();
    out.layout.normalize();
    return out;
}

namespace {

int workspaceMaxTileCountFor(const std::optional<WorkspaceHinge>& hinge, double width, double height) {
    const bool landscape = width >= height;
    // Tries real preset layouts from nine tiles downwards and takes the first whose slots are all
    // large enough, including an empty slot added for a hinge. On 360 by 270 without a hinge, the
    // cells of the nine-tile grid are 120 by 90, above 119.5 by 89.5, so the answer is 9. The
    // result is 1 even where a single pane is too small.
    for (int n = 9; n >= 1; --n) {
        WorkspaceLayout probe;
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back("c" + std::to_string(i));
            probe.tiles[ids.back()] = probeTile(ids.back());
        }
        probe.root = workspacePresetTree(ids, workspacePresetForTileCount(n, landscape));
        probe.normalize();
        const auto arrangement = arrangeWorkspace(probe, hinge, width, height);
        const bool fits = std::all_of(arrangement.slotFrames.begin(), arrangement.slotFrames.end(), [&](const WorkspaceRect& slot) {
            return slot.width * width >= kFitWidth && slot.height * height >= kFitHeight;
        });
        if (fits) return n;
    }
    return 1;
}

}  // namespace

int workspaceMaxTileCount(const std::optional<WorkspaceHinge>& hinge, double width, double height) {
    // Asked at every layout edit (a divider drag asks it at every move) for a screen that rarely changes:
    // the last answer of this thread is kept with exactly what it was asked for.
    struct Asked {
        std::optional<WorkspaceHinge> hinge;
        double width, height;
        int count;
    };
    // Holds one answer, so alternating between two screens works it out each time. It is valid
    // because the count depends on nothing but the three arguments; a further input would have to
    // be stored and compared here as well.
    thread_local std::optional<Asked> last;
    // NaN sizes never compare equal, so they are worked out every time, as before.
    if (last && last->hinge == hinge && last->width == width && last->height == height) return last->count;
    const int count = workspaceMaxTileCountFor(hinge, width, height);
    last = Asked{hinge, width, height, count};
    return count;
}

WorkspaceFitting fitWorkspaceLayout(const WorkspaceLayout& arranged, const std::optional<WorkspaceHinge>& hinge,
                                    const std::optional<std::string>& keep, bool floatsMayStayFree, double width,
                                    double height) {
    // Must agree with the test in `workspaceMaxTileCountFor`, a square counting as landscape in
    // both, or the capacity would be measured on a different preset from the one built here.
    const bool landscape = height <= width;
    const std::vector<std::string> ids = arranged.root.tileIDs();
    const size_t capacity = size_t(workspaceMaxTileCount(hinge, width, height));
    // Starts from the floats as they were passed in, whatever the candidate layout holds by then,
    // so a rebuild in between does not lose them.
    auto refitFloats = [&](WorkspaceLayout& layout) {
        if (arranged.floats.empty()) return;
        layout.floats = WorkspaceFloat::fittingAll(arranged.floats, floatsMayStayFree, width, height);
    };
    if (capacity < ids.size()) {
        // The first panes in tree order stay. If `keep` would be cut, it takes the last kept
        // place: with a, b, c, d, e, room for three and keep = e, the result is a, b, e, and c and
        // d are left out. The capacity is at least 1, so `kept` has a last element.
        std::vector<std::string> kept(ids.begin(), ids.begin() + long(capacity));
        if (keep && std::find(ids.begin(), ids.end(), *keep) != ids.end() &&
            std::find(kept.begin(), kept.end(), *keep) == kept.end())
            kept.back() = *keep;
        WorkspaceFitting out;
        for (const auto& id : ids)
            if (std::find(kept.begin(), kept.end(), id) == kept.end()) out.leftOut.push_back(id);
        out.layout = rebuiltFromPreset(arranged, kept, landscape);
        if (!arranged.floats.empty()) {
            refitFloats(out.layout);
            out.layout.normalize();
        }
        // A maximized tile stays so if it is still present, either among the kept panes or as a
        // float, whose tile is not subject to the capacity.
        if (arranged.maximized && (std::find(kept.begin(), kept.end(), *arranged.maximized) != kept.end() ||
                                   isFloatingTile(*arranged.maximized, arranged.floats)))
            out.layout.maximized = arranged.maximized;
        else out.layout.maximized.reset();
        return out;
    }
    WorkspaceFitting out{arranged, {}};
    // Enough room by count does not mean that the present ratios leave each pane large enough. The
    // gentlest change is tried first: the same tree with its ratios adjusted, then a preset with
    // the same tiles. If neither passes, the adjusted tree is used, which keeps the arrangement.
    // With a hinge this step is left out, as `panesFit` measures without one.
    if (!hinge && width > 0 && height > 0 && !panesFit(arranged, width, height)) {
        WorkspaceLayout widened = arranged;
        if (!arranged.maximized) widened.root = arranged.root.enforcingMinimums({0, 0, 1, 1}, width, height);
        if (panesFit(widened, width, height)) {
            out.layout = widened;
        } else {
            WorkspaceLayout reshaped = rebuiltFromPreset(arranged, ids, landscape);
            reshaped.floats = arranged.floats;
            reshaped.maximized = arranged.maximized;
            reshaped.normalize();
            out.layout = panesFit(reshaped, width, height) ? reshaped : widened;
        }
    }
    refitFloats(out.layout);
    return out;
}

std::map<std::string, WorkspaceRect> workspacePictureFrames(const std::map<std::string, WorkspaceRect>& frames,
                                                            const WorkspaceLayout& layout, double width, double height) {
    std::map<std::string, WorkspaceRect> pictures = frames;
    if (!(width > 0) || !(height > 0)) return pictures;
    // Turns the strip and edge sizes into fractions of the area, the units of the frames.
    const double strip = kPaneStripHeight / height, edgeX = kPaneEdgeWidth / width, edgeY = kPaneEdgeWidth / height;
    for (const auto& id : layout.root.tileIDs()) {
        // After the insets a picture keeps more than half of its pane's height and width; a
        // smaller pane stays whole. Floats are not in the tree and keep their full frame, and tree
        // tiles hidden by a maximized one have no frame to change.
        auto frame = pictures.find(id);
        // Room for the chrome and at least as much again of the window.
        if (frame == pictures.end() || !(frame->second.height > 2 * (strip + edgeY)) || !(frame->second.width > 4 * edgeX)) continue;
        frame->second = WorkspaceRect{frame->second.x + edgeX, frame->second.y + strip, frame->second.width - 2 * edgeX,
                                      frame->second.height - strip - edgeY};
    }
    return pictures;
}

}  // namespace velkora
