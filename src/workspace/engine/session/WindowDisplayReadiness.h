#pragma once
// A Window-mode start whose listing shows no display waits for one: it looks once at once, lights the
// screen first when the user asked for this connection, then polls the listing 16 times 0.5 s apart. When
// nobody asked and the screen is dark it goes on in further rounds of 16 polls, never lighting it, for as
// long as the screen stays dark; otherwise it gives up with no display after one round. Every listing is
// preceded by the session guard: a stopped sender or a connection that is no longer the start's ends the
// wait with a cancellation. A listing that fails counts as one without a display. Steps run on the given
// queue (the sender's); the listings answer on any thread and come back to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

// What the wait asks of its session; every call comes on the wait's queue.
class WindowDisplayReadinessHost {
public:
    virtual ~WindowDisplayReadinessHost() = default;
    // The sender is not stopped and `generation` is its application-ready connection.
    virtual bool isCurrent(uint64_t generation) const = 0;
    // The connection `generation` is admitted and its user asked for it.
    virtual bool isWakeRequestedByUser(uint64_t generation) const = 0;
    virtual bool displaysAsleep() = 0;
    // Lights the screen; 0 on success.
    virtual int32_t promoteInteractiveWake() = 0;
};

class WindowDisplayReadiness : public std::enable_shared_from_this<WindowDisplayReadiness> {
public:
    static constexpr Duration kPoll = std::chrono::milliseconds(500);
    static constexpr int kPollsPerRound = 16;
    static constexpr Duration kListingAge = std::chrono::seconds(2);
    static constexpr Duration kListingLimit = std::chrono::seconds(30);

    // A display, none when the wait gave up, or a cancellation.
    using Done = std::function<void(Result<std::optional<MonitorDescription>>)>;
    using LogLine = std::function<void(std::string_view)>;

    // Starts the wait for connection `generation`; `done` runs once, on `queue`.
    static void start(std::shared_ptr<WindowDisplayReadinessHost> host, std::shared_ptr<Scheduler> queue,
                      ShareableContent::Fetch& fetch, LogLine log, uint64_t generation, Done done);

    WindowDisplayReadiness(std::shared_ptr<WindowDisplayReadinessHost> host, std::shared_ptr<Scheduler> queue,
                           ShareableContent::Fetch& fetch, LogLine log, uint64_t generation, Done done);

    // One listing's main or first display; none when the listing fails. `done` runs on any thread.
    static void fetchMainOrFirstDisplay(ShareableContent::Fetch& fetch,
                                        std::function<void(std::optional<MonitorDescription>)> done);

private:
    void run();
    // The guard, then one listing; `next` runs on the queue when it shows no display.
    void look(std::function<void(WindowDisplayReadiness&)> next);
    void poll(int count);
    void decide();
    void finish(Result<std::optional<MonitorDescription>> result);

    std::shared_ptr<WindowDisplayReadinessHost> host_;
    std::shared_ptr<Scheduler> queue_;
    ShareableContent::Fetch& fetch_;
    LogLine log_;
    uint64_t generation_;
    Done done_;
    Instant started_{};
    bool wakeRequested_ = false;
};

}  // namespace velkora
