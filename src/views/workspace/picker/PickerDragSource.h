#pragma once
// Dragging out of the window picker: a window card or an app row pressed and moved more than 10 points
// becomes a drag of its window (displays included, as their window-like entries) or its app over the
// workspace. From then on every pointer move of the window goes to the drag and the release drops it; no
// click reaches the card or row. The picker is told when the drag begins and how it ended, so it can step
// aside for the drop overlay and come back only when nothing was dropped. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "workspace/client/drag/WorkspaceDrag.h"

namespace velkora {

class WindowPickerSource;

class PickerDragSource final : public QObject {
public:
    // How far a press moves before it is a drag, in points.
    static constexpr double kDragDistance = 10;

    struct Hooks {
        std::function<void()> began;
        // True when the drop placed something or handed an app on to be opened.
        std::function<void(bool landed)> ended;
    };
    PickerDragSource(QObject* parent, std::shared_ptr<WindowPickerSource> model, Hooks hooks);
    ~PickerDragSource() override;

    // A press on `source` that moves far enough drags `item`.
    void watch(QWidget* source, WorkspaceDrag::Item item);
    bool dragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Press {
        QPointer<QWidget> source;
        WorkspaceDrag::Item item;
        QPointF at;  // global
    };
    WorkspacePoint windowPoint(QPointF global) const;
    void begin(QPointF global);
    void finish(QPointF global);

    std::shared_ptr<WindowPickerSource> model_;
    Hooks hooks_;
    std::map<QObject*, WorkspaceDrag::Item> sources_;
    std::optional<Press> press_;
    QPointer<QWidget> window_;
    bool dragging_ = false;
};

}  // namespace velkora
