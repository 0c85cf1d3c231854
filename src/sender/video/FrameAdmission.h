#pragma once
// Frame admission: for each captured frame, encode now, hold it for one later retry, or fold it into the
// retry already armed. It keeps the encoder at the stream's frame rate while the last change on screen
// is still encoded after the picture stops (a trailing-edge hold). Times are continuous-clock seconds
// passed in by the caller. Owned by the session and used only on its queue.
#include <cstdint>
#include <optional>
#include <variant>

#include "foundation/Executor.h"

namespace velkora {

struct FrameRateLimiter {
    int fps = 60;
    std::optional<double> nextDeadline;  // earliest time the next frame may be admitted

    FrameRateLimiter() = default;
    explicit FrameRateLimiter(int rate) : fps(rate < 1 ? 1 : rate) {}
    double period() const { return 1.0 / double(fps < 1 ? 1 : fps); }
};

// Where a submitted video frame came from (feeds the diagnostics).
// A convergence frame is the unchanged picture once more through the stream's encoder while a starved frame
// shows it coarsely; a quick refinement is a refinement's first step.
enum class FrameSubmitKind : uint8_t {
    live = 0, heldRetry = 1, dropReplay = 2, reconnectReplay = 3, windowComposite = 4, refinement = 5, convergence = 6,
    quickRefinement = 7
};

// Where a frame came from: the capture stream, or a Window-mode composite.
enum class FrameSource : uint8_t { display, workspace };

// A frame waiting for its retry; the retry encodes whatever the last frame holds then.
struct HeldFrame {
    int64_t pts = 0;
    uint64_t generation = 0;
    FrameSource source = FrameSource::display;
};

struct FrameAdmission {
    // How far before its deadline, as a share of the period, a frame still counts as on time.
    static constexpr double kDeadlineTolerance = 0.25;

    struct Admit {
        bool operator==(const Admit&) const = default;
    };
    struct Hold {
        double until;
        bool operator==(const Hold&) const = default;
    };
    struct Coalesce {
        bool operator==(const Coalesce&) const = default;
    };
    using Decision = std::variant<Admit, Hold, Coalesce>;

    FrameRateLimiter limiter;
    std::optional<double> retryAt;
    // When the frame admitted last came (a retried frame: when it was held), and when the frame now held
    // came, while it alone waits for being early.
    std::optional<double> lastArrival;
    std::optional<double> heldArrival;
    std::optional<HeldFrame> heldFrame;
    Timer heldFrameTimer;
    // The held frame was admitted and waits only for a free encoder slot: it goes as soon as one frees,
    // without a second rate decision (its timer is only the fallback).
    bool heldForEncoder = false;

    // The rate decision for one captured frame, or for the retry of a held one (`retry`).
    Decision offer(double now, bool retry = false);
    // After an admit, when the encoder is full: hold the frame for the next free encoder slot, with a
    // retry a period on as the fallback (never an admit).
    Decision holdForEncoder(double now);

    // Forgets the held frame, its retry time and its timer.
    void dropHeldFrame() {
        retryAt.reset();
        heldArrival.reset();
        heldFrame.reset();
        heldForEncoder = false;
        if (heldFrameTimer) heldFrameTimer->cancel();
        heldFrameTimer.reset();
    }
};

}  // namespace velkora
