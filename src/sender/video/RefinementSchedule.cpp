#include "sender/video/RefinementSchedule.h"

#include <algorithm>

namespace velkora {

void RefinementSchedule::frameEncoded(Instant picture, int64_t bytes, int64_t shareBytes) {
    if (lastPicture_ && picture < *lastPicture_) return;  // an older picture's frame, answered late
    lastPicture_ = picture;
    if (shareBytes > 0 && bytes > shareBytes) starvedBytes_ = std::max(starvedBytes_, bytes);
    else if (bytes * 10 < starvedBytes_) starvedBytes_ = 0;
}

Duration RefinementSchedule::delay(Instant picture) const {
    if (starvedBytes_ == 0 || lastPicture_ != picture) return kRefineAfter;
    const Duration frames = std::chrono::duration_cast<Duration>(std::chrono::seconds(kStarvedStillFrames)) / fps_;
    return std::max<Duration>(frames, kStarvedStillMin);
}

}  // namespace velkora
