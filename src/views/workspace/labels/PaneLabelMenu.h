#pragma once
// The menu of a pane's label: a 252-point column of rows over the pane, in groups parted by thin lines,
// offering what applies to what the pane shows (one of the other computer's windows, a display or the
// trackpad pane, the overview of all displays), to the pressed tab, to the pane being full screen here,
// and to whether this computer may send input. Disabled rows are drawn at 45 % and cannot be pressed.
// Pressing a row closes the menu (a 0.15 s fade) and runs its action at once. Rows are built afresh from
// the model every time it changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>

#include "views/workspace/labels/PaneLabelInteraction.h"

class QVBoxLayout;


namespace velkora {

class CloseWindowConfirmation;
class PaneLabelsSource;

struct PaneMenuRow {
    enum class Kind { button, divider, note };
    Kind kind = Kind::button;
    std::string title;
    bool enabled = true;
    bool destructive = false;
    std::string hint;
    std::function<void()> action;
};

struct PaneMenuContext {
    PaneLabelTarget target;
    bool inputAllowed = false;  // this computer may send input to the other one
    // What the window hosting the labels offers; none: its row is left out.
    std::function<void()> onViewFullScreen;
    // Asks before the pane's window is closed on the other computer; the menu puts up its own question
    // when the caller gives none.
    std::function<void(const std::string& tile)> onConfirmClose;
};

// The rows for the pane, top to bottom; none for a pane the layout does not hold.
std::vector<PaneMenuRow> paneLabelMenuRows(PaneLabelsSource& model, const PaneMenuContext& context);

// Where the menu of `menu`'s size opens for the pane at `paneRect`: 6 points in from the pane's left and
// at least 40 below its top, kept 8 points inside the picture on every side (moved left or up as far as
// it must, never above the picture's inset top).
QPoint paneLabelMenuPlace(const QRectF& paneRect, const QRectF& picture, const QSize& menu);

class PaneLabelMenu final : public QFrame {
public:
    static constexpr int kWidth = 252;
    PaneLabelMenu(QWidget* parent, std::shared_ptr<PaneLabelsSource> model);
    // Shows the rows for `context`; called again on every change while the menu is open.
    void open(const PaneMenuContext& context);
    // Fades out (0.15 s) and hides; `closed` runs at once.
    void dismiss();
    bool isOpen() const { return open_; }
    const std::optional<PaneLabelTarget>& target() const { return target_; }
    // Runs when a row was pressed (before its action) or the menu was dismissed.
    std::function<void()> closed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<PaneLabelsSource> model_;
    QVBoxLayout* layout_ = nullptr;
    CloseWindowConfirmation* confirmation_ = nullptr;
    std::optional<PaneLabelTarget> target_;
    bool open_ = false;
    std::vector<std::string> shownRows_;  // what the rows say and whether they can be pressed
};

}  // namespace velkora
