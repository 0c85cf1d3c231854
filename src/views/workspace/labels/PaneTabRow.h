#pragma once
// A pane's label strip along its top edge: one chip per tab (title, and the app's initial where the tab
// is one of the other computer's windows), centred, or, folded, only the shown tab's chip and a badge
// counting the others at the strip's leading end, leaving the rest of the strip to the pane's menu bar. A
// row wider than the pane scrolls sideways without scroll bars. The row draws; what a press on a chip
// means is its owner's (the chips hand their mouse events up).
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>

#include "views/workspace/labels/PaneLabelInteraction.h"

class QHBoxLayout;
class QPushButton;

namespace velkora {

// The widest a chip may be in a row `rowWidth` points wide holding `count` chips.
double paneLabelChipWidth(double rowWidth, int count);
// How the badge for `others` more tabs is read out: "1 more tab", "4 more tabs".
QString moreTabsAnnouncement(int others);

struct PaneLabelChipLook {
    PaneLabelTarget target;
    QString title;
    QString initial;  // empty: no app mark
    double maxWidth = 180;
    bool current = false;
    bool focused = false;
    bool folded = false;
    bool held = false;
    bool operator==(const PaneLabelChipLook&) const = default;
};

class PaneLabelChip final : public QAbstractButton {
public:
    PaneLabelChip(QWidget* parent, PaneLabelChipLook look);
    const PaneLabelChipLook& look() const { return look_; }
    void setHeld(bool held);
    QSize sizeHint() const override;
    // The chip's mouse, in global coordinates.
    std::function<void(PaneLabelChip*, QPointF)> onPress, onMove, onRelease;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString shownTitle() const;
    PaneLabelChipLook look_;
};

class PaneTabRow final : public QScrollArea {
public:
    struct Contents {
        std::vector<PaneLabelChipLook> chips;  // folded: only the shown tab's
        int moreTabs = 0;                      // folded: the badge's count (0: no badge)
        bool operator==(const Contents&) const = default;
    };
    explicit PaneTabRow(QWidget* parent);
    // Rebuilt only when something drawn changed, so a chip under a press stays the same widget.
    void setContents(const Contents& contents);
    const Contents& contents() const { return contents_; }
    void setScrollingAllowed(bool allowed) { scrollingAllowed_ = allowed; }
    std::vector<PaneLabelChip*> chips() const { return chips_; }
    // The right end of what the row shows (its chips, badge and the inset around them), in its parent's
    // coordinates; never past the row's own right edge.
    double contentRight() const;
    QPushButton* badge() const { return badge_; }
    // The chips' mouse and the badge, handed to the owner.
    std::function<void(PaneLabelChip*, QPointF)> onChipPress, onChipMove, onChipRelease;
    std::function<void()> onBadge;
    // The row was scrolled by the user.
    std::function<void()> onScrolled;
    // The chips moved on the screen (the row was resized, shown or scrolled).
    std::function<void()> onPlaced;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Contents contents_;
    QWidget* strip_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    std::vector<PaneLabelChip*> chips_;
    QPushButton* badge_ = nullptr;
    bool scrollingAllowed_ = true;
};

}  // namespace velkora
