#pragma once
// Waits until the shared display listing shows one display: asks the listing for answers (each request
// limited to 1 s, joining a listing already in flight instead of piling new ones onto a slow server),
// pauses 0.25 s between answers that do not show it yet, tells the user once after 3 s that the listing is
// slow (45 s waits only), and gives up at the time limit or after 20 answers without the display. A
// caller's abandon test, asked before every request, ends the wait quietly with a cancellation.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/displays/MonitorListing.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class DisplayConfiguration;

class DisplayListingWait : public std::enable_shared_from_this<DisplayListingWait> {
public:
    static constexpr Duration kStandardLimit = std::chrono::seconds(45);
    static constexpr Duration kRequestLimit = std::chrono::seconds(1);
    static constexpr Duration kPause = std::chrono::milliseconds(250);
    static constexpr Duration kSlowNotice = std::chrono::seconds(3);
    static constexpr int kAnswerLimit = 20;
    // The error codes of the three ways the wait gives up.
    static constexpr int kTimedOut = 13;
    static constexpr int kNoDisplays = 4;
    static constexpr int kNeverListed = 3;

    struct Request {
        uint32_t displayID = 0;
        // When present, a listed display counts only with this size (each side truncated to a whole pixel).
        std::optional<std::pair<double, double>> expectedSize;
        Duration limit = kStandardLimit;
        // True once the work the wait serves is moot.
        std::function<bool()> abandoned;
    };
    struct Reports {
        std::function<void(std::string_view)> log;
        std::function<void(std::string)> status;  // the user's status text
        // The display was found after `answers` answers.
        std::function<void(uint32_t displayID, int answers)> listed;
        // How the display server describes the display now, for the never-listed error.
        std::function<std::string(uint32_t displayID)> describe;
    };
    using Done = std::function<void(Result<MonitorDescription>)>;

    // A `describe` that reads the display from `displays` (the program's, which outlives every wait) as the
    // display server sees it now; none without a display service.
    static std::function<std::string(uint32_t displayID)> readingFrom(DisplayConfiguration* displays);

    // Starts a wait whose rounds and pauses run on `scheduler`; `done` runs once, on any thread.
    static std::shared_ptr<DisplayListingWait> start(ShareableContent::Fetch& fetch, Scheduler& scheduler,
                                                     Request request, Reports reports, Done done);
    // Ends the wait at once with a cancellation; the listing itself runs on for its other waiters.
    void cancel();

    DisplayListingWait(std::shared_ptr<ShareableContent::Fetch> fetch, Scheduler& scheduler, Request request,
                       Reports reports, Done done);

private:
    void round();
    void answered(ShareableContent::Fetch::Outcome outcome);
    void finish(Result<MonitorDescription> result);
    void fail(Error error) { finish(unexpected(std::move(error))); }
    void logLine(std::string_view line) const;
    int64_t elapsedMilliseconds() const;

    std::weak_ptr<ShareableContent::Fetch> fetch_;
    Scheduler& scheduler_;
    Request request_;
    Reports reports_;
    Done done_;
    Instant started_;
    ShareableContent::Fetch::Freshness policy_;
    int answersWithout_ = 0;
    bool announced_ = false;
    std::mutex lock_;
    std::shared_ptr<ShareableContent::Fetch::Request> pending_;
    bool finished_ = false;
    std::atomic<bool> cancelled_{false};
};

}  // namespace velkora
