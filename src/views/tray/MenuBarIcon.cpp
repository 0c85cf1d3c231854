#include "views/tray/MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace velkora {

namespace {

// An arc around `centre` from `from` to `to` degrees, measured in the y-downward space the icon is drawn in.
QPainterPath arc(QPointF centre, double radius, double from, double to) {
    QPainterPath path;
    QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // The painter's angles run counter-clockwise on screen; in this y-down space they are negated.
    path.arcMoveTo(box, -from);
    path.arcTo(box, -from, -(to - from));
    return path;
}

}  // namespace

QImage drawMenuBarIcon(bool active, int scale) {
    QImage image(18 * scale, 18 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QColor ink(Qt::black);

    p.save();
    p.translate(9, 7.4);
    p.rotate(-7);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-6.4, -5.4, 12.8, 9.6), 1.8, 1.8);
    QPen feature(ink, 1.1, Qt::SolidLine, Qt::RoundCap);
    p.strokePath(arc({-2.6, -1.4}, 1.1, 200, 340), feature);
    p.strokePath(arc({2.6, -1.4}, 1.1, 200, 340), feature);
    feature.setWidthF(1.0);
    p.strokePath(arc({0, -0.2}, 0.9, 20, 160), feature);
    p.restore();

    QPainterPath body;
    body.moveTo(2.2, 9.6);
    body.lineTo(15.8, 9.6);
    body.lineTo(15.3, 14);
    body.lineTo(9, 17);
    body.lineTo(2.7, 14);
    body.closeSubpath();
    if (active) {
        p.fillPath(body, ink);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(body, ink);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.strokePath(body, QPen(ink, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    }
    p.end();
    return image;
}

}  // namespace velkora
