// The "appCatalog" and "appLaunchResult" a window browser sends, over an index and a listing the test
// makes and a scheduler the test moves.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "support/ManualScheduler.h"
#include "workspace/catalog/AppRequests.h"

namespace velkora {
namespace {

using testing::ManualScheduler;

// An index that answers at once, and starts what the test allows.
struct ListedApps final : InstalledApps {
    std::vector<AppCatalogEntry> entries;
    int64_t revision = 1;
    // What launch returns for each ID: the process ID of the started program, or a failure.
    std::map<std::string, Result<int32_t>> starts;
    std::vector<std::string> launched;
    // Listed, and starting as `start` says.
    void install(const std::string& id, Result<int32_t> start) {
        // The ID serves as the name too, and the icon is left empty.
        entries.push_back({id, id, "/usr/share/applications/" + id + ".desktop", ""});
        starts.emplace(id, std::move(start));
    }
    // Calls back before returning, so a test needs no wait for the index itself, only for the work
    // queued on the scheduler.
    void fetchEntries(AppCatalog::Fetched done) override { done(entries, revision); }
    // Reads the list alone and ignores `moved`: an entry whose file went is still found here until
    // locate has taken it off.
    std::optional<AppCatalogEntry> lookup(const std::string& id) const override {
        for (const auto& entry : entries)
            if (entry.id == id) return entry;
        return std::nullopt;
    }
    // Listed entries whose desktop file went: the first look for one takes it off the list.
    std::set<std::string> moved;
    // Three outcomes: an ID that is not listed gives neither entry nor removal, a listed one gives
    // its entry, and a listed one in `moved` is erased and reported as removed. A second call for
    // the same ID therefore falls into the first outcome.
    Located locate(const std::string& id) override {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const AppCatalogEntry& e) { return e.id == id; });
        if (found == entries.end()) return {};
        if (!moved.contains(id)) return {*found, false};
        // Erasing invalidates `found`, so nothing after this line may use it. The revision moves
        // with the list, as browsers compare it to learn whether theirs is current.
        entries.erase(found);
        ++revision;
        return {std::nullopt, true};
    }
    Result<int32_t> launch(const std::string& id) override {
        // Noted before the outcome is known, so that an empty `launched` means no start was even
        // tried, not merely that none succeeded.
        launched.push_back(id);
        const auto found = starts.find(id);
        return found == starts.end() ? Result<int32_t>(failure("not listed", ENOENT)) : found->second;
    }
};

// Two windows of one application, and two running applications: the first matches an index entry
// only once its ".desktop" suffix is set aside, the second matches none and has no window.
WindowCatalogSnapshot runningSnapshot() {
    WindowCatalogSnapshot snapshot;
    WindowCatalogEntry window;
    window.windowID = 1;
    window.generation = 1;
    window.bundleID = "org.example.Edit.desktop";
    snapshot.windows = {window, window};
    snapshot.apps = {{"org.example.Edit.desktop", "Edit", 10, true}, {"xterm-unlisted", "XTerm", 11, false}};
    return snapshot;
}

TEST(AppCatalogMessage, HoldsTheInstalledThenTheRunningUnlistedAppsOrSaysSame) {
    const std::vector<AppCatalogEntry> entries{{"org.example.Edit", "Edit", "/a"}, {"org.example.Mail", "Mail", "/b"}};
    const auto snapshot = runningSnapshot();
    // The browser already holds revision 4, so the answer carries no list. The comparisons are
    // made on dumped text, which fixes the order of the keys as well as their values.
    EXPECT_EQ(appCatalogMessage(entries, 4, 4, &snapshot, true).dump(), R"({"type":"appCatalog","rev":4,"same":true})");
    // An older revision, 3, gets the full list. Keys that do not apply are left out rather than
    // sent as false: Mail does not run and has neither "running" nor "windows", while a running
    // application without a window says "windows":0.
    EXPECT_EQ(appCatalogMessage(entries, 4, 3, &snapshot, true).dump(),
              R"({"type":"appCatalog","rev":4,"apps":[{"bundle":"org.example.Edit","name":"Edit","running":true,"windows":2},)"
              R"({"bundle":"org.example.Mail","name":"Mail"},{"bundle":"xterm-unlisted","name":"XTerm","running":true,"windows":0}]})");
    // A peek's browser tells no window counts.
    EXPECT_EQ(appCatalogMessage(entries, 4, std::nullopt, &snapshot, false)["apps"][0].dump(),
              R"({"bundle":"org.example.Edit","name":"Edit","running":true})");
    // Without a listing of the windows only the two installed applications are told, and none as
    // running.
    EXPECT_EQ(appCatalogMessage(entries, 4, std::nullopt, nullptr, true)["apps"].size(), 2u);

    // The desktop's file manager is marked so.
    const std::vector<AppCatalogEntry> withFiles{{"org.example.Files", "Files", "/f", "", true}, {"org.example.Mail", "Mail", "/b"}};
    EXPECT_EQ(appCatalogMessage(withFiles, 5, std::nullopt, nullptr, true)["apps"].dump(),
              R"([{"bundle":"org.example.Files","name":"Files","fileManager":true},{"bundle":"org.example.Mail","name":"Mail"}])");

    std::vector<AppCatalogEntry> many;
    // Beyond both limits at once: 1200 applications where 900 are sent, with names of 100
    // characters where 80 are kept.
    for (int i = 0; i < 1200; ++i) many.push_back({"app" + std::to_string(i), std::string(100, 'n'), "/p"});
    const auto full = appCatalogMessage(many, 2, std::nullopt, &snapshot, true);
    ASSERT_EQ(full["apps"].size(), 900u);
    EXPECT_EQ(full["apps"][0]["name"].get<std::string>().size(), 80u);
}

TEST(AppLaunch, IsReadOrRefusedWithItsReason) {
    struct Case {
        const char* name;
        nlohmann::json message;
        bool inputAllowed;
        // Either the request or the word that says why it was refused, which ends up in the log
        // line.
        std::variant<AppLaunchRequest, std::string> read;
    };
    // The limit lies between the first two: 255 characters pass and 256 do not. A bundle that is
    // empty, missing or no string is refused with the same reason as one too long. `reveal` counts
    // only as a JSON true; the text "true" leaves it off without refusing the request.
    const Case cases[] = {
        {"255 characters", {{"bundle", std::string(255, 'a')}}, true, AppLaunchRequest{std::string(255, 'a'), false}},
        {"256 characters", {{"bundle", std::string(256, 'a')}}, true, std::string("bundle")},
        {"empty", {{"bundle", ""}}, true, std::string("bundle")},
        {"a number", {{"bundle", 7}}, true, std::string("bundle")},
        {"missing", nlohmann::json::object(), true, std::string("bundle")},
        {"without control", {{"bundle", "org.example.Edit"}}, false, std::string("control")},
        {"reveal as text", {{"bundle", "org.example.Edit"}, {"reveal", "true"}}, true, AppLaunchRequest{"org.example.Edit", false}},
        {"reveal", {{"bundle", "org.example.Edit"}, {"reveal", true}}, true, AppLaunchRequest{"org.example.Edit", true}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseAppLaunch(c.message, c.inputAllowed), c.read) << c.name;
}

TEST(AppLaunch, IsOrdinaryWindowNeedsTheProcessAShownWindowOfSomeSize) {
    ListedWindow window;
    window.processID = 42;
    window.onScreen = true;
    // A width of 40 passes and 39, tried below, does not.
    window.frame = {0, 0, 40, 30};
    EXPECT_TRUE(isOrdinaryWindow(window, 42));
    EXPECT_FALSE(isOrdinaryWindow(window, 43));
    // Changes a copy, so each check below departs from the accepted window in a single property,
    // and that property alone can explain the refusal.
    auto changed = [&](auto change) {
        ListedWindow other = window;
        change(other);
        return isOrdinaryWindow(other, 42);
    };
    EXPECT_FALSE(changed([](ListedWindow& w) { w.frame.width = 39; }));
    // Opacity is compared with a small threshold and not with zero: a window at 0.005 is still
    // drawn in principle but cannot be seen.
    EXPECT_FALSE(changed([](ListedWindow& w) { w.opacity = 0.005; }));
    EXPECT_FALSE(changed([](ListedWindow& w) { w.above = true; }));
    EXPECT_FALSE(changed([](ListedWindow& w) { w.onScreen = false; }));
    EXPECT_FALSE(changed([](ListedWindow& w) { w.kind = WindowKind::dock; }));
}

// Stands in for everything around AppRequests: the tests set what it may find (apps, windows,
// listing) and read what it did (sent, logged, broughtForward, refreshes). Time moves only when a
// test advances the queue.
struct LaunchRig {
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<ListedApps> apps = std::make_shared<ListedApps>();
    // The windows on the desktop, read when a launch looks for a new window. They are separate
    // from `listing`, which is what the browser was last told.
    ShareableContentSnapshot windows;
    std::optional<WindowCatalogSnapshot> listing;  // the browser's newest
    // Keeps the callbacks instead of running them, so that a test decides when the window has come
    // forward and can ask for the control check at a later moment.
    struct BroughtForward {
        uint32_t window;
        std::function<bool()> hasControl;
        std::function<void()> done;
    };
    std::vector<BroughtForward> broughtForward;
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> logged;
    int refreshes = 0;
    bool serving = true;
    std::shared_ptr<AppRequests> requests;

    // The callbacks below hold `this`, so a rig has to stay where it was built: it must not be
    // copied or moved, and each test makes its own in place.
    LaunchRig() {
        AppRequests::Services services{queue, apps, [this](auto done) { done(windows); },
                                       [this](std::string_view line) { logged.emplace_back(line); }};
        services.bringForward = [this](const WindowCatalogEntry& window, std::function<bool()> hasControl, std::function<void()> done) {
            broughtForward.push_back({window.windowID, std::move(hasControl), std::move(done)});
        };
        // The last three callbacks are the way out to the device, the question whether it is still
        // served, and the request for a new listing. Replacing `serving` in a test takes effect at
        // once, since it is read at each call.
        requests = AppRequests::make(true, services, [this](const nlohmann::ordered_json& m) { sent.push_back(m); },
                                     [this] { return serving; }, [this] { ++refreshes; });
    }
    // Runs the queued work that is due now. Work set for later, such as the look for a window or
    // the refresh, waits until the test advances the queue.
    void launch(const nlohmann::json& message, bool inputAllowed = true, std::function<bool()> hasControl = {}) {
        // The listing is handed over as a function, so the request reads the rig's value when it
        // needs it.
        requests->launchRequest(message, inputAllowed, std::move(hasControl), [this] { return listing; });
        queue->drain();
    }
    // Compares whole lines, so a changed word in a log text fails the test that names it.
    bool loggedLine(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
};

// A started app is answered at once and its window left to the catalogs; one that ran already without a
// window, whom the launch may only have woken, is answered once a look 1.5 s later shows whether a window
// of it came, from the process started or the one that ran. The catalog follows each answer.
TEST(AppLaunch, AStartedAppIsReportedWithWhetherItsWindowShowedAndTheCatalogFollows) {
    // Shown and 164 by 164, well over the smallest size an ordinary window may have; only the
    // process ID decides whether it counts.
    ListedWindow shown;
    shown.onScreen = true;
    shown.frame = {0, 0, 164, 164};
    const auto windowOf = [&](int32_t pid) {
        ListedWindow window = shown;
        window.processID = pid;
        return window;
    };
    // Process 77 is the one that ran before the launch. Its name has the ".desktop" suffix, while
    // the index lists it without.
    const auto running = [](bool hasWindows) {
        WindowCatalogSnapshot listing;
        listing.apps = {{"test-clock.desktop", "Clock", 77, hasWindows}};
        return listing;
    };
    struct Case {
        const char* name;
        std::optional<WindowCatalogSnapshot> listing;
        std::vector<ListedWindow> windowsLater;
        const char* answer;  // as sent
        bool waits;          // for the look 1.5 s later
    };
    // Three process IDs tell the woken cases apart: 4242 is the one the launch started, 77 the one
    // that ran already, and 5 belongs to neither, so its window does not count and the answer is
    // "window":false. Where nothing was woken the answer has no "window" key at all.
    const Case cases[] = {
        {"not running, before any listing", std::nullopt, {}, R"({"type":"appLaunchResult","bundle":"test-clock","ok":true})", false},
        {"not running", WindowCatalogSnapshot{}, {}, R"({"type":"appLaunchResult","bundle":"test-clock","ok":true})", false},
        {"running with a window", running(true), {}, R"({"type":"appLaunchResult","bundle":"test-clock","ok":true})", false},
        {"woken, the started process shows one", running(false), {windowOf(4242)},
         R"({"type":"appLaunchResult","bundle":"test-clock","ok":true,"window":true})", true},
        {"woken, the running one shows one", running(false), {windowOf(77)},
         R"({"type":"appLaunchResult","bundle":"test-clock","ok":true,"window":true})", true},
        {"woken, no window of it shows", running(false), {windowOf(5)},
         R"({"type":"appLaunchResult","bundle":"test-clock","ok":true,"window":false})", true},
    };
    for (const Case& c : cases) {
        LaunchRig rig;
        rig.apps->install("test-clock", 4242);
        rig.listing = c.listing;
        // Set before the launch although the cases call them later windows: they are looked at
        // only when the 1.5 s have passed.
        rig.windows.windows = c.windowsLater;
        rig.launch({{"type", "appLaunch"}, {"bundle", "test-clock"}});
        EXPECT_TRUE(rig.loggedLine("workspace: appLaunch test-clock opening")) << c.name;
        // Right after the launch either the answer is there or the case waits for it, never both.
        EXPECT_EQ(rig.sent.empty(), c.waits) << c.name;
        if (c.waits) rig.queue->advance(std::chrono::milliseconds(1500));
        ASSERT_EQ(rig.sent.size(), 1u) << c.name;
        EXPECT_EQ(rig.sent[0].dump(), c.answer) << c.name;
        // The refresh follows the answer by up to 800 ms, so none may have come yet. For a woken
        // application that puts it at 1500 + 800 = 2300 ms after the launch.
        EXPECT_EQ(rig.refreshes, 0) << c.name;
        rig.queue->advance(std::chrono::milliseconds(800));
        EXPECT_EQ(rig.refreshes, 1) << c.name;
    }

    // Brought forward: no window is looked for, even of one that ran without a window.
    LaunchRig rig;
    rig.apps->install("test-clock", 4242);
    rig.listing = running(false);
    // The same windowless application as in the woken cases, but with `reveal`. The answer is
    // there without the queue being advanced, and the log says "window=-" because no look was
    // made.
    rig.launch({{"type", "appLaunch"}, {"bundle", "test-clock"}, {"reveal", true}});
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].dump(), R"({"type":"appLaunchResult","bundle":"test-clock","ok":true})");
    EXPECT_TRUE(rig.loggedLine("workspace: appLaunch test-clock ok=true window=-"));
}

// The workspace's own "launch" opens the application as the picker does; the device is told nothing.
TEST(AppLaunch, TheWorkspacesOwnLaunchOpensTheAppAndAnswersNothing) {
    LaunchRig rig;
    rig.apps->install("test-clock", 4242);
    // Control is asked for when the application is about to open, through the function passed in,
    // and its refusal is logged like any other reason for not opening.
    rig.requests->launchForWorkspace("test-clock", [] { return false; }, [&] { return rig.listing; });
    // Three seconds reach past the 1.5 s look and the 0.8 s refresh together, so an answer or
    // refresh that came late would show in the checks.
    rig.queue->advance(std::chrono::seconds(3));
    EXPECT_TRUE(rig.apps->launched.empty()) << "without control nothing opens";
    EXPECT_TRUE(rig.loggedLine("workspace: launch test-clock not opened: control ended"));

    rig.requests->launchForWorkspace("test-clock", [] { return true; }, [&] { return rig.listing; });
    rig.queue->advance(std::chrono::seconds(3));
    EXPECT_EQ(rig.apps->launched, std::vector<std::string>{"test-clock"});
    EXPECT_TRUE(rig.loggedLine("workspace: appLaunch test-clock ok=true window=-"));
    EXPECT_TRUE(rig.sent.empty()) << "no appLaunchResult";
    EXPECT_EQ(rig.refreshes, 0) << "the workspace lists the windows again itself";
}

TEST(AppLaunch, RefusalsSendNothingAndFailuresSayNotOk) {
    LaunchRig rig;
    // The first two requests are refused while being read: they leave a log line and no answer.
    // The later ones are accepted and then fail, and those are answered with "ok":false.
    rig.launch({{"type", "appLaunch"}, {"bundle", std::string(256, 'a')}});
    rig.launch({{"type", "appLaunch"}, {"bundle", "org.example.Edit"}}, false);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.loggedLine("workspace: appLaunch refused (bundle)"));
    EXPECT_TRUE(rig.loggedLine("workspace: appLaunch refused (control)"));
    EXPECT_TRUE(rig.apps->launched.empty());

    // Input was allowed when the request came, but the control check made before the start says
    // no. Unlike the refusal above, this one is answered.
    rig.launch({{"type", "appLaunch"}, {"bundle", "org.example.Edit"}}, true, [] { return false; });
    EXPECT_TRUE(rig.loggedLine("workspace: launch org.example.Edit not opened: control ended"));
    EXPECT_TRUE(rig.apps->launched.empty());
    // A running application the index does not list is never started from what its process names.
    rig.launch({{"type", "appLaunch"}, {"bundle", "xterm-unlisted"}});
    EXPECT_TRUE(rig.loggedLine("workspace: launch xterm-unlisted not opened: no copy of it is available"));
    rig.apps->install("org.example.Broken", failure("Failed to execute child process", EIO));
    rig.launch({{"type", "appLaunch"}, {"bundle", "org.example.Broken"}});
    // The failure's own text is passed on into the log line; the device learns only that it did
    // not work.
    EXPECT_TRUE(rig.loggedLine("workspace: launch org.example.Broken failed Failed to execute child process"));
    // One answer each for the ended control, the unlisted application and the failed start. The
    // two refused requests added none.
    ASSERT_EQ(rig.sent.size(), 3u);
    for (const auto& result : rig.sent) {
        EXPECT_EQ(result["ok"], false);
        EXPECT_FALSE(result.contains("window"));
    }

    // Stopped while the window of an app woken from running without one was looked for: the result is dropped.
    rig.apps->install("test-clock", 4242);
    // Gives the rig its first listing, holding one application that runs without a window, so the
    // launch below waits for the look.
    rig.listing.emplace().apps = {{"test-clock", "Clock", 77, false}};
    rig.launch({{"type", "appLaunch"}, {"bundle", "test-clock"}});
    // Changed after the launch and before the look is due: whether the device is still served has
    // to be asked again when the answer is ready, not only when the request came.
    rig.serving = false;
    rig.queue->advance(std::chrono::seconds(3));
    EXPECT_EQ(rig.sent.size(), 3u);
}

// The default is a window on screen; tests pass `offscreen` for a minimised one.
WindowCatalogEntry listedWindow(uint32_t id, const std::string& bundle, WindowAvailability availability = WindowAvailability::visible) {
    WindowCatalogEntry window;
    window.windowID = id;
    window.generation = 1;
    window.bundleID = bundle;
    window.availability = availability;
    return window;
}

// The index does not list it, but it runs: its window comes forward and nothing is started.
// A listed app that shows a window already is never started again through its entry: asked to show a
// window it is brought forward, otherwise left as it is; the device hears that it opened.
TEST(AppLaunch, AListedAppThatShowsAWindowIsNotStartedAgain) {
    WindowCatalogSnapshot listing;
    listing.windows = {listedWindow(7, "xterm.desktop")};
    // The running application is "xterm.desktop" and the index lists "xterm". Only if the two are
    // taken as one application is the second start avoided.
    listing.apps = {{"xterm.desktop", "XTerm", 20, true}};
    for (const bool reveal : {false, true}) {
        SCOPED_TRACE(reveal ? "shown" : "opened");
        LaunchRig rig;
        // Installed with a start that would succeed, so an empty `launched` shows a decision not
        // to start it and not an inability.
        rig.apps->install("xterm", 4242);
        rig.listing = listing;
        rig.launch({{"type", "appLaunch"}, {"bundle", "xterm"}, {"reveal", reveal}});
        EXPECT_TRUE(rig.apps->launched.empty()) << "a second process, window or tab";
        if (reveal) {
            ASSERT_EQ(rig.broughtForward.size(), 1u);
            EXPECT_EQ(rig.broughtForward[0].window, 7u);
            EXPECT_TRUE(rig.loggedLine("workspace: launch xterm runs already: window 7 brought forward"));
            // Reports that the window came forward. The answer is queued from there, hence the
            // drain before the count of sent messages.
            rig.broughtForward[0].done();
            rig.queue->drain();
        } else {
            EXPECT_TRUE(rig.broughtForward.empty());
            EXPECT_TRUE(rig.loggedLine("workspace: launch xterm runs already: not started again"));
        }
        ASSERT_EQ(rig.sent.size(), 1u);
        // The answer is the same either way, without a "window" key: a window was known to be
        // there, so none had to be looked for.
        EXPECT_EQ(rig.sent[0].dump(), R"({"type":"appLaunchResult","bundle":"xterm","ok":true})");
    }
}

TEST(AppLaunch, AnUnlistedRunningAppHasItsWindowBroughtForwardInsteadOfBeingStarted) {
    WindowCatalogSnapshot listing;
    // The order matters, as the first window that fits is taken. For XTerm, 5 comes first but is
    // off screen, so 7 is chosen over it and ahead of 8. "Hidden" has only an off-screen window,
    // 9, which is then used after all.
    listing.windows = {listedWindow(5, "XTerm", WindowAvailability::offscreen), listedWindow(6, "org.example.Mail.desktop"),
                       listedWindow(7, "XTerm"), listedWindow(8, "XTerm"), listedWindow(9, "Hidden", WindowAvailability::offscreen),
                       listedWindow(10, "org.example.Edit.desktop")};
    listing.apps = {{"XTerm", "XTerm", 20, true},
                    {"org.example.Mail.desktop", "Mail", 21, true},
                    {"Hidden", "Hidden", 22, true},
                    {"Windowless", "Windowless", 23, false},
                    {"org.example.Edit.desktop", "Edit", 24, true}};
    struct Case {
        const char* name;
        std::string bundle;
        std::optional<WindowCatalogSnapshot> listing;
        std::optional<uint32_t> broughtForward;  // none: not opened, "no copy of it is available"
    };
    // A bundle matches with or without the suffix, so "org.example.Mail" and
    // "org.example.Mail.desktop" both lead to window 6. Without a listing XTerm fails like an
    // application that does not run, since nothing tells of its windows.
    const Case cases[] = {
        {"its frontmost window on screen", "XTerm", listing, 7},
        {"named by its desktop-file ID either way", "org.example.Mail", listing, 6},
        {"with the suffix", "org.example.Mail.desktop", listing, 6},
        {"only minimised", "Hidden", listing, 9},
        {"running without a window", "Windowless", listing, std::nullopt},
        {"not running", "Absent", listing, std::nullopt},
        {"before the first listing", "XTerm", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        LaunchRig rig;
        rig.listing = c.listing;
        // Nothing is installed in this rig, so each bundle is unknown to the index and only the
        // listing can help.
        rig.launch({{"type", "appLaunch"}, {"bundle", c.bundle}}, true, [] { return true; });
        EXPECT_TRUE(rig.apps->launched.empty()) << c.name << ": nothing is started";
        if (!c.broughtForward) {
            EXPECT_TRUE(rig.broughtForward.empty()) << c.name;
            EXPECT_TRUE(rig.loggedLine("workspace: launch " + c.bundle + " not opened: no copy of it is available")) << c.name;
            ASSERT_EQ(rig.sent.size(), 1u) << c.name;
            EXPECT_EQ(rig.sent[0]["ok"], false) << c.name;
            continue;
        }
        ASSERT_EQ(rig.broughtForward.size(), 1u) << c.name;
        EXPECT_EQ(rig.broughtForward[0].window, *c.broughtForward) << c.name;
        EXPECT_TRUE(rig.sent.empty()) << c.name << ": answered once the window came forward";
        rig.broughtForward[0].done();
        rig.queue->drain();
        ASSERT_EQ(rig.sent.size(), 1u) << c.name;
        // The bundle goes back as it was asked for, with or without the suffix, so that the
        // browser can match the answer to its request.
        EXPECT_EQ(rig.sent[0].dump(), R"({"type":"appLaunchResult","bundle":")" + c.bundle + R"(","ok":true})") << c.name;
        // Long enough for a window check, had one been set, and for the refresh after the answer,
        // which is counted below.
        rig.queue->advance(std::chrono::milliseconds(1500));
        EXPECT_EQ(rig.sent.size(), 1u) << c.name << ": no window check follows";
        EXPECT_EQ(rig.refreshes, 1) << c.name;
    }

    // Listed in the index as well, and showing no window: its entry starts it (which may only wake it).
    LaunchRig rig;
    rig.listing = listing;
    // Only the window is taken out; the application's own record still says that it has one. That
    // it is started below shows that the list of windows decides whether there is something to
    // bring forward.
    std::erase_if(rig.listing->windows, [](const WindowCatalogEntry& w) { return w.windowID == 10; });
    rig.apps->install("org.example.Edit", 4242);
    rig.launch({{"type", "appLaunch"}, {"bundle", "org.example.Edit"}});
    EXPECT_EQ(rig.apps->launched, std::vector<std::string>{"org.example.Edit"});
    EXPECT_TRUE(rig.broughtForward.empty());

    // The window is brought forward under the request's own control check, and not at all without control.
    bool control = true;
    // The check captures `control` by reference, so changing the variable later changes what the
    // stored function answers. A result taken once at the request would still say yes after
    // control had ended.
    rig.launch({{"type", "appLaunch"}, {"bundle", "XTerm"}}, true, [&] { return control; });
    ASSERT_EQ(rig.broughtForward.size(), 1u);
    control = false;
    EXPECT_FALSE(rig.broughtForward[0].hasControl());
    rig.launch({{"type", "appLaunch"}, {"bundle", "XTerm"}}, true, [] { return false; });
    // Still the one from the request before: without control the second request never reached the
    // window.
    EXPECT_EQ(rig.broughtForward.size(), 1u);
    EXPECT_TRUE(rig.loggedLine("workspace: launch XTerm not opened: control ended"));
}

TEST(AppCatalogMessage, IsSentFromTheIndexWhenItAnswers) {
    LaunchRig rig;
    rig.apps->entries = {{"org.example.Edit", "Edit", "/a"}};
    rig.apps->revision = 3;
    // Revision 3 is the one the index holds, so this request is answered with "same" and no list,
    // and the missing listing makes no difference.
    rig.requests->catalogRequest({{"type", "appCatalogRequest"}, {"rev", 3}}, [] { return std::nullopt; });
    rig.requests->catalogRequest({{"type", "appCatalogRequest"}, {"rev", "3"}}, [] { return runningSnapshot(); });
    rig.queue->drain();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0]["same"], true);
    // Edit from the index and the running application it does not list. Had the text "3" been
    // taken as a number, the answer would have been "same" again, without any "apps".
    ASSERT_EQ(rig.sent[1]["apps"].size(), 2u) << "a \"rev\" as text counts as none";
    EXPECT_EQ(rig.sent[1]["apps"][1]["bundle"], "xterm-unlisted");
}

TEST(AppIcons, EachListedAppsIconIsSentOnceUntilItsWaitAndMissingOnesWaitLonger) {
    LaunchRig rig;
    // One element for each call of the drawing function, holding the icon names it was given, so
    // that both the batching and the names can be checked.
    std::vector<std::vector<std::string>> drawn;
    rig.apps->entries = {{"org.example.Edit", "Edit", "/a", "accessories-text-editor"},
                         {"org.example.Plain", "Plain", "/b", ""},
                         {"org.example.Broken", "Broken", "/c", "no-such-icon"}};
    AppRequests::Services services{rig.queue, rig.apps, {}, {}, [&](const std::vector<std::string>& icons) {
                                       drawn.push_back(icons);
                                       std::vector<std::optional<std::vector<uint8_t>>> out;
                                       // One result for each name, in the same order and with an
                                       // empty one where there is no such icon, because the
                                       // answers are matched to the names by position.
                                       for (const auto& icon : icons)
                                           out.push_back(icon == "no-such-icon" ? std::nullopt
                                                                                : std::optional(std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
                                       return out;
                                   },
                                   {}};
    auto requests = AppRequests::make(true, services, [&](const nlohmann::ordered_json& m) { rig.sent.push_back(m); },
                                      [] { return true; }, {});
    // Six items, of which two lead to an icon: the same application with and without the suffix.
    // Plain names no icon, Broken names one that cannot be drawn, "unlisted" is in no list, and 7
    // is no string.
    const nlohmann::json ask{{"icons", {"org.example.Edit", "org.example.Edit.desktop", "org.example.Plain", "org.example.Broken", "unlisted", 7}}};
    // An empty control check holds nothing back: the icons are sent.
    requests->iconRequest(ask, {});
    ASSERT_EQ(rig.sent.size(), 2u) << "the running application's name with \".desktop\" is the same application";
    // "iVBORw==" is the base64 form of the four bytes that the drawing function above returns.
    EXPECT_EQ(rig.sent[0].dump(), R"({"type":"appIcon","bundle":"org.example.Edit","png":"iVBORw=="})");
    EXPECT_EQ(rig.sent[1]["bundle"], "org.example.Edit.desktop");
    ASSERT_EQ(drawn.size(), 1u);
    // All names go into one call, and the same icon asked for under two bundles is passed twice.
    // Plain's empty icon name is not passed on, as there is nothing to draw.
    EXPECT_EQ(drawn[0], (std::vector<std::string>{"accessories-text-editor", "accessories-text-editor", "no-such-icon"}));

    rig.queue->advance(std::chrono::seconds(11));
    requests->iconRequest(ask, {});
    // Two more than before. Broken was found missing 11 s ago, short of its 60 s, so it is not
    // even drawn again, as the next check shows.
    EXPECT_EQ(rig.sent.size(), 4u) << "sent ones again after 10 s, the missing ones not before 60 s";
    EXPECT_EQ(drawn.back(), (std::vector<std::string>{"accessories-text-editor", "accessories-text-editor"}));
    // Now 61 s after the first request and 50 s after the second: both waits are over, and only
    // the control check can hold the icons back.
    rig.queue->advance(std::chrono::seconds(50));
    requests->iconRequest(ask, [] { return false; });
    EXPECT_EQ(rig.sent.size(), 4u) << "without control nothing is sent";
}

// A listed app whose desktop file went leaves the app list the first time its icon or its launch looks for
// it, which is logged once: it is then what any app the list does not hold is.
TEST(AppIcons, AnEntryWhoseFileWentIsRemovedAndLoggedOnceByItsIconOrItsLaunch) {
    LaunchRig rig;
    rig.apps->entries = {{"org.example.Edit", "Edit", "/a", "accessories-text-editor"}, {"org.example.Gone", "Gone", "/b", "gone-icon"}};
    // Adds a third entry to the two above, so that one of the two whose files went is met by an
    // icon request and the other by a launch.
    rig.apps->install("test-clock", 4242);
    rig.apps->moved = {"org.example.Gone", "test-clock"};
    std::vector<std::string> drawn;
    AppRequests::Services services{rig.queue, rig.apps, {}, [&](std::string_view line) { rig.logged.emplace_back(line); },
                                   [&](const std::vector<std::string>& icons) {
                                       drawn.insert(drawn.end(), icons.begin(), icons.end());
                                       // Gives back as many pictures as names, so a request for
                                       // Gone would be sent if its entry were still used.
                                       return std::vector<std::optional<std::vector<uint8_t>>>(icons.size(), std::vector<uint8_t>{1});
                                   },
                                   {}};
    auto requests = AppRequests::make(true, services, [&](const nlohmann::ordered_json& m) { rig.sent.push_back(m); },
                                      [] { return true; }, {});
    const int64_t revision = rig.apps->revision;
    requests->iconRequest({{"icons", {"org.example.Gone", "org.example.Edit"}}}, {});
    // Gone was asked for first and is not drawn: its entry is looked for before its icon name is
    // used. The request then goes on to Edit.
    EXPECT_EQ(drawn, std::vector<std::string>{"accessories-text-editor"});
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0]["bundle"], "org.example.Edit");
    EXPECT_EQ(rig.apps->revision, revision + 1);
    const std::string goneLine = "workspace: org.example.Gone is no longer where it was listed; removed from the app list";
    EXPECT_EQ(std::count(rig.logged.begin(), rig.logged.end(), goneLine), 1);

    // Past the 60 s wait of an icon that was missing, so the request really looks for the entry
    // again and finds it no longer listed.
    rig.queue->advance(std::chrono::seconds(70));
    requests->iconRequest({{"icons", {"org.example.Gone"}}}, {});
    EXPECT_EQ(std::count(rig.logged.begin(), rig.logged.end(), goneLine), 1) << "removed once, logged once";

    // This goes through the rig's own requests object, not the one made above. Both share the
    // index and the log, so the count of removals runs on.
    rig.launch({{"type", "appLaunch"}, {"bundle", "test-clock"}});
    EXPECT_TRUE(rig.apps->launched.empty()) << "nothing is started from an entry that went";
    EXPECT_TRUE(rig.loggedLine("workspace: test-clock is no longer where it was listed; removed from the app list"));
    ASSERT_FALSE(rig.sent.empty());
    EXPECT_EQ(rig.sent.back().dump(), R"({"type":"appLaunchResult","bundle":"test-clock","ok":false})");
    // One step for Gone and one for test-clock; the repeated request for Gone's icon added none.
    EXPECT_EQ(rig.apps->revision, revision + 2);
}

// Applications that run without a listed icon: the picture their window shows for itself, else the
// theme's icon of their class in lower case; one that is not running has none.
TEST(AppIcons, ARunningAppWithoutAListedIconShowsItsWindowsOwnIconElseItsClasssThemeIcon) {
    LaunchRig rig;
    rig.apps->entries = {{"org.example.Plain", "Plain", "/b", ""}};
    WindowCatalogSnapshot listing;
    // Adds a window and its application together under one name, with a process ID of 100 plus the
    // window's, such as 107 for window 7.
    const auto running = [&](uint32_t id, const std::string& bundle) {
        WindowCatalogEntry window;
        window.windowID = id;
        window.generation = 1;
        window.bundleID = bundle;
        listing.windows.push_back(window);
        listing.apps.push_back({bundle, bundle, int32_t(100 + id), true});
    };
    running(7, "XClock");        // shows an icon of its own
    running(8, "XEyes");         // shows none
    running(9, "org.example.Plain.desktop");  // listed without an icon, its window shows one
    std::vector<uint32_t> windowsAsked;
    std::vector<std::vector<std::string>> drawn;
    AppRequests::Services services{rig.queue, rig.apps, {}, {},
                                   [&](const std::vector<std::string>& icons) {
                                       drawn.push_back(icons);
                                       // Pictures from the theme are the byte 'T', those of a
                                       // window 'W' and its number, so each answer tells where its
                                       // icon came from.
                                       return std::vector<std::optional<std::vector<uint8_t>>>(icons.size(), std::vector<uint8_t>{'T'});
                                   },
                                   {},
                                   [&](uint32_t window) -> std::optional<std::vector<uint8_t>> {
                                       // Noted before the result is decided, so window 8 counts as
                                       // asked although it has no icon to give.
                                       windowsAsked.push_back(window);
                                       if (window == 8) return std::nullopt;
                                       return std::vector<uint8_t>{'W', uint8_t('0' + window)};
                                   }};
    auto requests = AppRequests::make(true, services, [&](const nlohmann::ordered_json& m) { rig.sent.push_back(m); },
                                      [] { return true; }, {});
    // XCalc is neither listed nor running, so it gets no answer. The other three stand for the
    // three ways to an icon noted where they are added.
    const nlohmann::json ask{{"icons", {"XClock", "XEyes", "org.example.Plain", "XCalc"}}};
    requests->iconRequest(ask, {}, [&] { return std::optional(listing); });
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sent[0]["bundle"], "XClock");
    EXPECT_EQ(rig.sent[0]["png"], base64Encode(std::vector<uint8_t>{'W', '7'}));
    EXPECT_EQ(rig.sent[1]["bundle"], "XEyes");
    EXPECT_EQ(rig.sent[1]["png"], base64Encode(std::vector<uint8_t>{'T'}));
    EXPECT_EQ(rig.sent[2]["bundle"], "org.example.Plain");
    EXPECT_EQ(rig.sent[2]["png"], base64Encode(std::vector<uint8_t>{'W', '9'}));
    // Plain's window is asked as well: an entry in the index without an icon name counts like no
    // entry at all. The order is that of the request.
    EXPECT_EQ(windowsAsked, (std::vector<uint32_t>{7, 8, 9}));
    // A single name in a single call: XClock and Plain were served by their windows, and XEyes is
    // turned into lower case for the theme.
    EXPECT_EQ(drawn, (std::vector<std::vector<std::string>>{{"xeyes"}})) << "XCalc does not run: nothing is drawn for it";

    // Without a listing none of them is known to run: no icon is sent.
    rig.queue->advance(std::chrono::seconds(11));
    // The 10 s wait after a sent icon is over, so it cannot be what keeps the three silent below;
    // only the missing listing can.
    rig.sent.clear();
    requests->iconRequest(ask, {});
    EXPECT_TRUE(rig.sent.empty());
}

}  // namespace
}  // namespace velkora
