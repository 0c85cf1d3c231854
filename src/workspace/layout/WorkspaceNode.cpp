/*
 * Works on the split tree by recursion: a slot is the base case, and a split builds a new node
 * from its children's results, leaving the node it was called on untouched. Edits by slot index
 * share one countdown over the slots, while replacing, emptying and swapping by tile ID go through
 * mapSlots. Splitting a slot can nest a split in one of the same axis, and removing a tile leaves
 * the other ratios unscaled; compacted settles both. Minimum sizes are worked out bottom up and
 * then applied top down, each split handing its corrected rectangles to its children.
 */
#include "workspace/layout/WorkspaceNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velkora {
namespace {

constexpr double kEpsilon = 0.000000001;

// Walks the slots in index order with a counter that reaches 0 at the wanted slot; replace gives the
// node that takes that slot's place.
WorkspaceNode replacingSlotAt(const WorkspaceNode& node, int& counter,
                              const std::function<WorkspaceNode(const WorkspaceNode&)>& replace) {
    if (!node.isSplit) {
        if (counter == 0) {
            // Going to -1 marks the work as done. The counter is shared by reference, so the loops
            // at every level above see it and stop, and no later slot can match 0.
            --counter;
            return replace(node);
        }
        --counter;
        return node;
    }
    WorkspaceNode result = node;
    for (auto& child : result.children) {
        if (counter < 0) break;
        child = replacingSlotAt(child, counter, replace);
    }
    return result;
}

std::optional<std::optional<std::string>> slotAt(const WorkspaceNode& node, int& counter) {
    if (!node.isSplit) {
        // An empty slot found here gives an outer optional that holds an empty inner one, which
        // differs from the nullopt of an index past the last slot.
        if (counter == 0) return node.tile;
        --counter;
        return std::nullopt;
    }
    for (const auto& child : node.children)
        if (auto found = slotAt(child, counter)) return found;
    return std::nullopt;
}

bool holds(const WorkspaceNode& node, const std::string& id) { return !node.isSplit && node.tile == id; }

}  // namespace

WorkspaceNode WorkspaceNode::slot(std::optional<std::string> id) {
    WorkspaceNode node;
    node.tile = std::move(id);
    return node;
}

WorkspaceNode WorkspaceNode::split(WorkspaceAxis axis, std::vector<WorkspaceNode> children, std::vector<double> ratios) {
    WorkspaceNode node;
    node.isSplit = true;
    node.axis = axis;
    node.children = std::move(children);
    node.ratios = std::move(ratios);
    return node;
}

// A slot compares its tile alone, so whatever its unused axis, children or ratios hold does not
// count.
bool WorkspaceNode::operator==(const WorkspaceNode& other) const {
    if (isSplit != other.isSplit) return false;
    if (!isSplit) return tile == other.tile;
    return axis == other.axis && children == other.children && ratios == other.ratios;
}

// Empty slots are skipped, so a position in this list is not a slot index once the tree has an
// empty slot before it.
std::vector<std::string> WorkspaceNode::tileIDs() const {
    std::vector<std::string> ids;
    std::function<void(const WorkspaceNode&)> walk = [&](const WorkspaceNode& node) {
        if (!node.isSplit) {
            if (node.tile) ids.push_back(*node.tile);
            return;
        }
        for (const auto& child : node.children) walk(child);
    };
    walk(*this);
    return ids;
}

int WorkspaceNode::slotCount() const {
    if (!isSplit) return 1;
    int count = 0;
    for (const auto& child : children) count += child.slotCount();
    return count;
}

std::optional<std::optional<std::string>> WorkspaceNode::slotTile(int index) const {
    if (index < 0) return std::nullopt;
    int counter = index;
    return slotAt(*this, counter);
}

// An index at or past slotCount never brings the counter to 0 at a slot, so the copy comes back
// equal to this tree.
WorkspaceNode WorkspaceNode::settingSlot(int index, std::optional<std::string> id) const {
    if (index < 0) return *this;
    int counter = index;
    return replacingSlotAt(*this, counter, [&](const WorkspaceNode&) { return slot(id); });
}

// The old slot stays as one half of the new pair: left or top puts the new tile first, right or
// bottom second. A slot with share 0.5 keeps that share for the pair, so each half gets 0.25 of
// the parent.
WorkspaceNode WorkspaceNode::splittingSlot(int index, WorkspaceEdge edge, std::optional<std::string> id) const {
    if (index < 0) return *this;
    int counter = index;
    return replacingSlotAt(*this, counter, [&](const WorkspaceNode& old) {
        const bool across = edge == WorkspaceEdge::top || edge == WorkspaceEdge::bottom;
        const bool newFirst = edge == WorkspaceEdge::left || edge == WorkspaceEdge::top;
        WorkspaceNode added = slot(id);
        std::vector<WorkspaceNode> pair = newFirst ? std::vector{added, old} : std::vector{old, added};
        return split(across ? WorkspaceAxis::vertical : WorkspaceAxis::horizontal, std::move(pair), {0.5, 0.5});
    });
}

// The transform also runs on empty slots, so it can fill one as well as empty one. The shape, axes
// and ratios stay as they are.
WorkspaceNode WorkspaceNode::mapSlots(
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& transform) const {
    if (!isSplit) return slot(transform(tile));
    WorkspaceNode result = *this;
    for (auto& child : result.children) child = child.mapSlots(transform);
    return result;
}

WorkspaceNode WorkspaceNode::replacingTile(const std::string& old, std::optional<std::string> replacement) const {
    return mapSlots([&](const std::optional<std::string>& id) { return id == old ? replacement : id; });
}

WorkspaceNode WorkspaceNode::emptyingTile(const std::string& id) const {
    return replacingTile(id, std::nullopt);
}

// Both tests look at the slot's old ID, so a swap needs no temporary. When only one of the two is
// in the tree, its slot simply takes the other ID.
WorkspaceNode WorkspaceNode::swappingTiles(const std::string& a, const std::string& b) const {
    return mapSlots([&](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (id == a) return b;
        if (id == b) return a;
        return id;
    });
}

// A tile directly under a split goes together with its ratio, and a split that loses its last
// child turns into an empty slot in its parent. The remaining ratios keep their old values: taking
// the first tile out of 0.5, 0.25, 0.25 leaves 0.25, 0.25.
WorkspaceNode WorkspaceNode::removingTile(const std::string& id) const {
    if (!isSplit) return holds(*this, id) ? slot() : *this;
    std::vector<WorkspaceNode> kept;
    std::vector<double> keptRatios;
    const size_t pairs = std::min(children.size(), ratios.size());
    for (size_t i = 0; i < pairs; ++i) {
        if (holds(children[i], id)) continue;
        kept.push_back(children[i].removingTile(id));
        keptRatios.push_back(ratios[i]);
    }
    if (kept.empty()) return slot();
    return split(axis, std::move(kept), std::move(keptRatios));
}

std::optional<WorkspaceNode> WorkspaceNode::pruned() const {
    if (!isSplit) return tile ? std::optional{*this} : std::nullopt;
    const bool ratiosFit = ratios.size() == children.size();
    std::vector<WorkspaceNode> kept;
    std::vector<double> keptRatios;
    for (size_t i = 0; i < children.size(); ++i) {
        if (auto child = children[i].pruned()) {
            kept.push_back(std::move(*child));
            // When the ratios do not pair up with the children, every survivor weighs the same.
            keptRatios.push_back(ratiosFit ? ratios[i] : 1.0);
        }
    }
    if (kept.empty()) return std::nullopt;
    // A lone survivor replaces the split and so inherits the share the parent gave to that split.
    if (kept.size() == 1) return std::move(kept.front());
    double sum = 0;
    for (double r : keptRatios) sum += r;
    // Dropping the first of 0.5, 0.3, 0.2 leaves a sum of 0.5 and shares of 0.6 and 0.4. Without a
    // positive sum the list is cleared, which compacted reads as equal shares.
    if (sum > 0)
        for (double& r : keptRatios) r /= sum;
    else
        keptRatios.clear();
    return split(axis, std::move(kept), std::move(keptRatios));
}

WorkspaceNode WorkspaceNode::compacted() const {
    if (!isSplit) return *this;
    const size_t n = children.size();
    const bool ratiosFit = ratios.size() == n;
    std::vector<WorkspaceNode> collected;
    std::vector<double> weights;
    collected.reserve(n);
    weights.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The child is compacted before its axis is tested, because a split with one child
        // collapses into that child, which may itself have this axis. It also means one level of
        // merging is enough here.
        WorkspaceNode child = children[i].compacted();
        const double ratio = ratiosFit ? ratios[i] : 1.0;
        // A zero, negative or non-finite ratio counts as an equal share, so it cannot spoil the
        // total.
        const double weight = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0 / static_cast<double>(n);
        if (child.isSplit && child.axis == axis) {
            double sum = 0;
            for (double r : child.ratios) sum += r;
            const double divisor = sum > 1e-12 ? sum : 1e-12;
            const size_t pairs = std::min(child.children.size(), child.ratios.size());
            for (size_t k = 0; k < pairs; ++k) {
                collected.push_back(std::move(child.children[k]));
                // The grandchildren divide the child's weight among them: a child of weight 0.5
                // split 0.5 and 0.5 adds two entries of 0.25. The floor on the divisor keeps a
                // zero sum from dividing by zero.
                weights.push_back(child.ratios[k] * weight / divisor);
            }
        } else {
            collected.push_back(std::move(child));
            weights.push_back(weight);
        }
    }
    if (collected.empty()) return slot();
    if (collected.size() == 1) return std::move(collected.front());
    double total = 0;
    for (double w : weights) total += w;
    // Shares that already add up to one stay as they are: dividing again by a sum a rounding away from one
    // would move their last bits at every pass, and a compacted tree compacts to itself.
    if (std::abs(total - 1) > 1e-12)
        for (double& w : weights) w /= total;
    return split(axis, std::move(collected), std::move(weights));
}

bool WorkspaceNode::matches(const WorkspaceNode& other, double tolerance) const {
    if (isSplit != other.isSplit) return false;
    if (!isSplit) return tile == other.tile;
    if (axis != other.axis || children.size() != other.children.size() || ratios.size() != other.ratios.size())
        return false;
    // The negated test makes a NaN ratio count as a mismatch.
    for (size_t i = 0; i < ratios.size(); ++i)
        if (!(std::abs(ratios[i] - other.ratios[i]) <= tolerance)) return false;
    for (size_t i = 0; i < children.size(); ++i)
        if (!children[i].matches(other.children[i], tolerance)) return false;
    return true;
}

// Extents add up along the split's own axis and take the largest across it: two slots side by side
// need 240 in width but 90 in height. Empty slots count like filled ones.
double WorkspaceNode::minimumExtent(WorkspaceAxis along) const {
    if (!isSplit) return along == WorkspaceAxis::horizontal ? kWorkspacePaneMinimumWidth : kWorkspacePaneMinimumHeight;
    double extent = 0;
    for (const auto& child : children) {
        const double m = child.minimumExtent(along);
        extent = axis == along ? extent + m : std::max(extent, m);
    }
    return extent;
}

WorkspaceNode WorkspaceNode::enforcingMinimums(const WorkspaceRect& frame, double canvasWidth, double canvasHeight) const {
    if (!isSplit || ratios.size() != children.size()) return *this;
    const bool sideBySide = axis == WorkspaceAxis::horizontal;
    // The frame is in fractions of the canvas, so this is the split's length in points, the unit
    // of the minimums.
    const double extent = sideBySide ? frame.width * canvasWidth : frame.height * canvasHeight;
    const size_t n = children.size();
    std::vector<double> minima(n);
    double minimaSum = 0;
    for (size_t i = 0; i < n; ++i) {
        minima[i] = children[i].minimumExtent(axis) / std::max(extent, kEpsilon);
        minimaSum += minima[i];
    }
    std::vector<double> shares = ratios;
    // When the minimums cannot all fit, the shares stay as they are; the children are still
    // visited.
    if (extent > 0 && minimaSum <= 1.000000001) {
        bool shortfall = false;
        // The small margin keeps a rounding difference from counting as a shortfall.
        for (size_t i = 0; i < n && !shortfall; ++i) shortfall = minima[i] - kEpsilon > shares[i];
        if (shortfall) {
            double missing = 0, spare = 0;
            for (size_t i = 0; i < n; ++i) {
                missing += std::max(0.0, minima[i] - shares[i]);
                spare += std::max(0.0, shares[i] - minima[i]);
            }
            // Each child above its minimum gives in proportion to its excess. On a width of 400
            // with shares 0.2 and 0.8, both minimums are 0.3, missing is 0.1 and spare 0.5, so the
            // result is 0.3 and 0.7.
            if (spare > 0)
                for (size_t i = 0; i < n; ++i)
                    shares[i] = shares[i] < minima[i] ? minima[i]
                                                      : shares[i] - std::max(0.0, shares[i] - minima[i]) * missing / spare;
        }
    }
    WorkspaceNode result = split(axis, {}, shares);
    result.children.reserve(n);
    const double start = sideBySide ? frame.x : frame.y;
    const double length = sideBySide ? frame.width : frame.height;
    double offset = start;
    for (size_t i = 0; i < n; ++i) {
        // The last child ends exactly at the frame's end, so rounding in the running offset leaves
        // no gap or overlap there.
        const double end = i + 1 == n ? start + length : offset + shares[i] * length;
        WorkspaceRect childFrame = frame;
        if (sideBySide) {
            childFrame.x = offset;
            childFrame.width = end - offset;
        } else {
            childFrame.y = offset;
            childFrame.height = end - offset;
        }
        result.children.push_back(children[i].enforcingMinimums(childFrame, canvasWidth, canvasHeight));
        offset = end;
    }
    return result;
}

}  // namespace velkora
