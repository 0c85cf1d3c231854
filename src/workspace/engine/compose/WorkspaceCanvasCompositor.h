#pragma once
// What the workspace engine composes its frames through: the tiles of one pass, each with its picture,
// placement, dimming, dialog over it or displays, drawn in order into one frame of the canvas size. The
// pictures are drawn by our CPU (WorkspaceCompositor) or, where the display server holds the windows'
// pictures, by the server (ServerWorkspaceCompositor). Used only on the engine's queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/capture/PixelBuffer.h"
#include "workspace/engine/compose/CanvasPainter.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// A second picture drawn through the tile's placement: where it lies in the tile's source space.
struct CompositeOverlay {
    PixelBuffer frame;
    WorkspaceRect rect;
    std::optional<WorkspaceRect> content;  // crop of `frame` in pixels; none: all of it
    uint64_t version = 0;                  // as an item's
    std::optional<uint32_t> serverPicture;  // as an item's
};

// One part of a tile drawn on its own (a display of the overview), in canvas pixels.
struct CompositePart {
    WorkspaceRect rect;
    std::optional<PixelBuffer> frame;  // none: the placeholder
    std::optional<WorkspaceRect> content;
};

struct CompositeItem {
    WorkspaceRect rect;                             // the tile, 0...1 of the canvas from the top left
    std::optional<TileContentTransform> transform;  // in canvas pixels; none: the placeholder
    std::optional<PixelBuffer> frame;
    WorkspaceSize sourceSize;                       // not drawn with
    bool dimmed = false;
    std::optional<CompositeOverlay> overlay;
    std::optional<WorkspaceRect> content;           // crop of `frame` in pixels; none: all of it
    std::optional<std::vector<CompositePart>> parts;  // when present the tile is drawn from these alone
    // What `frame` shows: two frames of one non-zero version are the same picture, so a buffer that
    // shows it at the same place already is not drawn again there. 0: not known, drawn every time.
    uint64_t version = 0;
    // The picture stays on the display server under this name (`frame` then gives only its size).
    std::optional<uint32_t> serverPicture;
};

class WorkspaceCanvasCompositor {
public:
    virtual ~WorkspaceCanvasCompositor() = default;
    // Readies frames of a canvas size; a side below 2, or the current size, changes nothing.
    virtual void preparePool(double width, double height) = 0;
    virtual WorkspaceSize size() const = 0;
    // The items drawn in order, later ones over earlier ones; none before the first pool, or while every
    // frame handed out is still held.
    virtual std::optional<PixelBuffer> renderComposite(const std::vector<CompositeItem>& items) = 0;
    // The same, the frame handed to `done`: at once on this thread, or, where the display server draws,
    // on a thread of the compositor's own once the server wrote all of it, frames in the order drawn.
    virtual void renderCompositeThen(const std::vector<CompositeItem>& items,
                                     std::function<void(std::optional<PixelBuffer>)> done) {
        done(renderComposite(items));
    }
    // Whether window pictures may stay on the display server (their captures then read no pixels).
    virtual bool drawsServerPictures() const { return false; }
    // The share of the canvas (0...1) the last pass asked the display server to read back; none where our
    // CPU draws.
    virtual std::optional<double> lastReadBackShare() const { return std::nullopt; }
};

// The compositor's colours: the background, the placeholder where a picture is missing, and the dim
// (black at 0.45 over the tile, so 0.55 of the colour stays).
constexpr PaintColour kCompositeBackground{20, 18, 18};
constexpr PaintColour kCompositePlaceholder{38, 33, 33};
constexpr int kCompositeDimKeep = 141;

// A rectangle of canvas pixels, its edges rounded half away from zero.
PaintRect compositePixelRect(const WorkspaceRect& rect);
// The map from buffer pixels of `crop` (a source rectangle `s` of the transform's source space) onto the
// canvas: the source point s.origin + (b − crop.origin) / crop.size × s.size, then placed as the
// transform places its source.
PaintAffine compositeSourceMap(const TileContentTransform& transform, const WorkspaceRect& crop, const WorkspaceRect& s);
// The map of a display part's crop onto its rectangle of canvas pixels.
PaintAffine compositePartMap(const CompositePart& part, const WorkspaceRect& crop);

// How one item lands on a canvas of `width` x `height`, worked out once per pass. Two equal plans with
// known picture versions draw the same pixels, which is how a compositor tells what its canvas already shows.
struct CompositePlan {
    enum class Kind : uint8_t { none, placeholder, picture, parts };
    Kind kind = Kind::none;
    PaintRect tile;
    PaintAffine map;
    WorkspaceRect crop;
    uint64_t version = 0;
    std::optional<uint32_t> serverPicture;
    bool dimmed = false;
    bool covering = false;  // the picture writes every pixel of the tile
    bool overlay = false;
    PaintAffine overlayMap;
    WorkspaceRect overlayCrop;
    uint64_t overlayVersion = 0;
    std::optional<uint32_t> overlayServerPicture;
    bool operator==(const CompositePlan&) const = default;
    bool known() const {
        if (kind == Kind::parts || (kind == Kind::picture && version == 0)) return false;
        return !overlay || overlayVersion != 0;
    }
};
CompositePlan compositePlanOf(const CompositeItem& item, double width, double height);

}  // namespace velkora
