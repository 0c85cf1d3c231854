#pragma once
// When a still picture goes out once more refined (a key frame that shows it exactly). Normally a second
// after the picture last changed, so that the large refined frame does not go out in every short pause of
// typing or scrolling. A picture whose frame the stream's rate control starved (the frame took more than a
// frame's share of the stream's rate, and still shows the new picture coarsely, with blocks of the one
// before left) is refined as soon as it has stood still for a few frames: a page of text needs about as
// many bytes as its refinement before it is readable at all, which at the stream's rate takes most of a
// second of further frames, while the refinement shows it at once. Its quick step goes after one frame,
// readable in a few milliseconds; the exact one, which keeps the encoder ten times as long, once the
// picture stood still for three. Until the quick step the stream's encoder refines the starved picture
// frame by frame (convergence frames).
// A picture that keeps changing (a ticking clock) is not refined after every change: each refinement that a
// change made stale within `kStaleWithin` doubles the wait before the next one, up to `kLongestWait`, so
// that such a picture costs what its changes cost; a change that comes once a refinement has stood that
// long starts again from a second.
// Plain bookkeeping, fed by the video pipeline on the session's queue.
#include <cstdint>
#include <optional>

#include "foundation/Clock.h"

namespace velkora {

class RefinementSchedule {
public:
    static constexpr Duration kRefineAfter = std::chrono::seconds(1);
    // A starved picture is refined once it has stood still for this many frames of the stream, and for at
    // least `kStarvedStillMin`: long enough that the next frame of a moving picture has come by then.
    static constexpr int kStarvedStillFrames = 3;
    static constexpr Duration kStarvedStillMin = std::chrono::milliseconds(50);
    // A starved picture's quick step, once it stood still for a frame and at least this long.
    static constexpr Duration kQuickStillMin = std::chrono::milliseconds(25);

    static constexpr Duration kStaleWithin = std::chrono::seconds(2);
    static constexpr Duration kLongestWait = std::chrono::seconds(30);

    // The stream's frame rate, for how long a starved picture waits.
    void setFrameRate(int fps) { fps_ = fps > 0 ? fps : 60; }
    // A frame of the picture captured at `picture` came out of the stream's encoder with `bytes`; the
    // stream's rate gives a frame `shareBytes`. A frame larger than its share was starved, and so are the
    // frames after it until one comes out at a tenth of that one's size: the rate control spent the buffer
    // on it and holds the next ones to what the rate refills, whatever their picture needs.
    void frameEncoded(Instant picture, int64_t bytes, int64_t shareBytes);
    // How long after its capture the picture captured at `picture` is refined, once it stands still.
    Duration delay(Instant picture) const;
    // The newest picture encoded is the one captured at `picture`, and its frames are starved.
    bool starved(Instant picture) const { return starvedBytes_ != 0 && lastPicture_ == picture; }
    // How long after its capture the picture captured at `picture` gets a refinement's quick step: only a
    // starved one, refined early.
    std::optional<Duration> quickDelay(Instant picture) const;
    // A refinement went out at `at`.
    void refined(Instant at) { lastRefinement_ = at; }
    // A stream frame of a changed picture went to the encoder at `at`; true when that made the wait longer.
    bool changed(Instant at);
    // The wait for a picture that was not starved: a second, or longer while the picture keeps changing.
    Duration wait() const { return wait_; }

private:
    std::optional<Instant> lastPicture_;  // the newest picture encoded
    int64_t starvedBytes_ = 0;             // the starved frame's size; 0: the stream is not starved
    int fps_ = 60;
    std::optional<Instant> lastRefinement_;  // the last refinement, until the first change after it
    Duration wait_ = kRefineAfter;
};

}  // namespace velkora
