// App-first sessions of the receiver's workspace model: an app opened straight into one full-screen pane
// (from a listed window, a choice among several, or a launch), the note shown the first time only, and
// Exit bringing back the earlier layout, full-screen pane and display mode, against a recording send, a
// recording mode request and a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace appfirst {
namespace {

using namespace std::chrono_literals;
using Failure = WorkspaceAppOpening::Failure;

// The generation is 1 for every window, and the tests that pick window 41 or report window 40 gone
// pass that same 1 beside the ID.
CatalogWindowItem windowOf(const std::string& bundle, uint32_t id) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 1;
    item.bundleID = bundle;
    item.app = "App";
    item.title = "Window " + std::to_string(id);
    return item;
}

// The bundle is "com.a" whatever the window, which suits windows 1 and 2 of the fixture.
WorkspaceTile paneShowing(const std::string& id, uint32_t window) {
    WorkspaceTile pane;
    pane.id = id;
    pane.source = WorkspaceSource{"A", window, std::string("com.a"), WorkspaceSource::Follow::window, std::nullopt};
    return pane;
}

// The model over sender "A" with two panes w1 and w2 (windows 1 and 2 of "com.a"), in Window view or
// extending (or mirroring) the sender, control granted, the sender's app list naming "com.a" and "clock".
struct AppFirstFixture : testing::RecordingWorkspaceModel {
    bool allowed = true;
    SessionInputWireState control = SessionInputWireState::allowed;
    bool extending = false, mirroring = false;
    int controlRequests = 0;
    std::vector<bool> windowModeAsked;  // what each request answered
    bool windowModeAnswer = true;
    std::vector<ReceiverDisplayMode> modesAsked;
    bool modeAnswer = true;
    std::vector<CatalogWindowItem> windows{windowOf("com.a", 1), windowOf("com.a", 2)};
    // The app is listed as "clock", but its windows carry the bundle "clock.desktop". Every test
    // that finds a listed clock window therefore also relies on the model matching the two.
    // "clock" has to stay last, since one test removes it with pop_back.
    std::vector<CatalogAppItem> apps{{"com.a", "A App", true}, {"clock", "Clock", true}};

    // Without a mode the model starts in Window view. With one, only the matching flag is set and
    // the Mode event is left to the test, which can then choose when Window view starts, or exit
    // before it does.
    explicit AppFirstFixture(std::optional<ReceiverDisplayMode> mode = std::nullopt) {
        extending = mode == ReceiverDisplayMode::extend;
        mirroring = mode == ReceiverDisplayMode::mirror;
        model.useSettings(defaults);
        // These callbacks read the fields at each call, so a test can withdraw input, refuse
        // control or change an answer halfway through. They hold the fixture's address, so it must
        // stay where it was built.
        model.inputAllowed = [this] { return allowed; };
        model.controlState = [this] { return control; };
        model.requestControl = [this] { ++controlRequests; };
        model.extending = [this] { return extending; };
        model.mirroring = [this] { return mirroring; };
        model.requestWindowMode = [this] {
            windowModeAsked.push_back(windowModeAnswer);
            return windowModeAnswer;
        };
        model.requestDisplayMode = [this](ReceiverDisplayMode asked) {
            modesAsked.push_back(asked);
            return modeAnswer;
        };
        // The layout has to be stored before the sender connects, because connecting is what makes
        // the model load it. No other step here creates w1 and w2.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(
                                                      WorkspaceLayout{}.adding(paneShowing("w1", 1), true).adding(paneShowing("w2", 2), true)));
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{{"window"}}});
        if (!mode) post({WorkspaceEvent::Mode{true}});
        showCatalog();
        // Work queued by the connection runs first, and only then are the recordings cleared, so
        // counts and log checks in a test cover that test's own steps alone.
        main.advance(100ms);
        sent.clear();
        logged.clear();
    }
    // Each call sends the full lists as they are now. A change to `windows` or `apps` reaches the
    // model only with the next call, and a window stays listed until it is taken out of `windows`.
    void showCatalog() {
        WorkspaceCatalogMessage message;
        message.windows = windows;
        message.apps = apps;
        post({WorkspaceEvent::Catalog{std::move(message)}});
    }
    // IDs add to those listed before. With no IDs it just sends the unchanged catalog again, which
    // the cases without a clock window use.
    void listClock(std::vector<uint32_t> ids) {
        for (uint32_t id : ids) windows.push_back(windowOf("clock.desktop", id));
        showCatalog();
    }
    bool logs(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
    std::vector<std::string> tiles() const {
        std::vector<std::string> ids;
        for (const auto& [id, tile] : model.saved().tiles) ids.push_back(id);
        return ids;
    }
    // A missing pane and a pane without a source both give nothing, so a comparison with a window
    // ID fails plainly in either case.
    std::optional<uint32_t> shownWindow(const std::string& tile) const {
        auto found = model.saved().tiles.find(tile);
        if (found == model.saved().tiles.end() || !found->second.source) return std::nullopt;
        return found->second.source->windowID;
    }
    // Reads the layout back from the defaults, not from the model, to tell what would be loaded on
    // a later connection. It needs a stored layout, which the constructor provides.
    WorkspaceLayout stored() const {
        return *WorkspaceLayoutRecord::decodeLayout(*defaults.optionalString("workspace.layout.A"));
    }
};

TEST(WorkspaceAppFirstTest, AnAppWithOneListedWindowIsPlacedAloneFullScreenWithoutLaunchOrControlRequest) {
    AppFirstFixture f;
    f.listClock({40});
    f.model.openWindowOverview();
    // The picker is left open and aimed at w1 to show that an app-first request ignores that
    // target: the placement logs no tile, and both the picker and its target are cleared.
    f.model.setReplacingTile("w1");
    f.allowed = false;  // a listed window needs no control
    f.sent.clear();
    f.model.requestAppFirst("clock", "Clock", false);

    EXPECT_TRUE(f.logs("appFirst: requested bundle=clock control=off reveal=false"));
    EXPECT_TRUE(f.logs("pickerOpen: placed bundle=clock window=40 tile=-"));
    // The new pane takes the next free number after w1 and w2, although neither of them is left in
    // the session's layout.
    const std::string tile = "w3";
    EXPECT_TRUE(f.logs("appFirst: fullscreen bundle=clock window=40 tile=" + tile + " previousMode=window"));
    EXPECT_EQ(f.count("appLaunch"), 0u);
    EXPECT_EQ(f.controlRequests, 0);
    EXPECT_EQ(f.tiles(), std::vector<std::string>{tile});
    EXPECT_EQ(f.shownWindow(tile), 40u);
    EXPECT_EQ(f.model.localFullscreen(), tile);
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_FALSE(f.model.overviewOpen());
    EXPECT_FALSE(f.model.replacingTile());
    ASSERT_TRUE(f.model.appFirst());
    EXPECT_EQ(f.model.appFirst()->tile, tile);
    // No mode is remembered, because the session began in Window view and there is none to go back
    // to.
    EXPECT_EQ(f.model.appFirst()->previous.mode, std::nullopt);
    EXPECT_EQ(f.model.appFirst()->previous.layout.root.tileIDs(), (std::vector<std::string>{"w1", "w2"}));
    // Already in Window view: no switch is asked for. What is stored for the sender stays the layout from
    // before the session.
    EXPECT_TRUE(f.windowModeAsked.empty());
    EXPECT_EQ(f.stored().root.tileIDs(), (std::vector<std::string>{"w1", "w2"}));
}

TEST(WorkspaceAppFirstTest, TheRequestFollowsWhatTheCatalogListsAndTheControl) {
    struct Case {
        const char* name;
        std::vector<uint32_t> listed;
        bool allowed;
        SessionInputWireState control;
        const char* controlLog;
        bool launched;
        std::optional<Failure> failed;
        bool choosing;
    };
    // Listed windows decide first: several lead to a choice whether or not a launch would be
    // allowed. With none listed, a launch needs both input and control. When input is off the log
    // says "off" even though control is allowed, and both refusals end in the same failure without
    // sending a launch.
    for (const Case& c : {Case{"three windows ask which", {40, 41, 42}, true, SessionInputWireState::allowed, "allowed", false, std::nullopt, true},
                          Case{"no window, control: launched", {}, true, SessionInputWireState::allowed, "allowed", true, std::nullopt, false},
                          Case{"no window, no control: fails at once", {}, true, SessionInputWireState::notAllowed, "denied", false, Failure::controlDenied, false},
                          Case{"no window, no input: fails at once", {}, false, SessionInputWireState::allowed, "off", false, Failure::controlDenied, false}}) {
        SCOPED_TRACE(c.name);
        AppFirstFixture f;
        f.listClock(c.listed);
        f.allowed = c.allowed;
        f.control = c.control;
        f.sent.clear();
        f.model.requestAppFirst("clock", "Clock", false);
        EXPECT_TRUE(f.logs(std::string("appFirst: requested bundle=clock control=") + c.controlLog + " reveal=false"));
        EXPECT_EQ(f.count("appLaunch"), c.launched ? 1u : 0u);
        EXPECT_EQ(f.controlRequests, 0) << "an app-first request never asks for control";
        ASSERT_TRUE(f.model.appOpening());
        const WorkspaceAppOpening& opening = *f.model.appOpening();
        EXPECT_TRUE(opening.fullscreenOnPlace);
        EXPECT_EQ(opening.attached, c.choosing);
        EXPECT_EQ(std::holds_alternative<WorkspaceAppOpening::Choosing>(opening.phase), c.choosing);
        if (c.failed) {
            EXPECT_EQ(opening.phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{*c.failed}});
            EXPECT_FALSE(opening.canRetry()) << "refused control is not asked for again";
        }
        // A session begins when a window is placed, not when it is requested, so in all four cases
        // the two earlier panes are still there.
        EXPECT_FALSE(f.model.appFirst());
        EXPECT_EQ(f.tiles(), (std::vector<std::string>{"w1", "w2"}));
    }
}

TEST(WorkspaceAppFirstTest, ALaunchedAppsNewWindowAndAChosenOneArePlacedFullScreen) {
    {
        AppFirstFixture f;
        f.model.requestAppFirst("clock", "Clock", true);
        // The comparison covers the order of the keys too, since ordered_json keeps them as
        // inserted. It also shows that the launch is the last message sent so far.
        EXPECT_EQ(f.sent.back(), (nlohmann::ordered_json{{"type", "appLaunch"}, {"bundle", "clock"}, {"reveal", true}}));
        f.main.advance(1s);
        // No window has been listed after a second, so the model has asked for the catalog itself,
        // once.
        EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
        f.listClock({50});
        // The new window is not expected in a pane at the moment it is listed; the clock moves on
        // another second first.
        f.main.advance(1s);
        ASSERT_TRUE(f.model.appFirst());
        EXPECT_EQ(f.shownWindow(f.model.appFirst()->tile), 50u);
        EXPECT_EQ(f.model.localFullscreen(), f.model.appFirst()->tile);
    }
    {
        AppFirstFixture f;
        f.listClock({40, 41});
        f.model.requestAppFirst("clock", "Clock", false);
        // The choice names the window by ID and generation, and the window left unchosen gets no
        // pane.
        f.model.pickOpenedWindow(41, 1);
        ASSERT_TRUE(f.model.appFirst());
        EXPECT_EQ(f.tiles().size(), 1u);
        EXPECT_EQ(f.shownWindow(f.model.appFirst()->tile), 41u);
    }
}

TEST(WorkspaceAppFirstTest, OpeningTheWindowPickerEndsAnOpeningThatWaitsForItsWindow) {
    AppFirstFixture f;
    f.model.requestAppFirst("clock", "Clock", true);
    ASSERT_TRUE(f.model.appOpening());
    f.model.openWindowOverview();
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_TRUE(f.model.overviewOpen());
    // The launched app's window comes later: it fills no pane.
    f.main.advance(1s);
    // These are the same steps that place window 50 in the launch test above, so the only thing
    // keeping it out of a pane here is the picker opened in between.
    f.listClock({50});
    f.main.advance(1s);
    EXPECT_FALSE(f.model.appFirst());
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(f.shownWindow("w1"), 1u);
    EXPECT_EQ(f.shownWindow("w2"), 2u);
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
}

TEST(WorkspaceAppFirstTest, TheInputNoteShowsTheFirstTimeOnlyForEightSeconds) {
    AppFirstFixture f;
    f.listClock({40});
    f.model.requestAppFirst("clock", "Clock", false);
    EXPECT_TRUE(f.model.appFirstInputNote());
    // The note is marked as shown as soon as it appears, not when it runs out, so leaving early
    // would not bring it back in the next session.
    EXPECT_TRUE(f.defaults.boolean("workspace.appFirstInputNoteShown", false));
    f.main.advance(7900ms);
    EXPECT_TRUE(f.model.appFirstInputNote());
    // 7,900 ms and 100 ms make exactly the eight seconds, so the note goes at that moment and not
    // a step later.
    f.main.advance(100ms);
    EXPECT_FALSE(f.model.appFirstInputNote());
    f.model.exitLocalFullscreen();
    f.model.requestAppFirst("clock", "Clock", false);
    ASSERT_TRUE(f.model.appFirst());
    EXPECT_FALSE(f.model.appFirstInputNote());
}

TEST(WorkspaceAppFirstTest, ExitInWindowViewRestoresTheLayoutAndFullScreenPaneAndAsksForTheEarlierModeInOneStep) {
    AppFirstFixture f(ReceiverDisplayMode::extend);
    f.model.enterLocalFullscreen("w2");  // shown alone before, outside Window view: not kept
    f.listClock({40});
    f.model.requestAppFirst("clock", "Clock", false);
    // Leaving Extend is asked first; the placement goes on once the person agrees.
    ASSERT_TRUE(f.model.leaveExtendRequest());
    EXPECT_FALSE(f.model.appFirst());
    // Agreeing resumes the held request by itself: the window is placed and Window view asked for
    // once, with no second app-first request.
    f.model.confirmLeaveExtend();
    ASSERT_TRUE(f.model.appFirst());
    EXPECT_EQ(f.windowModeAsked, std::vector<bool>{true});
    EXPECT_EQ(f.model.appFirst()->previous.mode, ReceiverDisplayMode::extend);
    EXPECT_EQ(f.model.appFirst()->previous.fullscreen, std::nullopt);
    // The request for Window view is remembered with its sender until it is settled; after the
    // exit below it equals an empty one again.
    EXPECT_EQ(f.model.appFirstWindowRequest().host, "A");
    EXPECT_TRUE(f.logs("appFirst: fullscreen bundle=clock window=40 tile=w3 previousMode=extend"));
    f.post({WorkspaceEvent::Mode{true}});
    f.main.drain();
    EXPECT_TRUE(f.modesAsked.empty()) << "Window view starting for the session asks for nothing";
    // The session's layout has to be copied before the exit replaces it, to compare with what undo
    // brings back.
    const WorkspaceLayout session = f.model.saved();

    f.model.exitLocalFullscreen();
    EXPECT_TRUE(f.logs("appFirst: exit bundle=clock ended=none mode=extend"));
    // Window view has already started here, so the exit asks for the earlier mode at once instead
    // of waiting for a Mode event.
    EXPECT_EQ(f.modesAsked, std::vector<ReceiverDisplayMode>{ReceiverDisplayMode::extend});
    EXPECT_FALSE(f.model.appFirst());
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
    EXPECT_EQ(f.model.appFirstWindowRequest(), WorkspaceAppFirstWindowRequest{});
    EXPECT_EQ(f.stored().root.tileIDs(), (std::vector<std::string>{"w1", "w2"}));
    // One undo step brings the session's layout back.
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved(), session);
}

TEST(WorkspaceAppFirstTest, ExitFromAFullScreenPaneInWindowViewBringsThatPaneBackFullScreen) {
    AppFirstFixture f;
    f.model.enterLocalFullscreen("w2");
    f.listClock({40});
    f.model.requestAppFirst("clock", "Clock", false);
    // In Window view a pane that was full screen is remembered, unlike in the Extend case above,
    // where nothing was kept.
    EXPECT_EQ(f.model.appFirst()->previous.fullscreen, "w2");
    f.modeAnswer = false;
    f.model.exitLocalFullscreen();
    EXPECT_EQ(f.model.localFullscreen(), "w2");
    EXPECT_TRUE(f.modesAsked.empty()) << "started in Window view: stays there";
    EXPECT_TRUE(f.logs("appFirst: exit bundle=clock ended=none mode=window"));
}

TEST(WorkspaceAppFirstTest, ARefusedModeRequestAfterExitOnlyLogs) {
    AppFirstFixture f(ReceiverDisplayMode::mirror);
    f.listClock({40});
    // Mirror needs no confirmation, so the window is placed straight away, where Extend first
    // waits for an answer.
    f.model.requestAppFirst("clock", "Clock", false);
    f.post({WorkspaceEvent::Mode{true}});
    f.modeAnswer = false;
    f.model.exitLocalFullscreen();
    EXPECT_EQ(f.modesAsked, std::vector<ReceiverDisplayMode>{ReceiverDisplayMode::mirror});
    EXPECT_TRUE(f.logs("appFirst: exit could not ask for mirror; staying in Window view"));
    // The layout comes back even though the mode request was refused; the refusal costs only the
    // change of mode.
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"w1", "w2"}));
}

TEST(WorkspaceAppFirstTest, ExitBeforeWindowViewStartedReturnsOnlyWhenItStillStartsSoon) {
    struct Case {
        const char* name;
        std::chrono::milliseconds exitAfter;
        bool newSession;
        bool asked;
    };
    // The exit comes before any Mode event, so the return to mirror depends on the age of the
    // request for Window view. At 2 s it is recent enough to keep the return mode; at 20 s it is
    // dropped, and Window view starting later asks for nothing.
    for (const Case& c : {Case{"Window view starts after the exit", 2s, false, true},
                          Case{"the request is 20 s old at the exit", 20s, false, false},
                          Case{"a new session before the next turn", 2s, true, false}}) {
        SCOPED_TRACE(c.name);
        AppFirstFixture f(ReceiverDisplayMode::mirror);
        f.listClock({40});
        f.model.requestAppFirst("clock", "Clock", false);
        f.main.advance(c.exitAfter);
        f.model.exitLocalFullscreen();
        EXPECT_EQ(f.model.appFirstWindowRequest().returnMode.has_value(), c.asked || c.newSession);
        if (c.asked || c.newSession) {
            EXPECT_TRUE(f.logs("appFirst: exit outside Window view; mirror asked for only if Window view still starts"));
        }
        // The exit itself asks for no mode, since Window view has not started yet.
        EXPECT_TRUE(f.modesAsked.empty());
        f.post({WorkspaceEvent::Mode{true}});
        // The new session begins after the Mode event but before the queued work runs. The log
        // line about asking for mirror still appears, but the request itself is dropped, so the
        // new session is not pulled out of Window view.
        if (c.newSession) f.model.requestAppFirst("clock", "Clock", false);
        f.main.drain();
        EXPECT_EQ(f.logs("appFirst: Window view started after Exit; asking for mirror"), c.asked || c.newSession);
        EXPECT_EQ(f.modesAsked, c.asked ? std::vector<ReceiverDisplayMode>{ReceiverDisplayMode::mirror}
                                        : std::vector<ReceiverDisplayMode>{});
    }
}

TEST(WorkspaceAppFirstTest, ASecondSessionOverTheFirstKeepsTheLayoutFromBeforeBoth) {
    AppFirstFixture f;
    f.listClock({40});
    f.windows.push_back(windowOf("com.b", 60));
    f.showCatalog();
    f.model.requestAppFirst("clock", "Clock", false);
    // The second session starts without an exit from the first. It takes over the layout
    // remembered by the first instead of remembering the single pane on screen, so one exit leads
    // back to w1 and w2.
    f.model.requestAppFirst("com.b", "B", false);
    ASSERT_TRUE(f.model.appFirst());
    EXPECT_EQ(f.model.appFirst()->bundleID, "com.b");
    EXPECT_EQ(f.model.appFirst()->previous.layout.root.tileIDs(), (std::vector<std::string>{"w1", "w2"}));
    f.model.exitLocalFullscreen();
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"w1", "w2"}));
}

TEST(WorkspaceAppFirstTest, TheSessionsWindowClosingEndsItAndExitThenOnlyLeavesFullScreen) {
    struct Case {
        const char* name;
        bool appStillListed;
        const char* end;
    };
    for (const Case& c : {Case{"the app still runs", true, "windowClosed"}, Case{"the app quit", false, "appQuit"}}) {
        SCOPED_TRACE(c.name);
        AppFirstFixture f;
        f.listClock({40});
        f.model.requestAppFirst("clock", "Clock", false);
        const std::string tile = f.model.appFirst()->tile;
        // The shorter app list goes out before the window is reported gone, because whether the
        // app is still listed decides between "windowClosed" and "appQuit".
        if (!c.appStillListed) {
            f.apps.pop_back();
            f.showCatalog();
        }
        WorkspaceStateMessage state;
        state.gone = {WorkspaceHeldWindow{40, 1}};
        f.post({WorkspaceEvent::State{state}});
        // The ended session is still held, and it stays so after the exit below. Its recorded end
        // is what turns that exit into merely leaving full screen.
        ASSERT_TRUE(f.model.appFirst());
        EXPECT_TRUE(f.logs("appFirst: window closed bundle=clock ended=" + std::string(c.end)));
        // Leaving full screen now keeps the session's pane; the earlier layout is not put back.
        f.model.exitLocalFullscreen();
        EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
        EXPECT_EQ(f.tiles(), std::vector<std::string>{tile});
        EXPECT_TRUE(f.model.appFirst());
    }
}

TEST(WorkspaceAppFirstTest, LeavingAnotherFullScreenPaneOnlyLeavesFullScreen) {
    AppFirstFixture f;
    f.listClock({40});
    f.model.requestAppFirst("clock", "Clock", false);
    const std::string tile = f.model.appFirst()->tile;
    // w9 joins the session's own pane, so a pane outside the session can be the one shown full
    // screen. The exit belongs to the session only when its own pane is showing; here the session
    // goes on and the earlier layout stays put away.
    f.model.editLayout([](const WorkspaceLayout& layout) { return layout.adding(paneShowing("w9", 1), true); });
    f.model.enterLocalFullscreen("w9");
    ASSERT_EQ(f.model.localFullscreen(), "w9");
    f.model.exitLocalFullscreen();
    EXPECT_TRUE(f.model.appFirst());
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
    EXPECT_TRUE(f.model.saved().tiles.count(tile));
}

TEST(WorkspaceAppFirstTest, FullScreenForATileNotInTheLayoutChangesNothingAndSendsNothing) {
    AppFirstFixture f;
    f.model.enterLocalFullscreen("w9");
    // Time passes before the check, so that a message sent with a delay would be caught as well.
    f.main.advance(1s);
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
    EXPECT_TRUE(f.sent.empty());
}

TEST(WorkspaceAppFirstTest, AFailedAppFirstOpeningIsRetriedAsOneUnlessControlWasRefused) {
    AppFirstFixture f;
    f.model.requestAppFirst("clock", "Clock", false);
    f.post({WorkspaceEvent::LaunchResult{"clock", false, std::nullopt}});
    ASSERT_TRUE(f.model.appOpening()->canRetry());
    // The first launch is cleared away, so the single launch counted below is the one sent by the
    // retry.
    f.sent.clear();
    f.model.retryAppOpening(false);
    EXPECT_TRUE(f.logs("pickerOpen: retry bundle=clock after=launchFailed reveal=false"));
    EXPECT_EQ(f.count("appLaunch"), 1u);
    // The retry keeps the aim of the first request: a window that arrives now would still be
    // placed alone in full screen.
    EXPECT_TRUE(f.model.appOpening()->fullscreenOnPlace);

    // With control refused, the new request fails before any launch, and its retry sends nothing
    // and leaves the same failure in place.
    f.control = SessionInputWireState::notAllowed;
    f.model.requestAppFirst("clock", "Clock", false);
    f.sent.clear();
    f.logged.clear();
    f.model.retryAppOpening(false);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.model.appOpening()->phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::controlDenied}});
}

}  // namespace
}  // namespace appfirst
}  // namespace velkora
