#pragma once
// The compositor for display servers that compose: every pass is drawn by the server on its canvas, the
// window pictures straight from the windows it holds (named in the captures' samples), then read back
// once into a frame. Pictures of ours (the overview's displays, captures that read pixels) are sent to
// the server and drawn there the same way. It draws what the CPU compositor draws: background,
// placeholders, pictures placed through the tile's transform, dialogs over their windows, dimming. The
// canvas keeps its pixels between passes: a pass draws again only the tiles whose picture, placement or
// dimming changed (with whatever lies in them), and no background under a picture that fills its tile.
// The server's frames come from a few shared buffers, so while all are held no frame is made; each is
// brought up to date by reading back only what was drawn since it last held the canvas. A pass that
// hands its frame on later waits for no reply of the server.
#include <memory>
#include <vector>

#include "platform/capture/ServerCanvas.h"
#include "workspace/engine/compose/WorkspaceCanvasCompositor.h"

namespace velkora {

class ServerWorkspaceCompositor final : public WorkspaceCanvasCompositor {
public:
    explicit ServerWorkspaceCompositor(std::unique_ptr<ServerCanvas> canvas);

    void preparePool(double width, double height) override;
    WorkspaceSize size() const override { return size_; }
    std::optional<PixelBuffer> renderComposite(const std::vector<CompositeItem>& items) override;
    void renderCompositeThen(const std::vector<CompositeItem>& items,
                             std::function<void(std::optional<PixelBuffer>)> done) override;
    bool drawsServerPictures() const override { return true; }
    std::optional<double> lastReadBackShare() const override;

private:
    using Plan = CompositePlan;
    // Draws the pass on the canvas; false when no frame could be begun.
    bool draw(const std::vector<CompositeItem>& items);
    void drawItem(const CompositeItem& item, Plan& plan, const PaintRect& clip);
    // False when the server has no such picture.
    bool drawPicture(const PaintRect& clip, const PixelBuffer& frame, const std::optional<uint32_t>& serverPicture,
                     const WorkspaceRect& crop, const PaintAffine& map);
    void fill(const PaintRect& rect, PaintColour colour);

    std::unique_ptr<ServerCanvas> canvas_;
    WorkspaceSize size_;
    std::vector<Plan> plans_;
    std::vector<Plan> shown_;  // what the canvas shows
    int64_t readBackBytes_ = 0;  // what the last pass asked the server to read back
    std::vector<PaintRect> holes_, regions_, pieces_;
};

}  // namespace velkora
