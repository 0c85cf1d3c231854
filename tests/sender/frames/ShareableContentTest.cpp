// The program's shared capture listing: slow listings are logged, reconfigurations invalidate the cache.
#include <gtest/gtest.h>

#include "sender/capture/ShareableContent.h"
#include "support/FakeShareableContentSource.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Fetch = ShareableContent::Fetch;

// With count 2 the displays are built from 100 and 101. The tests look only at how many come back,
// which is enough to tell one listing from the next.
ShareableContentSnapshot withDisplays(int count) {
    ShareableContentSnapshot snapshot;
    for (int i = 0; i < count; ++i) snapshot.displays.push_back(MonitorDescription{uint32_t(100 + i)});
    return snapshot;
}

// Members are initialised in the order they stand here, so source and scheduler must be declared
// before content, whose initializer uses both.
struct SharedListing : ::testing::Test {
    std::shared_ptr<testing::FakeShareableContentSource> source = std::make_shared<testing::FakeShareableContentSource>();
    testing::ManualScheduler scheduler;
    std::vector<std::string> lines;
    std::unique_ptr<ShareableContent> content = std::make_unique<ShareableContent>(
        source, scheduler, [this](std::string_view line) { lines.emplace_back(line); });

    std::vector<Fetch::Outcome> answers;
    void request(Fetch::Freshness freshness) {
        // The outcome arrives through the callback, not as a return value. Draining runs what is
        // due now, so a request the cache can serve has its answer on return, while one that needs
        // a listing stays in source->pending until the test answers it.
        content->fetch().value(freshness, 10s, [this](Fetch::Outcome outcome) { answers.push_back(std::move(outcome)); });
        scheduler.drain();
    }
};

TEST_F(SharedListing, AListingOfThreeSecondsIsLoggedAsSlow) {
    request(Fetch::Freshness::maxAge(2s));
    ASSERT_EQ(source->pending.size(), 1u);
    // The time passes while the listing is still pending, which gives the 3000 ms in the line. The
    // listing then fails, so the slow line does not depend on success.
    scheduler.advance(3s);
    source->answer(failure("the server went away"));
    scheduler.drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "captureService: shareable content took 3000 ms — the display server is answering slowly, usually because "
                        "another program is sending it many requests");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok());
}

TEST_F(SharedListing, AMonitorAddedDuringAListingStillAnswersItsWaitersButIsNotServedLater) {
    request(Fetch::Freshness::maxAge(2s));
    // No time passes in this test, so the second listing below cannot come from the 2 s age limit,
    // only from this reconfiguration.
    source->reconfigure();
    source->answer(withDisplays(1));
    scheduler.drain();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok());
    EXPECT_EQ(answers[0]->value.displays.size(), 1u);

    request(Fetch::Freshness::maxAge(2s));  // lists again
    ASSERT_EQ(source->pending.size(), 1u);
    source->answer(withDisplays(2));
    scheduler.drain();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]->value.displays.size(), 2u);
    request(Fetch::Freshness::maxAge(2s));  // served from the cache
    EXPECT_TRUE(source->pending.empty());
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_TRUE(lines.empty());
}

TEST_F(SharedListing, EndingTheListingStopsTheSource) {
    content.reset();
    EXPECT_EQ(source->stops, 1);
}

}  // namespace
}  // namespace velkora
