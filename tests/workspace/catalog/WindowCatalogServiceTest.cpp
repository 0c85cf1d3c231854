// The browser service's listing runs and what it sends the device, on a scheduler the test moves.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/TempHome.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalogMessage.h"
#include "workspace/catalog/WindowCatalogService.h"

namespace velkora {
namespace {

using testing::ManualScheduler;

// A lister whose listings finish when the test says.
struct HeldLister {
    std::vector<std::function<void(Result<ShareableContentSnapshot>)>> waiting;
    int stops = 0;
    void finish(Result<ShareableContentSnapshot> content) {
        ASSERT_FALSE(waiting.empty());
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(std::move(content));
    }
};

ShareableContentSnapshot oneWindow(const std::string& title) {
    ShareableContentSnapshot content;
    ListedWindow window;
    window.windowID = 500;
    window.processID = 10;
    window.wmInstance = "editor";
    window.wmClass = "Editor";
    window.title = title;
    window.onScreen = true;
    window.frame = {0, 0, 640, 480};
    content.windows.push_back(window);
    content.existing.emplace();
    (*content.existing)[500] = 10;
    return content;
}

struct Fixture {
    testing::TempHome home;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    HeldLister lister;
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> logged;
    int snapshots = 0;
    std::shared_ptr<WindowCatalogService> service;

    explicit Fixture(bool stills = true) {
        WindowCatalogService::Services services;
        services.queue = queue;
        services.list = [this](auto done) { lister.waiting.push_back(std::move(done)); };
        services.stopListing = [this] { ++lister.stops; };
        services.apps = std::make_shared<DesktopAppIdentities>(std::vector<std::string>{(home / "share").string()}, "");
        services.ownPid = 99;
        services.log = [this](std::string_view line) { logged.emplace_back(line); };
        service = WindowCatalogService::make("host-1", stills, services);
        service->sendMessage = [this](const nlohmann::ordered_json& message) { sent.push_back(message); };
        service->onSnapshot = [this](const WindowCatalogSnapshot&) { ++snapshots; };
    }
    void request(std::function<bool()> stillCurrent = {}) {
        service->handleRequest({{"type", "windowCatalogRequest"}}, std::move(stillCurrent));
        queue->drain();
    }
};

TEST(WindowCatalogService, CatalogRequestsCloserThanHalfASecondStartOneListing) {
    Fixture f;
    f.request();
    f.queue->advance(300ms);
    f.request();
    EXPECT_EQ(f.lister.waiting.size(), 1u);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    ASSERT_EQ(f.sent.size(), 1u);
    f.queue->advance(300ms);  // 0.6 s after the first
    f.request();
    EXPECT_EQ(f.lister.waiting.size(), 1u);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[0]["windows"][0]["gen"], f.sent[1]["windows"][0]["gen"]);
    EXPECT_EQ(f.snapshots, 2);
}

TEST(WindowCatalogService, RefreshesDuringAListingFoldIntoOneFollowUp) {
    const struct {
        std::vector<bool> wishes;
        bool followUpSends;
    } cases[] = {{{false, true, false}, true}, {{false}, false}};
    for (const auto& c : cases) {
        Fixture f;
        f.service->scheduleRefresh(false);
        f.queue->drain();
        for (bool wish : c.wishes) f.service->scheduleRefresh(wish);
        f.queue->drain();
        ASSERT_EQ(f.lister.waiting.size(), 1u);
        f.lister.finish(oneWindow("Notes"));
        f.queue->drain();
        EXPECT_TRUE(f.sent.empty());
        ASSERT_EQ(f.lister.waiting.size(), 1u) << "one follow-up listing";
        f.lister.finish(oneWindow("Notes"));
        f.queue->drain();
        EXPECT_EQ(f.sent.size(), c.followUpSends ? 1u : 0u);
        EXPECT_TRUE(f.lister.waiting.empty());
    }
}

TEST(WindowCatalogService, SlowListingIsLoggedOnceWhenAnotherWaits) {
    Fixture f;
    f.request();
    f.queue->advance(4s);
    f.service->scheduleRefresh(false);
    f.queue->drain();
    f.queue->advance(1s);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    std::vector<std::string> lines;
    for (const auto& line : f.logged)
        if (line.find("window listing") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"workspace: window listing still running after 4 s; newer listings wait",
                                                "workspace: window listing finished after 5 s"}));
}

TEST(WindowCatalogService, FailedListingSendsTheUnavailableForm) {
    Fixture f;
    f.request();
    f.lister.finish(failure("no display"));
    f.queue->drain();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].dump(), R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable"})");
    EXPECT_EQ(f.snapshots, 0);
}

TEST(WindowCatalogService, StoppedServiceSendsNothingFromAListingUnderWay) {
    Fixture f;
    f.request();
    f.service->stop();
    f.queue->drain();
    EXPECT_EQ(f.lister.stops, 1);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    EXPECT_TRUE(f.sent.empty());
    f.queue->advance(1s);
    f.request();
    EXPECT_TRUE(f.lister.waiting.empty());
}

TEST(WindowCatalogService, InactiveServiceAndStalePeekRequestsAreDropped) {
    Fixture f(false);
    f.request([] { return false; });
    EXPECT_TRUE(f.lister.waiting.empty());
    f.service->setActive(false);
    f.request([] { return true; });
    EXPECT_TRUE(f.lister.waiting.empty());
    f.service->setActive(true);
    f.request([] { return true; });
    ASSERT_EQ(f.lister.waiting.size(), 1u);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    ASSERT_EQ(f.sent.size(), 1u);
    // A peek's catalog names windows only.
    EXPECT_EQ(f.sent[0].dump(), R"({"type":"windowCatalog","windows":[{"id":500,"gen":1,"bundle":"Editor","app":"Editor","title":"Notes"}]})");
}

TEST(WindowCatalogService, DisplayChangesInABurstGiveOneRefresh) {
    Fixture f;
    for (int i = 0; i < 5; ++i) {
        f.service->displaysChanged();
        f.queue->advance(40ms);
    }
    EXPECT_TRUE(f.lister.waiting.empty());
    f.queue->advance(300ms);  // 0.5 s after the first change
    ASSERT_EQ(f.lister.waiting.size(), 1u);
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(WindowCatalogService, ListingAnsweredOnTheListersThreadReachesTheDevice) {
    testing::TempHome home;
    auto queue = std::make_shared<SerialQueue>("test.catalog");
    SerialQueue listing("test.catalog.listing");
    WindowCatalogService::Services services;
    services.queue = queue;
    services.list = [&listing](auto done) { listing.post([done] { done(oneWindow("Notes")); }); };
    services.apps = std::make_shared<DesktopAppIdentities>(std::vector<std::string>{(home / "share").string()}, "");
    services.ownPid = 99;
    auto service = WindowCatalogService::make("host-1", true, services);
    std::promise<std::string> sent;
    service->sendMessage = [&sent](const nlohmann::ordered_json& message) { sent.set_value(message["windows"][0]["title"]); };
    service->handleRequest({{"type", "windowCatalogRequest"}}, {});
    auto title = sent.get_future();
    ASSERT_EQ(title.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(title.get(), "Notes");
    service->stop();
    queue->sync([] {});
}

TEST(WindowCatalogMessage, FullCatalogCarriesSizesStatesAndCaps) {
    WindowCatalogSnapshot snapshot;
    for (uint32_t i = 0; i < 130; ++i) {
        WindowCatalogEntry entry;
        entry.windowID = i + 1;
        entry.generation = i + 1;
        entry.bundleID = "app";
        entry.appName = "App";
        entry.title = std::string(200, 'x');
        entry.frame = {0, 0, 119.5, 80.4};
        entry.availability = i % 2 ? WindowAvailability::offscreen : WindowAvailability::visible;
        snapshot.windows.push_back(entry);
    }
    snapshot.apps.push_back({"app", std::string(100, 'n'), 3, true});
    const auto message = windowCatalogMessage(snapshot, true, "host-1", {});
    ASSERT_EQ(message["windows"].size(), 120u);
    const auto& first = message["windows"][0];
    EXPECT_EQ(first["title"].get<std::string>().size(), 160u);
    EXPECT_EQ(first["w"], 120);
    EXPECT_EQ(first["h"], 80);
    EXPECT_EQ(first["state"], "visible");
    EXPECT_EQ(message["windows"][1]["state"], "offscreen");
    EXPECT_FALSE(first.contains("strip"));
    EXPECT_EQ(message["host"], "host-1");
    EXPECT_EQ(message["apps"][0]["name"].get<std::string>().size(), 80u);
    EXPECT_EQ(message["apps"][0]["windows"], true);
    EXPECT_TRUE(message["displays"].is_array());
}

}  // namespace
}  // namespace velkora
