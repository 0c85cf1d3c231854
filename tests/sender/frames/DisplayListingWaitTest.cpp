// Waiting until the shared listing shows a display: found when it appears, matched by size when asked,
// given up at the time limit or after twenty answers without it, and abandoned quietly.
#include <gtest/gtest.h>

#include <cerrno>

#include "sender/capture/DisplayListingWait.h"
#include "support/FakeShareableContentSource.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kDisplay = 7;

ShareableContentSnapshot listing(std::vector<MonitorDescription> displays) {
    ShareableContentSnapshot snapshot;
    snapshot.displays = std::move(displays);
    return snapshot;
}
MonitorDescription display(uint32_t id, int width = 1920, int height = 1080) {
    MonitorDescription d;
    d.displayID = id;
    d.pixels = PixelRect{0, 0, width, height};
    return d;
}

struct ListingWait : ::testing::Test {
    std::shared_ptr<testing::FakeShareableContentSource> source = std::make_shared<testing::FakeShareableContentSource>();
    testing::ManualScheduler scheduler;
    ShareableContent content{source, scheduler, [](std::string_view) {}};
    std::vector<std::string> lines, statuses;
    std::vector<std::pair<uint32_t, int>> listed;
    std::optional<Result<MonitorDescription>> outcome;
    bool abandon = false;
    int listings = 0;

    std::shared_ptr<DisplayListingWait> start(DisplayListingWait::Request request = {}) {
        if (request.displayID == 0) request.displayID = kDisplay;
        request.abandoned = [this] { return abandon; };
        DisplayListingWait::Reports reports;
        reports.log = [this](std::string_view line) { lines.emplace_back(line); };
        reports.status = [this](std::string text) { statuses.push_back(std::move(text)); };
        reports.listed = [this](uint32_t id, int answers) { listed.emplace_back(id, answers); };
        reports.describe = [](uint32_t id) { return "id=" + std::to_string(id) + " online=false"; };
        auto wait = DisplayListingWait::start(content.fetch(), scheduler, std::move(request), std::move(reports),
                                              [this](Result<MonitorDescription> r) { outcome = std::move(r); });
        scheduler.drain();
        return wait;
    }
    // Lets `span` pass in 50 ms steps; every listing asked for is answered by `answer` (none: silence).
    void run(Duration span, const std::function<std::optional<ShareableContentSnapshot>()>& answer) {
        for (Duration passed{}; passed < span && !outcome; passed += 50ms) {
            scheduler.advance(50ms);
            while (answer && !source->pending.empty()) {
                auto reply = answer();
                if (!reply) break;
                ++listings;
                source->answer(*reply);
                scheduler.drain();
            }
        }
    }
    int code() const { return outcome && !outcome->ok() ? outcome->error().code : 0; }
};

TEST_F(ListingWait, ADisplayThatAppearsTwoSecondsLaterIsReturnedWithItsAnswerCount) {
    start();
    const auto began = scheduler.now();
    run(5s, [&]() -> std::optional<ShareableContentSnapshot> {
        if (scheduler.now() - began < 2s) return listing({display(3)});
        return listing({display(3), display(kDisplay)});
    });
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->displayID, kDisplay);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, kDisplay);
    EXPECT_EQ(listed[0].second, listings);
    EXPECT_GE(listings, 7) << "one answer about every 0.25 s";
    EXPECT_LE(listings, 10);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ListingWait, AnExpectedSizeCountsInWholePixels) {
    struct Case {
        std::pair<double, double> expected;
        int listedWidth;
        bool found;
    } cases[] = {{{1512.9, 982.0}, 1512, true}, {{1512.9, 982.0}, 1513, false}};
    for (const auto& c : cases) {
        outcome.reset();
        DisplayListingWait::Request request;
        request.expectedSize = c.expected;
        auto wait = start(request);
        run(300ms, [&]() -> std::optional<ShareableContentSnapshot> { return listing({display(kDisplay, c.listedWidth, 982)}); });
        EXPECT_EQ(outcome.has_value() && outcome->ok(), c.found) << c.listedWidth;
        wait->cancel();
        scheduler.drain();
    }
}

TEST_F(ListingWait, TwentyAnswersWithoutTheDisplayGiveUp) {
    struct Case {
        std::vector<MonitorDescription> displays;
        int code;
        std::string textEnd;
    } cases[] = {{{}, DisplayListingWait::kNoDisplays, "may be locked"},
                 {{display(3)}, DisplayListingWait::kNeverListed, "(id=7 online=false)"}};
    for (const auto& c : cases) {
        outcome.reset();
        listings = 0;
        lines.clear();
        start();
        run(30s, [&]() -> std::optional<ShareableContentSnapshot> { return listing(c.displays); });
        ASSERT_EQ(code(), c.code);
        EXPECT_EQ(listings, DisplayListingWait::kAnswerLimit);
        const std::string& text = outcome->error().message;
        EXPECT_EQ(text.substr(text.size() - c.textEnd.size()), c.textEnd);
    }
    EXPECT_EQ(lines.back(), "virtual display never appeared in the display listing \u2014 display server state: id=7 online=false");
}

TEST_F(ListingWait, ASilentListingGivesUpAtTheLimitAndOnlyLongWaitsTellTheUser) {
    struct Case {
        Duration limit;
        bool notice;
    } cases[] = {{10s, false}, {45s, true}};
    for (const auto& c : cases) {
        outcome.reset();
        lines.clear();
        statuses.clear();
        DisplayListingWait::Request request;
        request.limit = c.limit;
        start(request);
        const auto began = scheduler.now();
        std::optional<Duration> noticeAt;
        for (int step = 0; step * 50ms < c.limit + 2s && !outcome; ++step) {
            scheduler.advance(50ms);
            if (!noticeAt && !statuses.empty()) noticeAt = scheduler.now() - began;
        }
        ASSERT_EQ(code(), DisplayListingWait::kTimedOut);
        const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(c.limit).count());
        EXPECT_EQ(lines.back(), "captureService: display 7 not listed after " + seconds + "000 ms (0 answers) \u2014 giving up");
        EXPECT_EQ(source->pending.size(), 1u) << "every round joined the one listing in flight";
        if (c.notice) {
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(lines.front(), "captureService: still waiting for the display server to list display 7 after 3000 ms");
            ASSERT_TRUE(noticeAt);
            EXPECT_EQ(*noticeAt, 3s);
        } else {
            EXPECT_TRUE(statuses.empty());
            EXPECT_EQ(lines.size(), 1u);
        }
        source->answer(failure("done"));
        scheduler.drain();
    }
}

TEST_F(ListingWait, AnAbandonedOrCancelledWaitEndsQuietly) {
    // Abandoned while a listing is pending: that round still runs to its answer, the next one cancels.
    start();
    abandon = true;
    run(1s, [&]() -> std::optional<ShareableContentSnapshot> { return listing({display(3)}); });
    EXPECT_EQ(code(), ECANCELED);
    EXPECT_EQ(listings, 1);

    // Cancelled: ends at once; the listing runs on for its other waiters.
    abandon = false;
    outcome.reset();
    auto wait = start();
    ASSERT_EQ(source->pending.size(), 1u);
    wait->cancel();
    scheduler.drain();
    EXPECT_EQ(code(), ECANCELED);
    EXPECT_EQ(source->pending.size(), 1u);
    EXPECT_TRUE(lines.empty());
    source->answer(failure("done"));
    scheduler.drain();
}

}  // namespace
}  // namespace velkora
