#pragma once
// How a divider's capsule is drawn, at rest, held and while arranging: a light body inside a dark rim, so
// that it shows over a white window and a black one alike; the accent fills a held one. And the tool tip
// that says what dragging a divider does.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace velkora {

void paintDividerCapsule(QPainter& painter, const QRectF& capsule, const QColor& body);
// The light body of a capsule not held.
QColor dividerCapsuleBody();
// `held`: the grip outside arranging, which takes hold after a moment's press.
QString dividerToolTip(bool held);

}  // namespace velkora
