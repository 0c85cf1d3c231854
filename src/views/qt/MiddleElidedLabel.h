#pragma once
// A one-line label for a text that may be longer than its room, such as a path: what does not fit is cut
// out of the middle and marked "…", so its start and its end stay readable. The whole text stays the
// label's text (what a screen reader reads); only the drawing is cut. It asks for no more width than the
// mark, so a long text never widens its window.
#include <QLabel>
#include <QString>

namespace velkora {

class MiddleElidedLabel final : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    // What is drawn at the label's present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velkora
