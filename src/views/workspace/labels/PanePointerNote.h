#pragma once
// The note on the focused pane whose window the other computer cannot let the pointer or the keys reach:
// its desktop tells nobody which window is in front or has the keyboard, so a click or a key there could
// land in another window, and the other computer drops it instead. Shown while this computer may work the
// other one; it takes no clicks.
#include <map>
#include <memory>
#include <string>

#include <QLabel>

#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

class PaneLabelsSource;

class PanePointerNote final : public QLabel {
public:
    PanePointerNote(QWidget* parent, std::shared_ptr<PaneLabelsSource> model);
    // Over the bottom of the focused pane's frame (`frames` in canvas fractions, the canvas drawn at
    // `picture`), `lift` points higher than the pane's edge.
    void place(const std::map<std::string, WorkspaceRect>& frames, const QRectF& picture, int lift);

private:
    std::shared_ptr<PaneLabelsSource> model_;
};

}  // namespace velkora
