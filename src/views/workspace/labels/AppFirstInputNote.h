#pragma once
// The note over the picture the first time an app is opened alone, full screen: where clicks and typing
// go now and how to get the layout back. It follows the model's note flag; it takes no clicks.
#include <memory>

#include <QLabel>

namespace velkora {

class PaneLabelsSource;

class AppFirstInputNote final : public QLabel {
public:
    AppFirstInputNote(QWidget* parent, std::shared_ptr<PaneLabelsSource> model);
    // Shown while the model asks for it, centred on the picture `top` points below its top edge.
    void place(const QRectF& picture, int top);

private:
    std::shared_ptr<PaneLabelsSource> model_;
};

}  // namespace velkora
