#pragma once
// The chrome over the workspace picture in Window view, a child of the receiver window's workspace layer
// that covers it. It reports the picture's size and the screen's hinge to the workspace model whenever
// they change; while Window view is on and the picture has a width it lays one pane layer over each tiled
// pane (in tile-ID order), strokes the panes' outlines with the floats' chrome cut out, draws the floats
// the sender leaves out of its picture from their backdrops, keeps the places of the floats' label chips
// and of the divider grips, and puts the focused pane's app menu bar on top.
// It takes clicks only while a pane shows a status, whose buttons are its only controls; a click it does
// not use goes on to the layer under it. It holds no workspace state: it reads the model and redraws on
// its changes. Its outlines and floats are drawn once for each change into a picture of its own: every
// picture of the stream painted under the chrome repaints it too, which then only copies them back.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QWidget>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "views/workspace/chrome/FloatBackdrops.h"
#include "views/workspace/chrome/PaneAppMenuBar.h"
#include "views/workspace/chrome/PaneStatusText.h"

class QLabel;

namespace velkora {

class WorkspaceChromeSource;
class PaneAppMenuBar;
class WorkspacePaneLayer;

class WorkspaceChromeView final : public QWidget {
public:
    WorkspaceChromeView(QWidget* parent, std::shared_ptr<WorkspaceChromeSource> model);
    ~WorkspaceChromeView() override;

    // The host's surroundings of the picture; each change lays the chrome out again.
    void setDivisions(std::vector<QRectF> divisions);
    void setSafeArea(std::optional<QRectF> safeArea);
    void setControls(std::vector<QRectF> controls);
    void setRailFrames(std::vector<QRectF> railFrames);
    // The rectangle whose size the layout is made for, when it is not the picture's.
    void setLayoutPicture(std::optional<QRectF> rect);
    // The stream's picture size; the picture is fitted into the chrome keeping its shape (the whole
    // chrome while none is known).
    void setVideoSize(QSizeF size);
    // Where each pane's label strip ends on the right, in the chrome's coordinates: the focused pane's
    // menu bar goes beside its labels when the rest of the strip has room for it.
    void setLabelStripEnds(std::map<std::string, double> ends);
    // The label strips have faded out (the pointer rests): the focused pane's menu bar, which shares their
    // strip, goes with them unless one of its menus is open, and comes back with them.
    void setLabelStripsResting(bool resting);
    // An assistive technology is listening (the divider grips then go); the accessibility bus by default.
    std::function<bool()> assistiveTechnologyActive;
    // The desktop asks for reduced motion (spinners become an hourglass).
    std::function<bool()> reduceMotion;
    // Told what the focused pane's app menus are to be read for, when the overlay comes up and again
    // whenever that changes; `appMenusAvailable` says whether they can be read at all (no by default).
    // Menus the other computer turned down for want of control are asked for again once control comes.
    std::function<void(const FocusedPaneMenuRequest&)> onAppMenuRequest;
    std::function<bool()> appMenusAvailable;
    // Makes what a pane shows of a request to resize its window on the other computer and of its result,
    // once for each pane, as a child of the chrome that shows and hides itself; none: no pane shows one.
    // The chrome keeps each at the bottom centre of its pane and takes clicks on it while it shows.
    std::function<QWidget*(QWidget* parent, const std::string& tile)> makeFrameStatus;
    // The frame status of the pane, none while it has none.
    QWidget* frameStatus(const std::string& tile) const;

    // Where the picture is drawn: the model's canvas fitted into the chrome.
    QRectF picture() const { return picture_; }
    // Whether the overlay over the picture is up (Window view with a picture that has a width).
    bool overlayShown() const { return overlay_; }
    // The pane layers, in tile-ID order.
    std::vector<WorkspacePaneLayer*> paneLayers() const;
    // Where the floats' label chips go, in stacking order, and the divider grips' hit areas (none while
    // grips are hidden); the label and divider views are laid there.
    const std::vector<QRectF>& floatChipRects() const { return chips_; }
    const std::vector<QRectF>& dividerRects() const { return dividers_; }
    // The rectangles the floats and their chips cover, which the panes' outlines leave out.
    const std::vector<QRectF>& paneChromeRects() const { return floatChrome_; }
    // The floats drawn from their backdrops, bottom to top.
    const std::vector<FloatBackdropPicture>& floatBackdrops() const { return backdrops_; }
    // The app menu bar of the focused pane, none while no pane carries one.
    PaneAppMenuBar* menuBar() const;

    // Reads the model again.
    void refresh();
    // How many times the chrome drew its outlines and floats: once after each change of them; a paint of
    // the picture under it only shows them again as they were drawn.
    uint64_t drawings() const { return drawings_; }
    // Where the chrome's controls take clicks (the panes' statuses and the menu bar), and where it draws
    // outlines, in its own coordinates; told by `regionChanged` after every change.
    QRegion clickRegion() const;
    QRegion paintedRegion() const;
    std::function<void()> regionChanged;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportGeometry();
    void layOutPanes(const WorkspaceArrangement& arranged, bool severalPanes);
    void placeMenuBar(const WorkspaceArrangement& arranged, bool severalPanes);
    void requestFocusedPaneMenus();
    void keepFrameStatuses();
    void placeFrameStatuses();
    void clicksChanged();
    ChromeSurroundings surroundings() const;

    std::shared_ptr<WorkspaceChromeSource> model_;
    uint64_t observer_ = 0;
    std::vector<QRectF> divisions_;
    std::optional<QRectF> safeArea_;
    std::vector<QRectF> controls_;
    std::vector<QRectF> railFrames_;
    std::optional<QRectF> layoutPicture_;
    QSizeF videoSize_;
    std::map<std::string, double> labelStripEnds_;
    bool labelStripsResting_ = false;
    // What the model was last told, so that only changes are told.
    std::optional<std::pair<QRectF, std::vector<QRectF>>> reported_;
    QRectF picture_;
    bool overlay_ = false;
    std::map<std::string, QPointer<WorkspacePaneLayer>> panes_;
    std::map<std::string, QRectF> paneRects_;
    std::map<std::string, QPointer<QWidget>> frameStatuses_;
    std::vector<QRectF> chips_;
    std::vector<QRectF> dividers_;
    std::vector<QRectF> floatChrome_;
    std::vector<FloatBackdropPicture> backdrops_;
    // The outlines to stroke, made when the layout changes so that a repaint makes nothing.
    struct Outline {
        QPainterPath path;
        QPen pen;
    };
    std::vector<Outline> outlines_;
    QPainterPath outlineClip_;
    // The outlines and floats as last drawn, at the screen's pixels, and where they lie; stale once they
    // change.
    QImage drawn_;
    QRegion drawnRegion_;
    bool drawnStale_ = true;
    uint64_t drawings_ = 0;
    QPointer<PaneAppMenuBar> menuBar_;
    // The pane the bar was last placed over: while one of its menus is open the bar stays where it is over
    // that pane, so the labels folding beside it never move a menu from under the pointer.
    std::optional<QRectF> menuBarPane_;
    std::optional<std::string> menuKey_;
};

}  // namespace velkora
