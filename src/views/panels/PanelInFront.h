#pragma once
// Shows one of the owner's panels in front of the program's own windows. Where the desktop stacks a new
// window itself (a Wayland compositor, for native clients and for X clients through Xwayland alike), a
// window mapped while another has the focus can open under it, and raising it does nothing: there the
// panel is made transient for the program's window in front (which the compositor keeps it above) before
// it is shown. Through Xwayland the compositor raises a transient's parent with it and puts the transient in
// its parent's window group, whose windows it may lift into the panel's stays-on-top layer: there the panel
// gets no parent but leads a window group of its own, and its stays-on-top hint brings it in front. Main
// thread only.
#include <functional>
#include <vector>

class QWidget;

namespace velkora {

// Whether this program's windows are stacked by a Wayland compositor.
bool stackedByWaylandCompositor();

// The program's shown window the panel is made transient for: the active one, else the first shown
// top-level window; none when no other is shown.
QWidget* panelTransientParent(const QWidget& panel);

// Shows `panel` (a top-level widget) and raises it, on a native Wayland desktop transient for the program's
// window in front, after the pointer was brought where the owner sees it.
void showPanelInFront(QWidget& panel);

// What brings the pointer onto a screen the owner sees on a Wayland desktop, where the compositor opens a
// new window by the pointer and a device's own display (which the owner does not see) may have it: run
// before each panel maps. Set once by the program; empty: nothing.
void setBeforePanelMaps(std::function<void()> bringPointer);

// Keeps `panel` (a top-level widget not shown yet, one that takes no clicks) above the privacy shield's
// covers while it is shown: on X it becomes a window the window manager leaves alone, as the covers
// are, since only such a window stands above them, and it is raised each time they are; elsewhere the
// shield has no covers. The panel may go at any time.
void keepAboveShield(QWidget& panel);
// The panels kept above the shield's covers that are shown now, for the shield to raise after them.
std::vector<QWidget*> panelsAboveShield();

// Keeps the privacy shield's windows under `panel` (a top-level widget the owner answers, stacked by the
// window manager) while it is shown: a question asked while the shield covers the screens stays where
// the owner sees it, and no cover or reveal button the shield raises later takes a click meant for it.
// The panel may go at any time.
void keepShieldUnder(QWidget& panel);
// The panels the shield's windows stay under that are shown now.
std::vector<QWidget*> panelsOverShield();

}  // namespace velkora
