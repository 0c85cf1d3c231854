/*
 * Decides whether the focused pane needs a note about unreachable input, words it, and sets it
 * near the bottom of that pane. Each place() call starts again from the model and the given
 * frames, keeping nothing from the pane before, so it has to be called again whenever focus,
 * reachability or geometry changes. It ends either hidden or shown and raised.
 */
#include "views/workspace/labels/PanePointerNote.h"

#include <algorithm>

#include "views/workspace/labels/NoteLabelStyle.h"
#include "workspace/client/faces/PaneLabelsSource.h"

namespace velkora {

namespace {

constexpr int kPointerNoteMaxWidth = 380;

}  // namespace

PanePointerNote::PanePointerNote(QWidget* parent, std::shared_ptr<PaneLabelsSource> model)
    : QLabel(parent), model_(std::move(model)) {
    styleAsPictureNote(*this, QStringLiteral("panePointerNote"), 6, 10);
}

void PanePointerNote::place(const std::map<std::string, WorkspaceRect>& frames, const QRectF& picture, int lift) {
    const auto focus = model_ ? model_->focusTileID() : std::nullopt;
    const auto remote = focus ? model_->remoteTile(*focus) : std::nullopt;
    // frames.end() stands both for no focus and for a focused tile without a frame, so one test
    // below covers the two. A null model_ gives no focus and hence no remote, which ends that test
    // before model_ is used again.
    const auto frame = focus ? frames.find(*focus) : frames.end();
    if (!remote || !(remote->pointerUnreachable || remote->keysUnreachable) || frame == frames.end() ||
        !model_->sessionInputAllowed()) {
        hide();
        return;
    }
    const QString window = remote->app.empty() ? QStringLiteral("this window") : QString::fromStdString(remote->app);
    QString text;
    if (remote->pointerUnreachable && remote->keysUnreachable)
        text = QStringLiteral("Clicks and typing can\u2019t reach ") + window +
               QStringLiteral(" from here: the other computer\u2019s desktop doesn\u2019t tell which window is in front "
                              "or has the keyboard, so they could land in another one. Use the mouse and keyboard on "
                              "the other computer for it.");
    else if (remote->pointerUnreachable)
        text = QStringLiteral("Clicks can\u2019t reach ") + window +
               QStringLiteral(" from here: the other computer\u2019s desktop doesn\u2019t tell which window is "
                              "in front, so the click could land on another one. Use the mouse on the "
                              "other computer for it.");
    else
        text = QStringLiteral("Typing can\u2019t reach ") + window +
               QStringLiteral(" from here: the other computer\u2019s desktop doesn\u2019t tell which window has the "
                              "keyboard, so the keys could land in another one. Use the keyboard on the other "
                              "computer for it.");
    setText(text);
    setAccessibleName(text);
    // Fractions become picture points: with a picture 1000 wide at x 100, a frame at x 0.5 with
    // width 0.5 spans 600 to 1100.
    const QRectF pane(picture.x() + frame->second.x * picture.width(), picture.y() + frame->second.y * picture.height(),
                      frame->second.width * picture.width(), frame->second.height * picture.height());
    // A pane 300 wide gives a note of 276, one of 500 gives 380, and one of 100 still gives 120.
    // The width comes before adjustSize(), and both before move(), which reads the final width()
    // and height().
    setFixedWidth(std::min(kPointerNoteMaxWidth, std::max(120, int(pane.width()) - 24)));
    adjustSize();
    // With the pane's bottom at 600, lift 20 and a note 60 high, the top lands at 512 and the note
    // ends 28 above the pane's edge.
    move(int(pane.center().x() - width() / 2.0), int(pane.bottom()) - 8 - lift - height());
    show();
    raise();
}

}  // namespace velkora
