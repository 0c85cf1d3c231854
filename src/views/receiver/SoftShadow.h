#pragma once
// A soft shadow under a shape drawn over the picture: the shape's coverage blurred by a Gaussian, in
// black at an opacity, with no offset, so that a light mark stays visible on a light picture.
#include <QPainterPath>

class QPainter;

namespace velkora {

// Draws the shadow of `shape` (in the painter's coordinates, which must not rotate or shear) with the
// Gaussian's standard deviation `radius` in those coordinates, at `opacity`; the shape itself is not drawn.
void paintSoftShadow(QPainter& painter, const QPainterPath& shape, double radius, double opacity);

}  // namespace velkora
