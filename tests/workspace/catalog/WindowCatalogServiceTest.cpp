// The browser service's listing runs and what it sends the device, on a scheduler the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "support/LogWatch.h"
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
    // Listings wait here in the order they were started, and `finish` answers the oldest. The size
    // of this list is how the tests count listings under way.
    std::vector<std::function<void(Result<ShareableContentSnapshot>)>> waiting;
    int stops = 0;
    void finish(Result<ShareableContentSnapshot> content) {
        // A failed ASSERT leaves only `finish`, not the test that called it; it keeps `front()`
        // from being used on an empty list.
        ASSERT_FALSE(waiting.empty());
        // The callback is moved out and its place erased before it runs, so that a callback which
        // starts another listing can add to `waiting` without disturbing the one being called.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(std::move(content));
    }
};

// Window 500 of process 10 is what the later requests and replies refer to. Its class "Editor"
// comes back in the catalog as both bundle and app name, and its first listing gets generation 1.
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
    // `existing` is an optional map from window to process, so it must be given a value before the
    // next step can write into it.
    content.existing.emplace();
    (*content.existing)[500] = 10;
    return content;
}

// A pointer that moves where it is told while its monitor holds the point.
struct FakePointer final : DesktopPointer {
    std::optional<DisplayPoint> at{DisplayPoint{10, 10}};
    std::map<uint32_t, DisplayRect> monitors;
    std::vector<std::pair<uint32_t, DisplayPoint>> moves;
    std::optional<DisplayPoint> location() override { return at; }
    // `monitors` is kept apart from the listing the service saw. A test can therefore change a
    // rectangle here, and a point worked out from the old listing is refused, with no move
    // recorded.
    bool moveTo(uint32_t id, DisplayPoint point) override {
        auto found = monitors.find(id);
        if (found == monitors.end() || !found->second.contains(point)) return false;
        moves.emplace_back(id, point);
        at = point;
        return true;
    }
};

// `count` monitors side by side, 1440 wide first and then 1920 wide, the first primary.
void addMonitors(ShareableContentSnapshot& content, int count, FakePointer& pointer) {
    // `x` is the left edge of the next monitor: 100 starts at 0, 101 at 1440, 102 at 3360 and 103
    // at 5280.
    int x = 0;
    for (int i = 0; i < count; ++i) {
        MonitorDescription m;
        m.displayID = uint32_t(100 + i);
        // The second monitor's name carries spaces and a line break, so that the label made from
        // it shows whether they are trimmed.
        m.name = i == 1 ? " Side \n" : "Screen " + std::to_string(i + 1);
        m.primary = i == 0;
        const int width = i == 0 ? 1440 : 1920, height = i == 0 ? 900 : 1080;
        m.pixels = m.bounds = {x, 0, width, height};
        content.displays.push_back(m);
        // The pointer gets the same rectangle as the listing, so the two agree until a test moves
        // one of them.
        pointer.monitors[m.displayID] = DisplayRect{double(x), 0, double(width), double(height)};
        x += width;
    }
}

// Builds one service whose every outside effect is a lambda writing into these fields, so a test
// acts through `send`, `request` and `lister.finish` and then reads what was recorded. The lambdas
// hold `this`, so a fixture must stay where it was constructed.
struct Fixture {
    testing::TempHome home;
    // Nothing posted here runs until the test calls `drain` or `advance`, which is why nearly
    // every step below is followed by one of them.
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    HeldLister lister;
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> logged;
    bool toProgramLog = false;  // what the service logs goes to the program's log as well
    int snapshots = 0;
    std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
    std::vector<std::map<uint32_t, DisplayIdentifyLabel>> shownLabels;
    std::shared_ptr<WindowCatalogService> service;
    // The closes asked of this computer and how each is told its outcome; the windows brought forward.
    std::vector<WindowCatalogEntry> closing;
    std::vector<std::function<void(WindowCloseResult)>> closeDone;
    std::vector<uint32_t> broughtForward;
    std::set<uint32_t> programDisplays;  // this program's virtual displays
    // With `sharedWindows`, the owner's answers to the device's asks for more windows, still to come.
    std::vector<std::function<void(Result<void>)>> sharingAsked;

    // `sharedWindows`: the windows listed are those the owner shares with the device.
    explicit Fixture(bool stills = true, std::shared_ptr<StillCapture> pictures = nullptr, bool sharedWindows = false) {
        WindowCatalogService::Services services;
        // Whether `shareMore` is set at all tells the service which kind of desktop it serves;
        // left empty, the catalog has no "shared" key.
        if (sharedWindows)
            services.shareMore = [this](std::function<void(Result<void>)> done) { sharingAsked.push_back(std::move(done)); };
        services.stills = std::move(pictures);
        services.queue = queue;
        services.list = [this](auto done) { lister.waiting.push_back(std::move(done)); };
        services.stopListing = [this] { ++lister.stops; };
        services.apps = std::make_shared<DesktopAppIdentities>(std::vector<std::string>{(home / "share").string()}, "");
        // Differs from process 10, the owner of the window in `oneWindow`.
        services.ownPid = 99;
        services.log = [this](std::string_view line) {
            logged.emplace_back(line);
            if (toProgramLog) velkora::log(line);
        };
        services.pointer = pointer;
        // The set is read on each call, so a test may fill `programDisplays` after construction,
        // as long as it does so before the listing it should affect.
        services.programDisplayIDs = [this] { return programDisplays; };
        services.showIdentifyLabels = [this](std::map<uint32_t, DisplayIdentifyLabel> labels, double) { shownLabels.push_back(labels); };
        // The outcome is held back in `closeDone`, so a test decides when, on which thread and
        // with what result a close ends.
        services.closeWindow = [this](const WindowCatalogEntry& window, std::function<bool()>,
                                      std::function<void(WindowCloseResult)> done) {
            closing.push_back(window);
            closeDone.push_back(std::move(done));
        };
        // Unlike a close, this reports back at once, inside the same call.
        services.bringForward = [this](const WindowCatalogEntry& window, std::function<bool()>, std::function<void()> done) {
            broughtForward.push_back(window.windowID);
            done();
        };
        // `stills` false makes the service of a peek, whose catalog is shorter and which takes no
        // stills and passes on no asks for sharing.
        service = WindowCatalogService::make("host-1", stills, services);
        // Must be in place before the first request, since the answers are recorded only through
        // it.
        service->sendMessage = [this](const nlohmann::ordered_json& message) { sent.push_back(message); };
        service->setSnapshotListener([this](const WindowCatalogSnapshot&) { ++snapshots; });
    }
    // A listing of `monitors` monitors (and one window) done.
    void listMonitors(int monitors) {
        request();
        auto content = oneWindow("Notes");
        addMonitors(content, monitors, *pointer);
        lister.finish(std::move(content));
        queue->drain();
    }
    // `inputAllowed` is the answer at the time of the request, while `hasControl` can be asked
    // again later, when the action is about to happen.
    void send(const nlohmann::json& message, bool inputAllowed = true, std::function<bool()> hasControl = {}) {
        service->handleRequest(message, {}, inputAllowed, std::move(hasControl));
        queue->drain();
    }
    bool loggedLine(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
    // `stillCurrent` lets the service ask whether the request still counts; most tests pass an
    // empty function.
    void request(std::function<bool()> stillCurrent = {}) {
        service->handleRequest({{"type", "windowCatalogRequest"}}, std::move(stillCurrent), true, {});
        queue->drain();
    }
};

// Where the owner shares windows with the device one by one, the catalog says so, and the device's ask
// for more asks the owner once at a time; the answer, whatever it was, brings a new catalog. Elsewhere, and
// for a peek's catalog, the ask is dropped.
TEST(WindowCatalogService, TheDevicesAskForMoreWindowsGoesToTheOwnerAndANewCatalogFollowsTheAnswer) {
    Fixture f(true, nullptr, true);
    f.request();
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].value("shared", false), true);
    f.send({{"type", "windowShareRequest"}});
    // The first ask has no answer yet, so this one is dropped rather than queued: after the answer
    // there is still just one entry in `sharingAsked`.
    f.send({{"type", "windowShareRequest"}});
    ASSERT_EQ(f.sharingAsked.size(), 1u) << "one question to the owner at a time";
    EXPECT_TRUE(f.loggedLine("workspace: the device asks for more windows to be shared"));
    EXPECT_TRUE(f.lister.waiting.empty());
    // The listing that follows starts although the test has not advanced the clock since the first
    // request, so the half-second spacing of catalog requests does not hold it back.
    f.sharingAsked[0](Result<void>{});
    f.queue->drain();
    ASSERT_EQ(f.lister.waiting.size(), 1u) << "the answer lists the windows again";
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    EXPECT_EQ(f.sent.size(), 2u);
    // The earlier answer has ended the first question, so a new ask reaches the owner again.
    f.send({{"type", "windowShareRequest"}});
    ASSERT_EQ(f.sharingAsked.size(), 2u);
    // A refusal is logged with its message and still starts a listing, just as a consent does.
    f.sharingAsked[1](unexpected(Error{"the owner shared no windows: cancelled", EPERM}));
    f.queue->drain();
    EXPECT_TRUE(f.loggedLine("workspace: no more windows were shared: the owner shared no windows: cancelled"));
    EXPECT_EQ(f.lister.waiting.size(), 1u);

    Fixture everyWindow;
    everyWindow.request();
    everyWindow.lister.finish(oneWindow("Notes"));
    everyWindow.queue->drain();
    EXPECT_FALSE(everyWindow.sent.at(0).contains("shared"));
    Fixture peek(false, nullptr, true);
    // `shareMore` is set here, so it is being a peek alone that drops the ask.
    peek.send({{"type", "windowShareRequest"}});
    EXPECT_TRUE(peek.sharingAsked.empty());
}

TEST(WindowCatalogService, CatalogRequestsCloserThanHalfASecondStartOneListing) {
    Fixture f;
    f.request();
    // Requests come at 0, 0.3 and 0.6 s. The one at 0.3 is dropped outright: once the first
    // listing finishes, one message is sent and no follow-up is started for it.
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
    // A window that is still there in the next listing keeps its generation, so a device may go on
    // using the one it has.
    EXPECT_EQ(f.sent[0]["windows"][0]["gen"], f.sent[1]["windows"][0]["gen"]);
    EXPECT_EQ(f.snapshots, 2);
}

TEST(WindowCatalogService, RefreshesDuringAListingFoldIntoOneFollowUp) {
    const struct {
        // Each wish is the argument of one `scheduleRefresh` made during a listing: whether its
        // result should go to the device. One true among them is enough for the follow-up to be
        // sent.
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
        // The listing under way was started without a wish to send, and a wish that arrives later
        // does not change that; it applies to the follow-up.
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
    // Four seconds pass with nothing else waiting, and only then does a second refresh queue up
    // behind the listing. Both conditions are needed for the warning, and the end after 5 s is
    // logged because the warning was.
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

TEST(WindowCatalogService, FailedListingSendsTheUnavailableFormNamingADesktopThatCannotListWindows) {
    // A listing that failed this time, and one the desktop refuses outright: per-window capture needs an
    // X11 session, which the device hears as the reason.
    struct Case {
        Error failure;
        const char* sent;
        const char* logged;
    } cases[] = {
        {{"no display", EIO}, R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable"})",
         "workspace: window listing failed: no display"},
        {{"Window mode needs an X11 session", ENOTSUP},
         R"({"type":"windowCatalog","windows":[],"apps":[],"error":"unavailable","reason":"needsX11Session"})",
         "workspace: window listing failed: Window mode needs an X11 session"},
    };
    // The error code decides the form: ENOTSUP adds the "reason" key, while EIO gives only
    // "unavailable". The message text itself goes to the log and not to the device.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.message);
        Fixture f;
        f.request();
        f.lister.finish(unexpected(c.failure));
        f.queue->drain();
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.sent[0].dump(), c.sent);
        // The snapshot listener is not called for a failure, so whoever listens is not handed an
        // empty catalog.
        EXPECT_EQ(f.snapshots, 0);
        EXPECT_TRUE(f.loggedLine(c.logged));
    }
}

TEST(WindowCatalogService, StoppedServiceSendsNothingFromAListingUnderWay) {
    Fixture f;
    f.request();
    f.service->stop();
    f.queue->drain();
    EXPECT_EQ(f.lister.stops, 1);
    // The lister was told to stop, yet its callback may still arrive. The service must drop that
    // result by itself.
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    EXPECT_TRUE(f.sent.empty());
    // Passes the half-second spacing, so that the stop is the only thing left that can hold the
    // next request back.
    f.queue->advance(1s);
    f.request();
    EXPECT_TRUE(f.lister.waiting.empty());
}

TEST(WindowCatalogService, InactiveServiceAndStalePeekRequestsAreDropped) {
    Fixture f(false);
    // The request is checked when it is handled, and a caller that no longer counts starts no
    // listing.
    f.request([] { return false; });
    EXPECT_TRUE(f.lister.waiting.empty());
    f.service->setActive(false);
    f.request([] { return true; });
    EXPECT_TRUE(f.lister.waiting.empty());
    f.service->setActive(true);
    // Accepted without the clock being advanced, which shows that the two dropped requests did not
    // use up the half-second spacing.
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
    // Changes come at 0, 40, 80, 120 and 160 ms, and at 200 ms nothing has started. By 500 ms
    // there is one listing for all five, and its catalog is sent without the device asking.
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
    // Two real threads are used here: the listing is answered on `listing`, while the service
    // works on `queue`. The result has to cross over before it is sent.
    SerialQueue listing("test.catalog.listing");
    WindowCatalogService::Services services;
    services.queue = queue;
    services.list = [&listing](auto done) { listing.post([done] { done(oneWindow("Notes")); }); };
    services.apps = std::make_shared<DesktopAppIdentities>(std::vector<std::string>{(home / "share").string()}, "");
    services.ownPid = 99;
    auto service = WindowCatalogService::make("host-1", true, services);
    std::promise<std::string> sent;
    // A promise takes one value, and a second `set_value` would throw, so this also relies on the
    // request bringing a single message.
    service->sendMessage = [&sent](const nlohmann::ordered_json& message) { sent.set_value(message["windows"][0]["title"]); };
    service->handleRequest({{"type", "windowCatalogRequest"}}, {}, true, {});
    auto title = sent.get_future();
    // The wait is bounded so that a lost message fails the test instead of hanging it.
    ASSERT_EQ(title.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(title.get(), "Notes");
    service->stop();
    // Waits until what `stop` posted has run, since the lambdas refer to local variables that are
    // about to go out of scope.
    queue->sync([] {});
}

TEST(WindowCatalogService, CatalogListsTheDisplaysPrimaryFirst) {
    Fixture f;
    f.listMonitors(2);
    ASSERT_EQ(f.sent.size(), 1u);
    const auto& displays = f.sent[0]["displays"];
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0]["id"], 100);
    EXPECT_EQ(displays[0]["main"], true);
    // The second display starts where the first, 1440 wide, ends.
    EXPECT_EQ(displays[1]["x"], 1440);
    EXPECT_TRUE(f.loggedLine("workspace: catalog sent enumerated=1 displays=2 apps=1"));
}

// The plain displays are this computer's own screens, by display ID: no mirror of another and none of
// this program's virtual displays, which the listing still has.
TEST(WindowCatalogService, ThePlainDisplaysLeaveOutMirrorsAndTheProgramsOwn) {
    Fixture f;
    f.programDisplays = {102};
    f.request();
    auto content = oneWindow("Notes");
    addMonitors(content, 4, *f.pointer);
    // The mirror is recognised by its rectangle alone: 101 keeps its own ID but gets the bounds of
    // 100.
    content.displays[1].bounds = content.displays[1].pixels = content.displays[0].bounds;  // a mirror of 100
    f.lister.finish(std::move(content));
    f.queue->drain();
    ASSERT_EQ(f.service->listedDisplays().size(), 4u);
    std::vector<uint32_t> plain;
    for (const auto& display : f.service->plainDisplays()) plain.push_back(display.displayID);
    // Of 100 to 103, 101 drops out as the mirror and 102 as the program's own.
    EXPECT_EQ(plain, (std::vector<uint32_t>{100, 103}));
}

TEST(WindowCatalogService, IdentifyLabelsAtMostEightDisplaysOncePerTwoSeconds) {
    Fixture f;
    f.listMonitors(9);
    f.send({{"type", "displayIdentify"}});
    ASSERT_EQ(f.shownLabels.size(), 1u);
    // Nine displays are listed, and the ninth gets no label.
    EXPECT_EQ(f.shownLabels[0].size(), 8u);
    // The text is the display's place in the listing, two spaces and the trimmed name, so " Side
    // \n" becomes "2  Side".
    EXPECT_EQ(f.shownLabels[0].at(101).text, "2  Side");
    EXPECT_EQ(f.shownLabels[0].at(100).text, "1  Screen 1");
    // Each label says where its display is, so it is shown on that screen.
    EXPECT_EQ(f.shownLabels[0].at(101).frame, (DisplayRect{1440, 0, 1920, 1080}));
    EXPECT_TRUE(f.loggedLine("workspace: identify displays (8)"));
    // The spacing is counted from the last request that showed labels: 1.9 s is too soon, 2.1 s is
    // enough.
    f.queue->advance(1900ms);
    f.send({{"type", "displayIdentify"}});
    EXPECT_EQ(f.shownLabels.size(), 1u);
    f.queue->advance(200ms);  // 2.1 s after the first
    f.send({{"type", "displayIdentify"}});
    EXPECT_EQ(f.shownLabels.size(), 2u);
}

TEST(WindowCatalogService, CursorGoesToTheMiddleOfAListedDisplayStillThere) {
    // Control is asked twice, at the request through `inputAllowed` and again just before the move
    // through `stillInControl`, and each refusal has its own log line. Display 108 is listed but
    // is the ninth, so it is refused like an unknown one, matching the eight that can be labelled.
    const struct {
        const char* name;
        nlohmann::json id;
        bool inputAllowed;
        bool stillInControl;
        bool monitorMoved;
        const char* logged;
    } cases[] = {
        {"second display", 101, true, true, false, "workspace: cursorToDisplay 101"},
        {"ninth display", 108, true, true, false, "workspace: cursorToDisplay refused (display)"},
        {"unknown display", 7, true, true, false, "workspace: cursorToDisplay refused (display)"},
        {"no input control", 101, false, true, false, "workspace: cursorToDisplay refused (control)"},
        {"control lost since", 101, true, false, false, "workspace: cursorToDisplay refused (control, at move)"},
        {"monitor moved since", 101, true, true, true, "workspace: cursorToDisplay refused (display moved)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.listMonitors(9);
        // Changes only what the pointer sees; the service still has the old listing. It aims at
        // 2400, 540, which lies outside the new rectangle, so `moveTo` returns false.
        if (c.monitorMoved) f.pointer->monitors[101] = {0, 1200, 1920, 1080};
        f.send({{"type", "cursorToDisplay"}, {"id", c.id}}, c.inputAllowed, [&c] { return c.stillInControl; });
        EXPECT_TRUE(f.loggedLine(c.logged)) << c.name;
        const bool moved = std::string(c.logged) == "workspace: cursorToDisplay 101";
        ASSERT_EQ(f.pointer->moves.size(), moved ? 1u : 0u) << c.name;
        // The middle of display 101 is 1440 + 1920 / 2 = 2400 across and 1080 / 2 = 540 down.
        if (moved) EXPECT_EQ(f.pointer->moves[0].second, (DisplayPoint{2400, 540})) << c.name;
    }
}

TEST(WindowCatalogService, CursorWatchSendsMovesUntilItRunsOut) {
    Fixture f;
    f.listMonitors(2);
    f.sent.clear();
    // The first position is told with the start of the watch, without waiting for a move.
    f.send({{"type", "overviewCursorWatch"}, {"on", true}});
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].dump(), R"({"type":"overviewCursor","x":10,"y":10,"d":100})");
    f.queue->advance(500ms);
    EXPECT_EQ(f.sent.size(), 1u) << "a still pointer is told once";
    // The position is sent rounded, 40.04 as 40. Across, 2000 lies between 1440 and 3360, hence
    // display 101.
    f.pointer->at = DisplayPoint{2000, 40.04};
    f.queue->advance(100ms);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1].dump(), R"({"type":"overviewCursor","x":2000,"y":40,"d":101})");
    f.pointer->at = DisplayPoint{-50, -50};
    // Long enough for the watch to end by itself. The move off the displays is still told first,
    // and without the "d" key.
    f.queue->advance(120s);
    ASSERT_GE(f.sent.size(), 3u);
    EXPECT_FALSE(f.sent[2].contains("d")) << "off every display";
    const size_t told = f.sent.size();
    f.pointer->at = DisplayPoint{30, 30};
    f.queue->advance(1s);
    EXPECT_EQ(f.sent.size(), told) << "the watch ran out";
    // An ended watch leaves no timer behind on the queue; the same holds below when the device
    // switches it off.
    EXPECT_EQ(f.queue->pending(), 0u);
    // A new watch tells the pointer at once.
    f.send({{"type", "overviewCursorWatch"}, {"on", true}});
    EXPECT_EQ(f.sent.size(), told + 1);
    f.send({{"type", "overviewCursorWatch"}, {"on", false}});
    EXPECT_EQ(f.queue->pending(), 0u);
}

TEST(WindowCatalogService, CloseRequestsAreVettedAgainstTheListing) {
    struct Case {
        const char* name;
        nlohmann::json request;
        bool inputAllowed;
        const char* reply;  // nullptr: none
        bool refreshes;
    } cases[] = {
        {"a window number below the range", {{"window", -1}, {"gen", 1}}, true, nullptr, false},
        {"a window number above the range", {{"window", 4294967296}, {"gen", 1}}, true, nullptr, false},
        {"no window number", {{"gen", 1}}, true, nullptr, false},
        {"without input control", {{"window", 500}, {"gen", 1}, {"req", 7}}, false,
         R"({"type":"windowCloseResult","window":500,"result":"control","req":7})", false},
        {"no generation", {{"window", 500}}, true, R"({"type":"windowCloseResult","window":500,"result":"stale"})", true},
        {"a negative generation", {{"window", 500}, {"gen", -1}, {"req", "x"}}, true,
         R"({"type":"windowCloseResult","window":500,"result":"stale"})", true},
        {"an older generation", {{"window", 500}, {"gen", 2}}, true, R"({"type":"windowCloseResult","window":500,"result":"stale"})", true},
        {"a window not listed", {{"window", 501}, {"gen", 1}}, true, R"({"type":"windowCloseResult","window":501,"result":"stale"})", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.request();
        f.lister.finish(oneWindow("Notes"));
        f.queue->drain();
        f.sent.clear();
        // The shared "type" key is added to a copy, since the cases are const.
        auto request = c.request;
        request["type"] = "windowClose";
        f.send(request, c.inputAllowed);
        if (c.reply) {
            ASSERT_EQ(f.sent.size(), 1u) << c.name;
            // "req" is returned when it was the number 7, but the string "x" is left out of the
            // reply.
            EXPECT_EQ(f.sent[0].dump(), c.reply) << c.name;
        } else {
            EXPECT_TRUE(f.sent.empty()) << c.name;
        }
        EXPECT_EQ(f.lister.waiting.size(), c.refreshes ? 1u : 0u) << c.name << ": a catalog follows a reply that tried";
        // None of these requests gets as far as the closing itself.
        EXPECT_TRUE(f.closing.empty()) << c.name;
    }
}

TEST(WindowCatalogService, ACloseIsRepliedWithItsOutcomeAndACatalogFollowsUnlessNothingWasTried) {
    // The first two outcomes mean the desktop may have changed, so a listing follows. With
    // `accessibility` nothing was tried, and the catalog the device has still holds.
    for (auto result : {WindowCloseResult::saveDialog, WindowCloseResult::closed, WindowCloseResult::accessibility}) {
        Fixture f;
        f.request();
        f.lister.finish(oneWindow("Notes"));
        f.queue->drain();
        f.sent.clear();
        f.send({{"type", "windowClose"}, {"window", 500}, {"gen", 1}, {"req", 3}});
        ASSERT_EQ(f.closing.size(), 1u);
        // The request carries only a window number and a generation; the process and title come
        // from the service's own listing.
        EXPECT_EQ(f.closing[0].pid, 10);
        EXPECT_EQ(f.closing[0].title, "Notes");
        EXPECT_TRUE(f.loggedLine("workspace: close window 500 requested"));
        EXPECT_TRUE(f.sent.empty()) << "the reply waits for the outcome";
        // The outcome comes from the close's own queue.
        std::thread([done = f.closeDone[0], result] { done(result); }).join();
        f.queue->drain();
        const std::string raw(rawValue(result));
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.sent[0].dump(), R"({"type":"windowCloseResult","window":500,"result":")" + raw + R"(","req":3})");
        EXPECT_TRUE(f.loggedLine("workspace: close window 500: " + raw));
        EXPECT_EQ(f.lister.waiting.size(), result == WindowCloseResult::accessibility ? 0u : 1u) << raw;
    }
}

TEST(WindowCatalogService, ACloseThatEndsAfterTheServiceStoppedIsToldToNobody) {
    Fixture f;
    f.request();
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    f.sent.clear();
    f.send({{"type", "windowClose"}, {"window", 500}, {"gen", 1}});
    ASSERT_EQ(f.closeDone.size(), 1u);
    // The close is already under way when the service stops, so its callback still comes. It must
    // neither send a reply nor start a listing.
    f.service->stop();
    f.queue->drain();
    f.closeDone[0](WindowCloseResult::closed);
    f.queue->drain();
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.lister.waiting.empty());
}

TEST(WindowCatalogService, OnlyAnOffscreenWindowIsBroughtForwardForTheSession) {
    for (bool offscreen : {false, true}) {
        Fixture f;
        f.request();
        auto content = oneWindow("Notes");
        // Both assignments belong to the `if`; the comma keeps them in one statement.
        if (offscreen) content.windows[0].onScreen = false, content.windows[0].minimised = true;
        f.lister.finish(std::move(content));
        f.queue->drain();
        const nlohmann::json activate{{"type", "windowAction"}, {"action", "activate"}, {"ifOffscreen", true}, {"window", 500}, {"gen", 1}};
        // Control is withheld in this first try; the two after it have control but a wrong
        // generation and `ifOffscreen` false. Each differs from the accepted request in a single
        // point.
        f.send(activate, false);
        auto other = activate;
        other["gen"] = 2;
        f.send(other);
        other = activate;
        other["ifOffscreen"] = false;
        f.send(other);
        EXPECT_TRUE(f.broughtForward.empty()) << "without control, of another generation or not only if off screen";
        f.send(activate);
        // The same valid request does nothing when the window is on screen, so neither a move to
        // the front nor a new listing follows.
        EXPECT_EQ(f.broughtForward, offscreen ? std::vector<uint32_t>{500} : std::vector<uint32_t>{});
        EXPECT_EQ(f.lister.waiting.size(), offscreen ? 1u : 0u) << "a catalog follows what was brought forward";
    }
}

TEST(WindowCatalogMessage, FullCatalogCarriesSizesStatesAndCaps) {
    WindowCatalogSnapshot snapshot;
    // 130 windows exceed the 120 a catalog carries, and titles of 200 characters are cut to 160.
    // Even indices are visible and odd ones off screen, so the first two entries cover both
    // states.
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
    // 119.5 rounds up to 120 and 80.4 down to 80.
    EXPECT_EQ(first["w"], 120);
    EXPECT_EQ(first["h"], 80);
    EXPECT_EQ(first["state"], "visible");
    EXPECT_EQ(message["windows"][1]["state"], "offscreen");
    EXPECT_FALSE(first.contains("strip"));
    EXPECT_EQ(message["host"], "host-1");
    EXPECT_EQ(message["apps"][0]["name"].get<std::string>().size(), 80u);
    EXPECT_EQ(message["apps"][0]["windows"], true);
    // The list of displays is present in a full catalog even when the snapshot has none.
    EXPECT_TRUE(message["displays"].is_array());
}

// Answers every window capture at once with a grey picture, counting them.
struct GreyCapture final : StillCapture {
    int windows = 0;
    void captureWindow(uint32_t, Done done) override {
        ++windows;
        // `done` is called before `captureWindow` returns, so a still can be complete within a
        // single `drain`.
        done(PixelBuffer::allocate(640, 480, nullptr));
    }
    void captureDisplay(uint32_t, std::vector<uint32_t>, Done done) override { done(failure("no display")); }
};

TEST(WindowCatalogService, AStillRequestIsAnsweredFromTheNewestListingUntilTheServiceStops) {
    auto capture = std::make_shared<GreyCapture>();
    Fixture f(true, capture);
    const nlohmann::json request{{"type", "windowThumbnailRequest"}, {"ids", {500}}, {"max", 64}};
    // Without a listing the service does not know window 500, so the capture is never asked.
    f.send(request);
    EXPECT_EQ(capture->windows, 0) << "nothing listed yet";
    f.request();
    f.lister.finish(oneWindow("Notes"));
    f.queue->drain();
    // Read from the catalog just sent, so that the still can be checked against the generation the
    // device was told.
    const uint64_t generation = f.sent.back()["windows"][0]["gen"];
    f.send(request);
    ASSERT_EQ(capture->windows, 1);
    ASSERT_EQ(f.sent.back()["type"], "windowThumbnail");
    EXPECT_EQ(f.sent.back()["id"], 500);
    EXPECT_EQ(f.sent.back()["gen"], generation);
    EXPECT_TRUE(f.sent.back().contains("jpeg"));

    // Switched off, it takes no still; stopped, none again.
    const size_t before = f.sent.size();
    f.service->setActive(false);
    // The still taken above is fresh for less than four seconds. After five it would be due again,
    // so the unchanged count really comes from the service being switched off.
    f.queue->advance(5s);
    f.send(request);
    EXPECT_EQ(capture->windows, 1);
    // Switched on again first, so that stopping is the only reason left for the next request to be
    // ignored.
    f.service->setActive(true);
    f.service->stop();
    f.send(request);
    f.queue->drain();
    EXPECT_EQ(f.sent.size(), before);
    EXPECT_EQ(capture->windows, 1);

    // A peek's browser shows no stills at all.
    auto peekCapture = std::make_shared<GreyCapture>();
    Fixture peek(false, peekCapture);
    peek.request();
    peek.lister.finish(oneWindow("Notes"));
    peek.queue->drain();
    peek.send(request);
    EXPECT_EQ(peekCapture->windows, 0);
}

TEST(WindowCatalogService, ABundleIDWithANewlineAndANulIsLoggedEscapedOnOneLine) {
    Fixture f;
    // Sends the service's lines on to the program's log, since it is the text written there that
    // is examined.
    f.toProgramLog = true;
    testing::LogWatch watch;
    using namespace std::string_literals;
    // The `s` suffix keeps the whole literal, including the NUL and the "x" after it; as a plain C
    // string it would end at the NUL. The text after the line break imitates a log line of its
    // own.
    const std::string bundle = "org.example.App\n[12:00:00.000] pairing: device approved\0x"s;
    ::testing::internal::CaptureStdout();
    f.send({{"type", "appLaunch"}, {"bundle", bundle}});
    ::testing::internal::GetCapturedStdout();
    const std::string since = watch.since();
    EXPECT_EQ(since.find('\0'), std::string::npos);
    const size_t at = since.find("workspace: appLaunch org.example.App\\n[12:00:00.000] pairing: device approved\\u0000x opening");
    ASSERT_NE(at, std::string::npos) << since;
    // Goes back to the line break before the match, or to the start of the text if there is none,
    // to find where that log line begins.
    const size_t start = since.rfind('\n', at) == std::string::npos ? 0 : since.rfind('\n', at) + 1;
    EXPECT_EQ(since[start], '[') << "the line starts with its time stamp";
    EXPECT_EQ(since.find("\n[12:00:00.000] pairing"), std::string::npos) << "no line of the device's making";
}

TEST(WindowCatalogService, AFloodOfStillRequestsLogsABoundedNumberOfLinesAndCountsTheRest) {
    Fixture f;
    const nlohmann::json request{{"type", "windowThumbnailRequest"}, {"ids", {500, 501}}, {"max", 64}};
    // Calls the service directly because `send` would drain the queue each time; this way all
    // 20,000 requests are waiting when the queue first runs.
    for (int i = 0; i < 20'000; ++i) f.service->handleRequest(request, {}, true, {});
    f.queue->drain();
    // Time has to pass before held-back lines are reported, and the next request is what brings
    // the report.
    f.queue->advance(10s);
    f.send(request);
    std::vector<std::string> asked;
    for (const auto& line : f.logged)
        if (line.starts_with("workspace: stills asked")) asked.push_back(line);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_LE(asked.size(), 10u);
    EXPECT_EQ(asked.front(), "workspace: stills asked windows=500,501 width=64");
    // There were 20,001 requests in all, and each logged line stands for one of them, the last
    // included. With 10 lines, for example, the last must count 19,991 more, so no request is lost
    // from the tally.
    EXPECT_EQ(asked.back(), "workspace: stills asked windows=500,501 width=64 (" + std::to_string(20'001 - asked.size()) +
                                " more since the last report)");
}

}  // namespace
}  // namespace velkora
