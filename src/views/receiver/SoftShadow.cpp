/*
 * Draws a path's blurred black silhouette through a painter. The shape is rasterised as 8-bit
 * coverage at device resolution, blurred there, turned into a black image and drawn back over the
 * matching logical area. The radius is the blur's standard deviation in the painter's logical
 * units. Nothing is cached, so each call pays for the whole blur.
 */
#include "views/receiver/SoftShadow.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkora {

namespace {

// The weights of a Gaussian of standard deviation `sigma` (in pixels) from -reach to +reach, summing to 1.
std::vector<float> shadowKernel(double sigma, int reach) {
    std::vector<float> weights(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        weights[size_t(i + reach)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += weights[size_t(i + reach)];
    }
    // Sampling and cutting off the curve leave an arbitrary sum; dividing by it keeps fully
    // covered areas at 255. With sigma 1 and reach 3 the sum is about 2.51, so the centre weight
    // becomes about 0.40.
    for (float& weight : weights) weight = float(weight / sum);
    return weights;
}

// Blurs the 8-bit coverage in `alpha` (`width` x `height`, rows `stride` apart) along rows, then columns.
void blurShadowCoverage(uchar* alpha, int width, int height, qsizetype stride, const std::vector<float>& kernel) {
    const int reach = int(kernel.size() / 2);
    std::vector<float> line(size_t(std::max(width, height)));
    auto pass = [&](int lines, int length, qsizetype lineStep, qsizetype pixelStep) {
        for (int l = 0; l < lines; ++l) {
            uchar* first = alpha + l * lineStep;
            for (int i = 0; i < length; ++i) {
                float value = 0;
                // Neighbours beyond the line's ends count as zero coverage.
                for (int k = -reach; k <= reach; ++k)
                    if (const int at = i + k; at >= 0 && at < length) value += kernel[size_t(k + reach)] * first[at * pixelStep];
                // Results wait in the buffer until the line is done, since later pixels still need
                // the unblurred values.
                line[size_t(i)] = value;
            }
            for (int i = 0; i < length; ++i) first[i * pixelStep] = uchar(std::clamp(std::lround(line[size_t(i)]), 0L, 255L));
        }
    };
    // A Gaussian is separable, so two passes of 2 * reach + 1 samples replace a square of them.
    pass(height, width, stride, 1);
    pass(width, height, 1, stride);
}

}  // namespace

void paintSoftShadow(QPainter& painter, const QPainterPath& shape, double radius, double opacity) {
    if (shape.isEmpty() || radius <= 0 || opacity <= 0 || !painter.device()) return;
    // The determinant's root is the transform's mean linear scale: pixel ratio 2 and zoom 1.5 give
    // 3, so radius 4 blurs with sigma 12.
    const double scale = painter.device()->devicePixelRatioF() * std::sqrt(std::abs(painter.worldTransform().determinant()));
    // Three standard deviations hold all but a trace of the blur.
    const double margin = 3 * radius;
    const QRectF area = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (pixels.isEmpty()) return;
    QImage coverage(pixels, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        // The inner scope ends this painter before the image's bits are changed directly.
        QPainter draw(&coverage);
        draw.setRenderHint(QPainter::Antialiasing);
        draw.scale(scale, scale);
        draw.translate(-area.topLeft());
        draw.fillPath(shape, Qt::black);
    }
    const double sigma = radius * scale;
    blurShadowCoverage(coverage.bits(), pixels.width(), pixels.height(), coverage.bytesPerLine(),
                       shadowKernel(sigma, int(std::ceil(3 * sigma))));
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* from = coverage.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        // Premultiplied black has zero colour at any alpha, so coverage serves directly as alpha.
        for (int x = 0; x < pixels.width(); ++x) to[x] = qRgba(0, 0, 0, from[x]);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area, shadow);
    painter.restore();
}

}  // namespace velkora
