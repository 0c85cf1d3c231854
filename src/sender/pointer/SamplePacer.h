#pragma once
// When a reporter looks at something the display server shows (the pointer, its picture): at most every
// `interval`. With a source that tells of changes, a look comes only after one is told (as soon as the
// interval since the last look allows), or when a look asks for another within the interval (it found
// the reports held back, or something left to send), and otherwise every `recheck` for changes no notice
// tells of; with no `recheck` (a source that tells of every change) not at all until one is told. With a
// source that cannot tell, every `interval`. Runs on the owner's queue; the timer and the change notices
// hold the pacer weakly.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"

namespace velkora {

class SamplePacer : public std::enable_shared_from_this<SamplePacer> {
public:
    // Asks the source to tell of changes through the function it is given; none when it cannot.
    using Watch = std::function<std::shared_ptr<void>(std::function<void()> changed)>;
    // Looks once; true when the next look must come within an interval even if nothing is told.
    using Look = std::function<bool()>;

    SamplePacer(std::shared_ptr<Scheduler> queue, Duration interval, std::optional<Duration> recheck)
        : queue_(std::move(queue)), interval_(interval), recheck_(recheck) {}
    ~SamplePacer() { stop(); }

    // Looks `firstAfter` from now (at once, before returning, when zero), then as above until stopped.
    void start(Duration firstAfter, const Watch& watch, Look look);
    void stop();
    // The next look comes as soon as the interval since the last one allows (something changed that the
    // source does not tell of).
    void lookSoon();
    // With a source that tells of changes, the next look comes `after` from now unless one is due sooner
    // (a look that could not read, for which no notice may come).
    void lookAfter(Duration after);

private:
    void arm(Duration after);
    void fire();

    std::shared_ptr<Scheduler> queue_;
    Duration interval_;
    std::optional<Duration> recheck_;
    Look look_;
    std::shared_ptr<void> watching_;
    bool running_ = false;
    Instant lastLook_{};
    Instant due_{};
    Timer timer_;
};

}  // namespace velkora
