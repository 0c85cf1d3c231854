#pragma once
// What the chrome draws of floats the sender leaves out of its picture: a float lifted out of it, or one
// put down again until the sender's picture shows it, is drawn from its backdrop (the still of its window
// the sender sent) over the float's frame.
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

#include "workspace/pictures/PictureDecoding.h"

class QPainter;

namespace velkora {

class WorkspaceChromeSource;
struct WorkspaceArrangement;

struct FloatBackdropPicture {
    std::string tile;
    QRectF rect;            // the float's frame in the chrome
    SharedPicture picture;  // keeps the pixels `image` reads
    QImage image;
};

// The lifted and landing floats of `arranged` that have a backdrop, bottom to top, placed on `picture`.
std::vector<FloatBackdropPicture> floatBackdropPictures(const WorkspaceChromeSource& model, const WorkspaceArrangement& arranged,
                                                        const QRectF& picture);
void paintFloatBackdrops(QPainter& painter, const std::vector<FloatBackdropPicture>& backdrops);

}  // namespace velkora
