#include "workspace/client/zoom/PaneZoomGesture.h"

namespace velkora {

PaneZoomGesture::PaneZoomGesture(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

PaneZoomGesture::~PaneZoomGesture() {
    if (quiet_) quiet_->cancel();
}

void PaneZoomGesture::step(const std::string& tile) {
    if (tile_ && *tile_ != tile) end();
    if (!tile_) {
        tile_ = tile;
        if (link_.began) link_.began(tile);
    }
    if (quiet_) quiet_->cancel();
    quiet_ = main_.schedule(kQuiet, [weak = std::weak_ptr<PaneZoomGesture*>(self_)] {
        if (auto self = weak.lock()) (*self)->end();
    });
}

void PaneZoomGesture::end() {
    if (quiet_) quiet_->cancel();
    quiet_.reset();
    if (!tile_) return;
    const std::string tile = *tile_;
    tile_.reset();
    if (link_.ended) link_.ended(tile);
}

}  // namespace velkora
