#include "views/workspace/arrange/DividerCapsuleLook.h"

#include <algorithm>

#include <QPen>

namespace velkora {

void paintDividerCapsule(QPainter& painter, const QRectF& capsule, const QColor& body) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim lies half outside the body: 1.5 points of near black around a near-white body.
    painter.setPen(QPen(QColor(0, 0, 0, 170), 1.5));
    painter.setBrush(body);
    const double radius = std::min(capsule.width(), capsule.height()) / 2;
    painter.drawRoundedRect(capsule, radius, radius);
    painter.restore();
}

QColor dividerCapsuleBody() { return QColor(255, 255, 255, 235); }

QString dividerToolTip(bool held) {
    return held ? QStringLiteral("Press and hold, then drag to resize the panes on either side")
                : QStringLiteral("Drag to resize the panes on either side");
}

}  // namespace velkora
