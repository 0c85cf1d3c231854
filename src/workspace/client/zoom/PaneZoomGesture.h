#pragma once
// A pane zoomed from this computer (Control and the wheel, or a pinch) as one gesture: its steps follow
// each other on one pane, and it ends once they stop for a moment, on another pane's first step, or when
// the session's state drops it. Its owner makes the gesture's edits one undo step between `began` and
// `ended`. Main actor only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"

namespace velkora {

class PaneZoomGesture {
public:
    // How long the steps may pause before the gesture counts as over.
    static constexpr Duration kQuiet = std::chrono::milliseconds(400);

    struct Link {
        std::function<void(const std::string& tile)> began;
        std::function<void(const std::string& tile)> ended;
    };

    PaneZoomGesture(Scheduler& main, Link link);
    ~PaneZoomGesture();
    PaneZoomGesture(const PaneZoomGesture&) = delete;
    PaneZoomGesture& operator=(const PaneZoomGesture&) = delete;

    // A step on `tile`: begins the gesture there (ending one on another pane first) and waits again.
    void step(const std::string& tile);
    // Ends the gesture under way now, as its pause would.
    void end();
    // The pane being zoomed; none between gestures.
    const std::optional<std::string>& tile() const { return tile_; }

private:
    Scheduler& main_;
    Link link_;
    std::optional<std::string> tile_;
    Timer quiet_;
    std::shared_ptr<PaneZoomGesture*> self_ = std::make_shared<PaneZoomGesture*>(this);
};

}  // namespace velkora
