/*
 * Decides at each `place` call whether the note shows, then writes, sizes and positions it. It
 * does not watch the model itself, so the host has to call again when the state or the picture
 * changes.
 */
#include "views/workspace/labels/AppFirstInputNote.h"

#include "views/workspace/labels/NoteLabelStyle.h"
#include "workspace/client/faces/PaneLabelsSource.h"

namespace velkora {

namespace {

constexpr int kMaxWidth = 420;

}  // namespace

AppFirstInputNote::AppFirstInputNote(QWidget* parent, std::shared_ptr<PaneLabelsSource> model)
    : QLabel(parent), model_(std::move(model)) {
    styleAsPictureNote(*this, QStringLiteral("appFirstInputNote"), 8, 12);
}

void AppFirstInputNote::place(const QRectF& picture, int top) {
    const auto& session = model_ ? model_->appFirst() : std::nullopt;
    // A null model leaves `session` empty, so the later tests never reach it.
    if (!session || !model_->appFirstInputNote() || !model_->windowMode()) {
        hide();
        return;
    }
    setText(QString::fromStdString(session->name) +
            QStringLiteral(" is shown alone here. Clicks and typing go to it on the other computer. A click "
                           "brings back the strip at the top, whose Exit Fullscreen brings your panes back."));
    // A picture 1000 wide gives 420, one of 300 gives 276, and one of 100 gives the minimum of
    // 120. Fixing the width first makes `width()` final for the centring below.
    setFixedWidth(std::min(kMaxWidth, std::max(120, int(picture.width()) - 24)));
    adjustSize();
    move(int(picture.center().x() - width() / 2.0), int(picture.y()) + top);
    show();
    raise();
}

}  // namespace velkora
