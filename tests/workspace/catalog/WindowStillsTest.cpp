// The stills a window browser sends its device, over a capture whose answers the test gives, a listing
// the test makes and a scheduler the test moves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"

#include "support/JpegPicture.h"
#include "support/ManualScheduler.h"
#include "workspace/catalog/WindowStills.h"

namespace velkora {
namespace {

using testing::JpegPicture;
using testing::ManualScheduler;

PixelBuffer greyPicture(int width, int height, uint8_t grey) {
    uint8_t* pixels = nullptr;
    PixelBuffer picture = PixelBuffer::allocate(width, height, &pixels);
    std::fill(pixels, pixels + size_t(width) * size_t(height) * 4, grey);
    return picture;
}

// A capture that answers when the test says; every call is kept in order.
struct HeldCapture final : StillCapture {
    struct Call {
        uint32_t id = 0;
        bool display = false;
        std::vector<uint32_t> leftOut;
        Done done;
    };
    std::vector<Call> calls;
    size_t answered = 0;
    void captureWindow(uint32_t windowID, Done done) override { calls.push_back({windowID, false, {}, std::move(done)}); }
    void captureDisplay(uint32_t displayID, std::vector<uint32_t> leftOut, Done done) override {
        calls.push_back({displayID, true, std::move(leftOut), std::move(done)});
    }
    size_t waiting() const { return calls.size() - answered; }
    void answer(Result<PixelBuffer> picture) {
        ASSERT_LT(answered, calls.size());
        auto done = std::move(calls[answered++].done);
        done(std::move(picture));
    }
};

WindowCatalogEntry stillWindow(uint32_t id, uint64_t generation = 1) {
    WindowCatalogEntry entry;
    entry.windowID = id;
    entry.generation = generation;
    entry.pid = 10;
    entry.bundleID = "editor";
    entry.frame = {0, 0, 800, 600};
    return entry;
}

DisplayCatalogEntry stillDisplay(uint32_t id, double x, double width, double height) {
    DisplayCatalogEntry entry;
    entry.displayID = id;
    entry.frame = {x, 0, width, height};
    return entry;
}

struct StillsRig {
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<HeldCapture> capture = std::make_shared<HeldCapture>();
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> logged;
    bool ownerChecking = false;
    // The listing that a monitor still asks for; none: it fails.
    std::optional<ShareableContentSnapshot> listing = ShareableContentSnapshot{};
    std::shared_ptr<WindowStills> stills;

    StillsRig() {
        WindowStills::Services services;
        services.queue = queue;
        services.capture = capture;
        services.list = [this](auto done) {
            if (listing) done(*listing);
            else done(failure("no listing"));
        };
        services.ownPid = 99;
        services.shieldWindows = [] { return std::vector<uint32_t>{777}; };
        services.ownerCheckInProgress = [this] { return ownerChecking; };
        services.log = [this](std::string_view line) { logged.emplace_back(line); };
        stills = WindowStills::make(true, services, [this](const nlohmann::ordered_json& message) { sent.push_back(message); });
    }
    void list(std::vector<WindowCatalogEntry> windows) {
        WindowCatalogSnapshot snapshot;
        snapshot.windows = std::move(windows);
        stills->setSnapshot(snapshot);
    }
    void ask(const nlohmann::json& request) {
        stills->handle(StillRequest::read(request));
        queue->drain();
    }
    void answer(Result<PixelBuffer> picture) {
        capture->answer(std::move(picture));
        queue->drain();
    }
    std::vector<nlohmann::ordered_json> of(const std::string& type) const {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& message : sent)
            if (message["type"] == type) found.push_back(message);
        return found;
    }
};

TEST(StillRequest, ReadsWidthsIdsAndDetailWithTheirDefaults) {
    struct Case {
        const char* name;
        nlohmann::json max;
        int width;
    };
    const Case cases[] = {{"below the least", 30, 64}, {"above the most", 2000, 640}, {"missing", nullptr, 240},
                          {"text", "320", 240},         {"fraction", 300.5, 240},      {"negative", -5, 64},
                          {"huge", 18446744073709551615ull, 640}};
    for (const Case& c : cases) {
        nlohmann::json request{{"type", "windowThumbnailRequest"}};
        if (!c.max.is_null()) request["max"] = c.max;
        EXPECT_EQ(StillRequest::read(request).width, c.width) << c.name;
    }
    nlohmann::json many = nlohmann::json::array();
    for (int i = 1; i <= 60; ++i) many.push_back(i);
    EXPECT_EQ(StillRequest::read({{"ids", many}}).windowIDs.size(), 48u);
    const auto mixed = StillRequest::read({{"ids", {-1, 4294967296ull, 4294967295ull, "7", 8}}, {"displays", {3, -3, 1.5}}});
    EXPECT_EQ(mixed.windowIDs, (std::vector<uint32_t>{4294967295u, 8}));
    EXPECT_EQ(mixed.displayIDs, (std::vector<uint32_t>{3}));
    EXPECT_FALSE(StillRequest::read({{"detail", {{"id", 3}, {"maxSide", 17}}}}).detail);
    EXPECT_TRUE(StillRequest::read({{"detail", {{"id", 3}, {"maxSide", 1280}}}}).detail);
}

TEST(WindowStills, NothingIsTakenBeforeTheFirstListingNorForAWindowItDoesNotList) {
    StillsRig f;
    f.ask({{"ids", {5}}});
    EXPECT_TRUE(f.capture->calls.empty());
    f.list({stillWindow(5)});
    f.ask({{"ids", {6}}});
    EXPECT_TRUE(f.capture->calls.empty());
    EXPECT_TRUE(f.sent.empty());
}

TEST(WindowStills, FiveWindowsAreTakenTwoAtATimeAndAllAnswered) {
    StillsRig f;
    f.list({stillWindow(1), stillWindow(2), stillWindow(3), stillWindow(4), stillWindow(5, 9)});
    f.ask({{"ids", {1, 2, 3, 4, 5}}, {"max", 240}});
    for (int answered = 0; answered < 5; ++answered) {
        EXPECT_LE(f.capture->waiting(), 2u);
        EXPECT_EQ(f.capture->waiting(), std::min<size_t>(2, 5 - answered));
        f.answer(greyPicture(800, 600, 200));
    }
    const auto answers = f.of("windowThumbnail");
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i]["id"], i + 1);
        EXPECT_FALSE(answers[i].contains("stale"));
        auto picture = JpegPicture::fromBase64(answers[i]["jpeg"]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 240);
        EXPECT_EQ(picture->height, 180);
    }
    EXPECT_EQ(answers[4]["gen"], 9);
}

TEST(WindowStills, AYoungStillIsSentFromMemoryAndAWiderOneIsTakenAgain) {
    StillsRig f;
    f.list({stillWindow(1)});
    f.ask({{"ids", {1}}, {"max", 320}});
    f.answer(greyPicture(800, 600, 90));
    ASSERT_EQ(f.sent.size(), 1u);
    f.queue->advance(std::chrono::milliseconds(3900));
    f.ask({{"ids", {1}}, {"max", 240}});
    EXPECT_EQ(f.capture->calls.size(), 1u);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1]["jpeg"], f.sent[0]["jpeg"]);
    f.ask({{"ids", {1}}, {"max", 400}});
    ASSERT_EQ(f.capture->calls.size(), 2u);
    f.answer(greyPicture(800, 600, 90));
    ASSERT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(JpegPicture::fromBase64(f.sent[2]["jpeg"])->width, 400);
}

TEST(WindowStills, AFailedCaptureSendsTheOldStillAsStaleOrSaysWhyThereIsNone) {
    StillsRig f;
    WindowCatalogEntry hidden = stillWindow(2);
    hidden.availability = WindowAvailability::offscreen;
    WindowCatalogEntry staged = stillWindow(3);
    staged.inStageStrip = true;
    f.list({stillWindow(1), hidden, staged});
    f.ask({{"ids", {1}}});
    f.answer(greyPicture(800, 600, 90));
    const std::string stored = f.sent.at(0)["jpeg"];
    f.queue->advance(std::chrono::seconds(5));
    f.ask({{"ids", {1, 2, 3}}});
    // The staged window is never captured on its own.
    ASSERT_EQ(f.capture->waiting(), 2u);
    f.answer(failure("gone", 3));
    f.answer(failure("hidden", 3));
    ASSERT_EQ(f.sent.size(), 4u);
    std::map<uint32_t, nlohmann::ordered_json> answers;
    for (size_t i = 1; i < f.sent.size(); ++i) answers[f.sent[i]["id"].get<uint32_t>()] = f.sent[i];
    EXPECT_EQ(answers[1]["jpeg"], stored);
    EXPECT_EQ(answers[1]["stale"], true);
    EXPECT_EQ(answers[2]["unavailable"], true);
    EXPECT_EQ(answers[2]["reason"], "offscreen");
    EXPECT_EQ(answers[3]["reason"], "stageStrip");
    EXPECT_NE(std::find(f.logged.begin(), f.logged.end(), "workspace: still failed window=1 app=editor state=visible code=3"),
              f.logged.end());
}

TEST(WindowStills, StillsUnderWayAreNotSentAfterStopOrAnAuthorityChange) {
    StillsRig f;
    f.list({stillWindow(1), stillWindow(2)});
    f.ask({{"ids", {1}}});
    f.stills->setAuthority(false);
    f.stills->setAuthority(true);  // a new period: the still of the old one is dropped
    f.answer(greyPicture(800, 600, 90));
    EXPECT_TRUE(f.sent.empty());
    f.ask({{"ids", {2}}});
    f.stills->stop();
    f.answer(greyPicture(800, 600, 90));
    f.ask({{"ids", {1, 2}}});
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.capture->calls.size(), 2u);
}

TEST(WindowStills, ALiveTilePictureIsUsedInsteadOfACapture) {
    StillsRig f;
    f.list({stillWindow(1)});
    f.stills->setLiveFrames([](uint32_t id) -> std::optional<WindowBrowserService::LiveWindowFrame> {
        if (id != 1) return std::nullopt;
        return WindowBrowserService::LiveWindowFrame{greyPicture(1000, 700, 50), {100, 50, 800, 600}};
    });
    f.ask({{"ids", {1}}, {"max", 200}});
    EXPECT_TRUE(f.capture->calls.empty());
    ASSERT_EQ(f.sent.size(), 1u);
    auto picture = JpegPicture::fromBase64(f.sent[0]["jpeg"]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 200);
    EXPECT_EQ(picture->height, 150);
}

TEST(WindowStills, TheDetailDisplayGoesFirstAndEveryStillLeavesThisProgramsWindowsOut) {
    StillsRig f;
    ListedWindow ours;
    ours.windowID = 4242;
    ours.processID = 99;
    ListedWindow theirs;
    theirs.windowID = 5151;
    theirs.processID = 10;
    f.listing->windows = {ours, theirs};
    f.stills->setDisplays({stillDisplay(1, 0, 1920, 1080), stillDisplay(2, 1920, 1920, 1080), stillDisplay(3, 3840, 1920, 1080),
                           stillDisplay(4, 5760, 2560, 1440)});
    f.ask({{"displays", {1, 2, 3, 4}}, {"max", 240}, {"detail", {{"id", 3}, {"maxSide", 1600}, {"region", {0, 0, 32, 64}}}}});
    std::vector<uint32_t> order;
    while (f.capture->waiting()) {
        const auto& call = f.capture->calls[f.capture->answered];
        EXPECT_TRUE(call.display);
        EXPECT_EQ(call.leftOut, (std::vector<uint32_t>{777, 4242}));
        order.push_back(call.id);
        f.answer(greyPicture(call.id == 4 ? 2560 : 1920, call.id == 4 ? 1440 : 1080, 120));
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2, 4}));
    const auto answers = f.of("displayThumbnail");
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["id"], 3);
    EXPECT_EQ(answers[0]["detail"], 1600);
    EXPECT_EQ(answers[0]["detailRegion"], nlohmann::ordered_json({0, 0, 32, 64}));
    auto detail = JpegPicture::fromBase64(answers[0]["jpeg"]);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->width, 960);
    EXPECT_EQ(detail->height, 1080);
    EXPECT_FALSE(answers[1].contains("detail"));
    auto wide = JpegPicture::fromBase64(answers[3]["jpeg"]);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 240);
    EXPECT_EQ(wide->height, 134);

    // The next run waits 2 s from this one's start.
    f.queue->advance(std::chrono::milliseconds(1500));
    f.ask({{"displays", {1}}});
    EXPECT_EQ(f.capture->waiting(), 0u);
    f.queue->advance(std::chrono::milliseconds(500));
    f.ask({{"displays", {1}}});
    EXPECT_EQ(f.capture->waiting(), 1u);
}

TEST(WindowStills, NoMonitorStillGoesOutDuringTheOwnerCheckOrWithoutAListingOfOurWindows) {
    StillsRig owner;
    owner.stills->setDisplays({stillDisplay(1, 0, 1920, 1080), stillDisplay(2, 1920, 1920, 1080)});
    owner.ownerChecking = true;
    owner.ask({{"displays", {1, 2}}});
    EXPECT_TRUE(owner.capture->calls.empty());
    // It begins while a picture is taken: that one and the rest of the run are dropped.
    owner.ownerChecking = false;
    owner.queue->advance(std::chrono::seconds(2));
    owner.ask({{"displays", {1, 2}}});
    ASSERT_EQ(owner.capture->waiting(), 1u);
    owner.ownerChecking = true;
    owner.answer(greyPicture(1920, 1080, 10));
    EXPECT_EQ(owner.capture->waiting(), 0u);
    EXPECT_TRUE(owner.of("displayThumbnail").empty());

    StillsRig unlisted;
    unlisted.listing.reset();
    unlisted.stills->setDisplays({stillDisplay(1, 0, 1920, 1080)});
    unlisted.ask({{"displays", {1}}});
    EXPECT_TRUE(unlisted.capture->calls.empty());
    // The run ended: once the listing answers again, the next one is taken.
    unlisted.listing = ShareableContentSnapshot{};
    unlisted.queue->advance(std::chrono::seconds(2));
    unlisted.ask({{"displays", {1}}});
    EXPECT_EQ(unlisted.capture->waiting(), 1u);
}

TEST(WindowStills, ADetailForADisplayOfThisProgramIsDroppedAndOnlyTheListedDisplaysAreTaken) {
    StillsRig f;
    DisplayCatalogEntry ours = stillDisplay(3, 3840, 1920, 1080);
    ours.isDrox = true;
    f.stills->setDisplays({stillDisplay(1, 0, 1920, 1080), stillDisplay(2, 1920, 1920, 1080), ours});
    f.ask({{"displays", {2, 9}}, {"detail", {{"id", 3}, {"maxSide", 1280}}}});
    ASSERT_EQ(f.capture->waiting(), 1u);
    EXPECT_EQ(f.capture->calls[0].id, 2u);
    f.answer(greyPicture(1920, 1080, 10));
    EXPECT_EQ(f.capture->waiting(), 0u);
    ASSERT_EQ(f.of("displayThumbnail").size(), 1u);
    EXPECT_FALSE(f.of("displayThumbnail")[0].contains("detail"));

    // Only a detail: that display alone.
    StillsRig alone;
    alone.stills->setDisplays({stillDisplay(1, 0, 1920, 1080), stillDisplay(2, 1920, 1920, 1080)});
    alone.ask({{"detail", {{"id", 2}, {"maxSide", 960}}}});
    ASSERT_EQ(alone.capture->waiting(), 1u);
    EXPECT_EQ(alone.capture->calls[0].id, 2u);
}

// A picture no JPEG squeezes much: every byte is noise.
PixelBuffer noisePicture(int width, int height, uint32_t seed) {
    uint8_t* pixels = nullptr;
    PixelBuffer picture = PixelBuffer::allocate(width, height, &pixels);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size_t(width) * size_t(height) * 4; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixels[i] = uint8_t(state);
    }
    return picture;
}

void answerAll(StillsRig& f) {
    while (f.capture->waiting() > 0) f.answer(greyPicture(800, 600, 90));
}

TEST(WindowStills, AFloodOfRequestsCapturesAtThePaceAndAnswersTheRestFromTheLastStill) {
    StillsRig f;
    f.list({stillWindow(1), stillWindow(2), stillWindow(3)});
    // 20,000 requests over 20 seconds, every other one for a wider still than the last: each would be
    // a capture if nothing held them back.
    std::map<uint32_t, std::vector<double>> sentAt;
    for (int step = 0; step < 200; ++step) {
        for (int i = 0; i < 100; ++i) {
            f.ask({{"ids", {1, 2, 3}}, {"max", i % 2 ? 640 : 64}});
            answerAll(f);
        }
        f.queue->advance(std::chrono::milliseconds(100));
    }
    const double seconds = 20;
    std::map<uint32_t, int> captures;
    for (const auto& call : f.capture->calls) ++captures[call.id];
    for (uint32_t id : {1u, 2u, 3u}) {
        EXPECT_GE(captures[id], 5) << "window " << id << " is still captured now and then";
        EXPECT_LE(captures[id], int(seconds / ThumbnailScheduler::kCaptureSpacing) + 1) << "window " << id;
    }
    std::map<uint32_t, int> answers;
    for (const auto& answer : f.of("windowThumbnail")) {
        ++answers[answer["id"].get<uint32_t>()];
        EXPECT_TRUE(answer.contains("jpeg"));
    }
    for (uint32_t id : {1u, 2u, 3u}) {
        // Besides each capture's own answer, the rest are answered from the last still, at most once a
        // second, or not at all.
        EXPECT_GT(answers[id], captures[id]) << "window " << id;
        EXPECT_LE(answers[id], captures[id] + int(seconds / ThumbnailScheduler::kSendSpacing) + 1) << "window " << id;
    }
}

TEST(WindowStills, CapturesBeyondTheBurstWaitForThePaceAndAllComeInTime) {
    StillsRig f;
    std::vector<WindowCatalogEntry> windows;
    nlohmann::json first = nlohmann::json::array(), second = nlohmann::json::array();
    for (uint32_t id = 1; id <= 96; ++id) {
        windows.push_back(stillWindow(id));
        (id <= 48 ? first : second).push_back(id);
    }
    f.list(windows);
    f.ask({{"ids", first}});
    answerAll(f);
    EXPECT_EQ(f.capture->calls.size(), size_t(ThumbnailScheduler::kCaptureBurst)) << "a picker opening on 48 windows";
    f.ask({{"ids", second}});
    answerAll(f);
    EXPECT_EQ(f.capture->calls.size(), 48u) << "none beyond the burst at once";
    f.queue->advance(std::chrono::seconds(1));
    answerAll(f);
    EXPECT_GE(f.capture->calls.size(), 48u + 7u);
    EXPECT_LE(f.capture->calls.size(), 48u + size_t(ThumbnailScheduler::kCapturesPerSecond) + 1u);
    for (int second = 0; second < 6; ++second) {
        f.queue->advance(std::chrono::seconds(1));
        answerAll(f);
    }
    EXPECT_EQ(f.capture->calls.size(), 96u) << "every window asked for is taken in the end";
    EXPECT_EQ(f.of("windowThumbnail").size(), 96u);
}

TEST(WindowStills, APickerRefreshingAtItsOwnPaceGetsAFreshStillEachTime) {
    StillsRig f;
    f.list({stillWindow(1), stillWindow(2), stillWindow(3)});
    // The picker asks for a window again 8 s after its still came.
    for (int refresh = 0; refresh < 6; ++refresh) {
        const size_t before = f.sent.size();
        f.ask({{"ids", {1, 2, 3}}, {"max", 320}});
        ASSERT_EQ(f.capture->waiting(), 2u);
        for (int i = 0; i < 3; ++i) f.answer(greyPicture(800, 600, uint8_t(40 * refresh + i)));
        ASSERT_EQ(f.sent.size(), before + 3) << "refresh " << refresh;
        for (size_t i = before; i < f.sent.size(); ++i) {
            EXPECT_FALSE(f.sent[i].contains("stale")) << "refresh " << refresh;
            EXPECT_EQ(JpegPicture::fromBase64(f.sent[i]["jpeg"])->width, 320);
        }
        f.queue->advance(std::chrono::seconds(8));
    }
    EXPECT_EQ(f.capture->calls.size(), 18u);
}

TEST(WindowStills, TheStillsKeptStayWithinTheirBytesAndGoWhenTheBrowserStops) {
    StillsRig f;
    std::vector<WindowCatalogEntry> windows;
    std::vector<nlohmann::json> batches(3, nlohmann::json::array());
    for (uint32_t id = 1; id <= 120; ++id) {
        windows.push_back(stillWindow(id));
        batches[(id - 1) / 40].push_back(id);
    }
    f.list(windows);
    uint32_t seed = 1;
    const auto takeAll = [&] {
        for (int second = 0; second < 8; ++second) {
            while (f.capture->waiting() > 0) f.answer(noisePicture(640, 480, seed++));
            f.queue->advance(std::chrono::seconds(1));
        }
    };
    // A request at a time: no more than 64 wait.
    for (const auto& batch : batches) {
        f.ask({{"ids", batch}, {"max", 640}});
        takeAll();
    }
    size_t taken = 0;
    for (const auto& answer : f.of("windowThumbnail")) taken += base64Decode(answer["jpeg"].get<std::string>())->size();
    ASSERT_EQ(f.of("windowThumbnail").size(), 120u);
    ASSERT_GT(taken, WindowStills::kMaxStillBytes) << "the stills taken are more than may be kept";

    // Every capture fails now: a window answers with the still kept of it, or says it has none.
    const size_t before = f.sent.size();
    for (const auto& batch : batches) {
        f.ask({{"ids", batch}, {"max", 640}});
        for (int second = 0; second < 8; ++second) {
            while (f.capture->waiting() > 0) f.answer(failure("gone", 3));
            f.queue->advance(std::chrono::seconds(1));
        }
    }
    ASSERT_EQ(f.sent.size(), before + 120);
    size_t kept = 0, none = 0;
    for (size_t i = before; i < f.sent.size(); ++i) {
        if (f.sent[i].contains("jpeg")) kept += base64Decode(f.sent[i]["jpeg"].get<std::string>())->size();
        else ++none;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, WindowStills::kMaxStillBytes);
    EXPECT_GT(none, 0u);

    // Stopped, it keeps nothing to send.
    f.stills->stop();
    f.queue->advance(std::chrono::seconds(2));
    const size_t sentAtStop = f.sent.size();
    f.ask({{"ids", batches[0]}, {"max", 64}});
    EXPECT_EQ(f.sent.size(), sentAtStop);
}

}  // namespace
}  // namespace velkora
