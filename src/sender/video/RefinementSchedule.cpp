/*
 * Turns encoded frame sizes and the times of changes into the waits before a refinement:
 * frameEncoded sets the starvation, changed moves the wait, and the two delay queries read both.
 */
#include "sender/video/RefinementSchedule.h"

#include <algorithm>
#include <utility>

namespace velkora {

void RefinementSchedule::frameEncoded(Instant picture, int64_t bytes, int64_t shareBytes) {
    if (lastPicture_ && picture < *lastPicture_) return;  // an older picture's frame, answered late
    lastPicture_ = picture;
    // With a share of 10,000 bytes, a 50,000 byte frame starts starvation, and a frame under 5,000
    // ends it.
    if (shareBytes > 0 && bytes > shareBytes) starvedBytes_ = std::max(starvedBytes_, bytes);
    else if (bytes * 10 < starvedBytes_) starvedBytes_ = 0;
}

bool RefinementSchedule::changed(Instant at) {
    const auto refinement = std::exchange(lastRefinement_, std::nullopt);
    if (!refinement) return false;
    const Duration before = wait_;
    // Refinements that go stale quickly move the wait through 2, 4, 8 and 16 s to 30 s.
    wait_ = at - *refinement < kStaleWithin ? std::min<Duration>(wait_ * 2, kLongestWait) : kRefineAfter;
    return wait_ > before;
}

std::optional<Duration> RefinementSchedule::quickDelay(Instant picture) const {
    // At 60 fps a starved picture gets 25 ms here and 50 ms from delay; at 20 fps, 50 and 150 ms.
    if (delay(picture) >= wait_) return std::nullopt;
    return std::max<Duration>(std::chrono::duration_cast<Duration>(std::chrono::seconds(1)) / fps_, kQuickStillMin);
}

Duration RefinementSchedule::delay(Instant picture) const {
    // Only a picture that stood still since its last refinement is refined early when starved.
    if (wait_ > kRefineAfter || starvedBytes_ == 0 || lastPicture_ != picture) return wait_;
    const Duration frames = std::chrono::duration_cast<Duration>(std::chrono::seconds(kStarvedStillFrames)) / fps_;
    return std::max<Duration>(frames, kStarvedStillMin);
}

}  // namespace velkora
