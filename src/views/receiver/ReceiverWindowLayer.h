#pragma once
// A layer over the receiver window's picture: a child that covers its parent and follows its size, drawn
// without a background of its own, taking no focus and, unless told, no clicks.
#include <QWidget>

namespace velkora {

class ReceiverWindowLayer : public QWidget {
public:
    explicit ReceiverWindowLayer(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Takes clicks exactly while `takes` is true.
    void takeClicks(bool takes);
};

}  // namespace velkora
