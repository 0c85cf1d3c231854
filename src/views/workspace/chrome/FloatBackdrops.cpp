#include "views/workspace/chrome/FloatBackdrops.h"

#include <QPainter>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/client/faces/WorkspaceChromeSource.h"

namespace velkora {

std::vector<FloatBackdropPicture> floatBackdropPictures(const WorkspaceChromeSource& model, const WorkspaceArrangement& arranged,
                                                        const QRectF& picture) {
    std::vector<FloatBackdropPicture> out;
    for (const std::string& id : arranged.floatOrder) {
        if (!model.liftedFloats().count(id) && !model.landingFloats().count(id)) continue;
        auto frame = arranged.frames.find(id);
        const TileBackdrop* backdrop = model.backdrop(id);
        if (frame == arranged.frames.end() || !backdrop || !backdrop->image) continue;
        const WorkspacePicture& pixels = *backdrop->image;
        // The image reads the decoded pixels in place; the shared picture keeps them alive.
        QImage image(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4, QImage::Format_RGBA8888);
        out.push_back({id, tileRectInView(frame->second, picture), backdrop->image, std::move(image)});
    }
    return out;
}

void paintFloatBackdrops(QPainter& painter, const std::vector<FloatBackdropPicture>& backdrops) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& backdrop : backdrops) painter.drawImage(backdrop.rect, backdrop.image);
    painter.restore();
}

}  // namespace velkora
