#pragma once
// The compositor for display servers that compose: every pass is drawn by the server on its canvas, the
// window pictures straight from the windows it holds (named in the captures' samples), then read back
// once into a frame. Pictures of ours (the overview's displays, captures that read pixels) are sent to
// the server and drawn there the same way. It draws what the CPU compositor draws: background,
// placeholders, pictures placed through the tile's transform, dialogs over their windows, dimming. The
// whole canvas is drawn each pass; the server's frames come from a few shared buffers, so while all are
// held no frame is made.
#include <memory>

#include "platform/capture/ServerCanvas.h"
#include "workspace/engine/WorkspaceCanvasCompositor.h"

namespace velkora {

class ServerWorkspaceCompositor final : public WorkspaceCanvasCompositor {
public:
    explicit ServerWorkspaceCompositor(std::unique_ptr<ServerCanvas> canvas);

    void preparePool(double width, double height) override;
    WorkspaceSize size() const override { return size_; }
    std::optional<PixelBuffer> renderComposite(const std::vector<CompositeItem>& items) override;
    bool drawsServerPictures() const override { return true; }

private:
    void drawPicture(const PaintRect& clip, const PixelBuffer& frame, const std::optional<uint32_t>& serverPicture,
                     const WorkspaceRect& crop, const PaintAffine& map);
    void fill(const PaintRect& rect, PaintColour colour);

    std::unique_ptr<ServerCanvas> canvas_;
    WorkspaceSize size_;
};

}  // namespace velkora
