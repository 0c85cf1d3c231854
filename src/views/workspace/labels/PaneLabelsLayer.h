#pragma once
// The labels of the workspace's panes over the picture: a tab row along the top of each pane the model
// lays out, what a tap, a double tap and a hold on a label do, the label menu, and the strip shown while
// one pane is full screen on this computer (the labels are gone then). It keeps the labels' own state:
// the last tap, the held label and the row it was held in, the row unfolded on demand (folding back 4 s
// after its last use; a fold-back that finds it held, its menu open or a drag under way waits 4 s more)
// and the open menu. A pane whose top a float's chrome covers shows neither its row nor, focused, the
// typing-paused note: they step aside, out of the accessibility tree, and take no clicks.
//
// The label strips step aside from the windows they cover: they show when the layout or the focused pane
// changes and whenever the pointer moves over the picture, and fade out (0.4 s) 3 s after the last of
// these, unless a label is pressed or its menu is open then. Faded rows draw nothing and take no clicks;
// they stay in the accessibility tree, where a screen reader still finds and presses them.
//
// Press times come from the timers' clock and tap times from the wall clock, both injected, so a test
// drives every gesture at set times. The layer takes clicks only on its chips, its badge, its open menu
// and its strip (`clickRegion`); everywhere else clicks reach the picture.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <QPushButton>
#include <QRegion>
#include <QWidget>

#include "foundation/Executor.h"
#include "views/workspace/labels/PaneLabelInteraction.h"
#include "views/workspace/labels/PaneTabRow.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class AppFirstInputNote;
class PanePointerNote;
class FullscreenStrip;
class PaneLabelMenu;
class PaneLabelsSource;

class PaneLabelsLayer final : public QWidget {
public:
    static constexpr Duration kFoldBack = std::chrono::seconds(4);
    // A pane's labels fill the strip above its window.
    static constexpr int kRowHeight = int(kPaneStripHeight);
    static constexpr Duration kStripShownFor = std::chrono::seconds(3);
    static constexpr Duration kStripFadeFor = std::chrono::milliseconds(400);

    // The program's own: timers on the Qt main loop, the system's wall clock.
    PaneLabelsLayer(QWidget* parent, std::shared_ptr<PaneLabelsSource> model);
    PaneLabelsLayer(QWidget* parent, std::shared_ptr<PaneLabelsSource> model, Scheduler& timers,
                    std::function<double()> wallClock);
    ~PaneLabelsLayer() override;

    // Where this layer takes clicks, in its own coordinates.
    QRegion clickRegion() const;
    // Runs whenever `clickRegion` may have changed.
    std::function<void()> clickRegionChanged;
    // Whether the other computer's menu bar shows for the pane (a folded row leaves it room); none: never.
    std::function<bool(const std::string& tile)> appMenuBarShownFor;
    // The right end of each shown pane's label strip, in this layer's coordinates (the chrome puts the
    // focused pane's menu bar beside it), and what runs whenever one of them changed.
    const std::map<std::string, double>& labelStripEnds() const { return labelStripEnds_; }
    std::function<void(const std::map<std::string, double>&)> labelStripEndsChanged;
    // The hosting window's actions; none: their buttons and rows are left out.
    void setOnSettings(std::function<void()> onSettings);
    std::function<void()> onViewFullScreen;

    // The aspect-fit rectangle of the workspace's canvas in this layer.
    QRectF pictureRect() const;
    // What tests and the accessibility tree look at.
    PaneTabRow* row(const std::string& tile) const;
    PaneLabelMenu* menu() const { return menu_; }
    // The focused pane's note that typing is paused while the other computer has another window or app in
    // front; hidden otherwise.
    QPushButton* typingPausedNote() const { return typingNote_; }
    FullscreenStrip* strip() const { return strip_; }
    AppFirstInputNote* inputNote() const { return inputNote_; }
    PanePointerNote* pointerNote() const { return pointerNote_; }
    const std::optional<PaneLabelTarget>& heldLabel() const { return heldLabel_; }
    const std::optional<std::string>& tabsExpanded() const { return tabsExpanded_; }

    // Whether the label strips are up (false from the moment they begin to fade).
    bool stripVisible() const { return stripVisible_; }
    // Told true once the strips have faded out, false when they come up again.
    std::function<void(bool resting)> stripRestingChanged;
    // Brings the label strips up and restarts the wait before they fade.
    void showStrip();
    // Unfolds the pane's row and restarts its fold-back.
    void expandTabRow(const std::string& tile);
    void openMenu(const PaneLabelTarget& target);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // While a label is dragged: the release ends the drag wherever it lands, even when the dragged chip
    // was made anew under the pointer and so never hears it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Press {
        PaneLabelPress gesture;
        PaneLabelChipLook look;
        Timer holdTimer;
        bool dragging = false;  // this press began the workspace's drag, or the move of a float
        bool movingFloat = false;  // it moves its float (which a circle may turn into docking it)
        QPointF pressedAt;         // on the screen
    };
    PaneTabRow::Contents rowContents(const std::string& tile, double width) const;
    bool foldable(const std::string& tile) const;
    void chipPressed(PaneLabelChip* chip, QPointF at);
    void chipMoved(PaneLabelChip* chip, QPointF at);
    void chipReleased(PaneLabelChip* chip, QPointF at);
    void pressOutcome(PaneLabelPress::Outcome outcome, std::optional<QPointF> at = std::nullopt);
    // A screen point in the hosting window's coordinates, the space of the drag and its drop zones.
    WorkspacePoint windowPoint(QPointF global) const;
    // Where each tab's label of every unfolded row is, so a tab dropped on its own row finds its place.
    void reportTabFrames();
    void restartFoldBack(const std::string& tile);
    void tapped(const PaneLabelChipLook& look);
    void toggleLocalFullscreen(const std::string& tile);
    void placeMenu();
    void placeTypingNote(const std::map<std::string, WorkspaceRect>& frames, const QRectF& picture,
                         const std::set<std::string>& covered);
    // Tells the model where a pane's row lies below the pane's top (none: the pane has no row now), when
    // that changed.
    void reportTabRowOffset(const std::string& tile, std::optional<double> offset);
    void announceRegion();
    double mediaNow() const;
    void bringStripUp();
    void hideStrip();
    // Draws the row as the strip stands: plain while up, fading, or not at all once faded.
    void applyStripLook(PaneTabRow* row) const;
    bool stripDrawn() const { return stripVisible_ || stripFading_; }

    std::shared_ptr<PaneLabelsSource> model_;
    std::unique_ptr<Scheduler> ownTimers_;
    Scheduler& timers_;
    std::function<double()> wallClock_;
    uint64_t observer_ = 0;
    std::map<std::string, PaneTabRow*> rows_;
    PaneLabelMenu* menu_ = nullptr;
    FullscreenStrip* strip_ = nullptr;
    AppFirstInputNote* inputNote_ = nullptr;
    QPushButton* typingNote_ = nullptr;
    std::string typingNoteTile_;
    PanePointerNote* pointerNote_ = nullptr;

    PaneLabelTaps taps_;
    std::optional<Press> press_;
    std::optional<PaneLabelTarget> heldLabel_;
    std::optional<std::pair<std::string, bool>> heldForm_;  // the held chip's pane and whether its row was folded
    std::optional<std::string> tabsExpanded_;
    Timer foldBack_;
    std::map<std::string, double> tabRowOffsets_;  // as last told to the model
    std::map<std::string, QRectF> paneRects_;      // each labelled tile's rectangle in this layer
    Timer tapSettled_;  // a tapped label's row may fold once no second tap can come
    std::map<std::string, double> labelStripEnds_;
    bool stripVisible_ = false;
    bool stripFading_ = false;
    Timer stripHideTask_;
    Timer stripFadeEnd_;
    // The layout and focus the strips were last brought up for.
    std::optional<std::pair<WorkspaceLayout, std::optional<std::string>>> stripShownFor_;
};

}  // namespace velkora
