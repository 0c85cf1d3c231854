// Opening one of the sender's apps: the pure steps of one attempt (control, launch, the new window's
// settling, the choice among several, the limits), and the model carrying them out against a recording
// send on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/client/opening/WorkspaceAppOpening.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace appopening {
namespace {

using namespace std::chrono_literals;
using Control = WorkspaceAppOpening::Control;
using Failure = WorkspaceAppOpening::Failure;
using Kind = WorkspaceAppOpening::Step::Kind;
using Step = WorkspaceAppOpening::Step;

// Drives one app opening at two levels. The first tests step WorkspaceAppOpening directly with
// listed windows, a control, a pane check and a time in seconds, then compare the returned Step
// and the phase left behind. The model tests build on OpeningFixture, where posted events and the
// manual clock push an opening along and the results show in `sent`, `logged` and the arranged
// panes. An opening goes from awaiting control to launching, then to waiting for a window, and
// ends placed or failed, with a choice in between when several windows qualify.
CatalogWindowItem windowOf(const std::string& bundle, uint32_t id, uint64_t generation = 1) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = generation;
    item.bundleID = bundle;
    item.app = "Mail";
    item.title = "Window " + std::to_string(id);
    return item;
}

// Puts an opening straight into a phase without the steps before it. `startedAt` and `phaseSince`
// get the same value, so with the default 0 a test's `now` reads as the seconds spent in that
// phase. `known` stays empty unless the test calls beginLaunch, so listed windows of com.x count
// as new.
WorkspaceAppOpening openingIn(WorkspaceAppOpening::Phase phase, double since = 0) {
    WorkspaceAppOpening opening;
    opening.bundleID = "com.x";
    opening.name = "X";
    opening.phase = std::move(phase);
    opening.startedAt = opening.phaseSince = since;
    return opening;
}

TEST(WorkspaceAppOpeningTest, FinalPhasesNeverChange) {
    for (WorkspaceAppOpening::Phase phase : {WorkspaceAppOpening::Phase{WorkspaceAppOpening::Placed{windowOf("com.x", 5)}},
                                             WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::noAnswer}}}) {
        WorkspaceAppOpening opening = openingIn(phase);
        const WorkspaceAppOpening before = opening;
        // Each argument would move an opening that is still running: an unknown window of the app,
        // a pane that changed, and 100 s, which is past the 60, 15 and 20 s limits.
        EXPECT_EQ(opening.stepAppOpening({windowOf("com.x", 9)}, Control::allowed, false, 100), Step::none());
        EXPECT_EQ(opening.applyLaunchResult(false, false, 100), Step::none());
        // Comparing the whole object also catches a changed time or flag that the returned step
        // would not show.
        EXPECT_EQ(opening, before);
    }
}

TEST(WorkspaceAppOpeningTest, NewWindowsLeaveOutKnownOtherAppsAndNonWindows) {
    WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::AwaitingControl{});
    // beginLaunch remembers the IDs of this app's windows that are open already. Window 6 belongs
    // to com.y, so `known` holds just 4.
    opening.beginLaunch({windowOf("com.x", 4, 1), windowOf("com.y", 6)}, 0);
    EXPECT_EQ(opening.known, (std::set<uint32_t>{4}));
    // Window 4 stays out although its generation is now 7, because known windows are remembered by
    // ID alone. The ID with its top bit set and com.y's window 8 are dropped too. What remains
    // keeps the catalog's order, 10 before 9, and is not sorted.
    const auto fresh = opening.newWindows(
        {windowOf("com.x", 4, 7), windowOf("com.x", 0x8000'0002u), windowOf("com.y", 8), windowOf("com.x", 10), windowOf("com.x", 9)});
    EXPECT_EQ(WorkspaceAppOpening::windowKeys(fresh), (std::vector<std::string>{"10#1", "9#1"}));
    // The sender's windows name the app by its desktop entry file, its app list without the ending.
    opening.beginLaunch({windowOf("com.x.desktop", 4)}, 0);
    EXPECT_EQ(opening.known, (std::set<uint32_t>{4}));
    // com.xy.desktop begins with com.x but is another app, so a match on the beginning of the name
    // would wrongly let window 13 in.
    EXPECT_EQ(WorkspaceAppOpening::windowKeys(opening.newWindows({windowOf("com.x.desktop", 12), windowOf("com.xy.desktop", 13)})),
              std::vector<std::string>{"12#1"});
}

// One decision of each kind outside the settle rule, from a given phase, control and time.
TEST(WorkspaceAppOpeningTest, StepTable) {
    struct Case {
        const char* name;
        WorkspaceAppOpening::Phase phase;
        // A denied control is an answer once a request was seen running. With true the opening
        // fails after 1 s; with false it still waits at 59.9 s, since the denial may be from
        // before this attempt.
        bool sawRequesting;
        std::vector<CatalogWindowItem> windows;
        Control control;
        // False means the target pane is no longer as it was. That fails the opening with
        // tileChanged even though a window of the app is listed.
        bool intact;
        // The phases here start at 0, so this is also the time spent in them. The limits include
        // their end point: 60, 15 and 20 fail, while 59.9 and 14.9 still wait.
        double now;
        Step step;
    };
    const std::vector<CatalogWindowItem> none;
    // Control matters differently by phase. Losing it while launching fails with controlEnded
    // after 1 s, but the row that waits for a window with control off runs to its own limit and
    // reports noWindow.
    const std::vector<Case> cases{
        {"control allowed launches", WorkspaceAppOpening::AwaitingControl{}, false, none, Control::allowed, true, 3, Step::launch()},
        {"refused fails at once", WorkspaceAppOpening::AwaitingControl{}, false, none, Control::refused, true, 1, Step::fail(Failure::controlDenied)},
        {"denied after requesting", WorkspaceAppOpening::AwaitingControl{}, true, none, Control::denied, true, 1, Step::fail(Failure::controlDenied)},
        {"denied, never asked, waits", WorkspaceAppOpening::AwaitingControl{}, false, none, Control::denied, true, 59.9, Step::none()},
        {"control wait ends at 60 s", WorkspaceAppOpening::AwaitingControl{}, false, none, Control::off, true, 60, Step::fail(Failure::controlDenied)},
        {"no answer at exactly 15 s", WorkspaceAppOpening::Launching{}, false, none, Control::allowed, true, 15, Step::fail(Failure::noAnswer)},
        {"launching keeps waiting", WorkspaceAppOpening::Launching{}, false, none, Control::allowed, true, 14.9, Step::none()},
        {"control requested again ends the launch", WorkspaceAppOpening::Launching{}, false, none, Control::requesting, true, 1, Step::fail(Failure::controlEnded)},
        {"no window at 20 s", WorkspaceAppOpening::WaitingForWindow{}, false, none, Control::off, true, 20, Step::fail(Failure::noWindow)},
        {"pane changed", WorkspaceAppOpening::WaitingForWindow{}, false, {windowOf("com.x", 3)}, Control::allowed, false, 1, Step::fail(Failure::tileChanged)},
        {"candidates all gone", WorkspaceAppOpening::Choosing{{windowOf("com.x", 3), windowOf("com.x", 4)}}, false, none, Control::allowed, true, 1, Step::fail(Failure::noWindow)},
    };
    for (const auto& c : cases) {
        WorkspaceAppOpening opening = openingIn(c.phase);
        opening.sawRequesting = c.sawRequesting;
        EXPECT_EQ(opening.stepAppOpening(c.windows, c.control, c.intact, c.now), c.step) << c.name;
        // A failure has to be stored in the phase as well as returned, with the same reason in
        // both places.
        if (c.step.kind == Kind::fail) {
            EXPECT_EQ(opening.phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{c.step.failure}}) << c.name;
        }
    }
}

TEST(WorkspaceAppOpeningTest, NewWindowSettlesForASecondAndStartsAgainWhenItVanishes) {
    WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::Launching{});
    const std::vector<CatalogWindowItem> shown{windowOf("com.x", 7)};
    // The step that first sees it moves on to waiting and places nothing yet, whatever the control.
    EXPECT_EQ(opening.stepAppOpening(shown, Control::requesting, true, 10.0), Step::none());
    EXPECT_TRUE(std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(opening.phase));
    // The phase clock restarts when the window is first seen, so the limits for waiting count from
    // 10.0 and not from the launch.
    EXPECT_EQ(opening.phaseSince, 10.0);
    // The window has been listed for 0.9 s, which is short of the second it must stay.
    EXPECT_EQ(opening.stepAppOpening(shown, Control::allowed, true, 10.9), Step::none());
    EXPECT_EQ(opening.stepAppOpening({}, Control::allowed, true, 11.0), Step::none());
    // One catalog without the window forgets when it was first seen, so time listed before a gap
    // does not count.
    EXPECT_FALSE(opening.firstSeenAt);
    // Counted from 10.0 the window would be placed here, 1.5 s later. Because of the gap at 11.0
    // its second starts now and ends at 12.5, so 12.4 still gives nothing.
    EXPECT_EQ(opening.stepAppOpening(shown, Control::allowed, true, 11.5), Step::none());
    EXPECT_EQ(opening.stepAppOpening(shown, Control::allowed, true, 12.4), Step::none());
    EXPECT_EQ(opening.stepAppOpening(shown, Control::allowed, true, 12.5), Step::place(shown.front()));
    EXPECT_EQ(opening.phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Placed{shown.front()}});
}

// An app that reuses its open window for the launch (a new tab there) shows no new window: a few seconds
// after its answer the opening takes the app's windows that were there before it.
TEST(WorkspaceAppOpeningTest, AnAppThatOpensNoNewWindowHasItsListedOneTaken) {
    // These windows carry the .desktop ending while the opening holds plain com.x, so the cases
    // also depend on both spellings matching.
    const CatalogWindowItem editor = windowOf("com.x.desktop", 4), second = windowOf("com.x.desktop", 5), other = windowOf("com.y.desktop", 6),
                            fresh = windowOf("com.x.desktop", 9);
    // A row's launch begins at 9 and is answered at 10. The app's older windows may therefore be
    // taken from 13, three seconds after the answer, and the wait for any window ends at 30.
    struct Case {
        const char* name;
        std::vector<CatalogWindowItem> before;               // listed when the launch began
        std::vector<std::pair<double, std::vector<CatalogWindowItem>>> after;  // what the catalog lists when
        Step last;
    };
    // The choice lists windows as the latest catalog orders them, second before editor, not as
    // they stood before the launch. A fresh window seen at 11 is placed at 12, before the three
    // seconds are up. One seen at 12.5 needs its own second and is placed at 13.5, ahead of the
    // older window.
    const std::vector<Case> cases{
        {"the one window, just before", {editor, other}, {{12.9, {editor, other}}}, Step::none()},
        {"the one window, once its time is up", {editor, other}, {{12.9, {editor, other}}, {13, {editor, other}}}, Step::place(editor)},
        {"several windows to choose from", {editor, other, second}, {{13, {second, other, editor}}}, Step::choose({second, editor})},
        {"a new window comes first", {editor}, {{11, {editor, fresh}}, {12, {editor, fresh}}}, Step::place(fresh)},
        {"a new window that settles after the time", {editor}, {{12.5, {editor, fresh}}, {13.5, {editor, fresh}}}, Step::place(fresh)},
        {"its window closed meanwhile", {editor}, {{13, {other}}, {29.9, {other}}}, Step::none()},
        {"nothing of its own to take", {other}, {{13, {other}}, {30, {other}}}, Step::fail(Failure::noWindow)},
    };
    for (const auto& c : cases) {
        WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::AwaitingControl{});
        // This has to come before the answer: it records the older windows and starts the launch,
        // and an answer that arrives outside launching is ignored.
        opening.beginLaunch(c.before, 9);
        // nullopt stands for an answer that does not say whether a window opened, so the opening
        // goes on waiting from 10.
        ASSERT_EQ(opening.applyLaunchResult(true, std::nullopt, 10), Step::none()) << c.name;
        Step last;
        // Only the last step is kept, yet an early one cannot slip through. If the editor were
        // taken at 12.9, the opening would be final and the step at 13 would return none instead
        // of place.
        for (const auto& [now, listed] : c.after) last = opening.stepAppOpening(listed, Control::allowed, true, now);
        EXPECT_EQ(last, c.last) << c.name;
    }
}

TEST(WorkspaceAppOpeningTest, SeveralWindowsAskAgainOnlyWhenTheirKeysOrOrderChange) {
    WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::WaitingForWindow{});
    const std::vector<CatalogWindowItem> two{windowOf("com.x", 7), windowOf("com.x", 8)};
    // The result is dropped on purpose: this call just starts the second of settling that ends at
    // 1.
    opening.stepAppOpening(two, Control::allowed, true, 0);
    EXPECT_EQ(opening.stepAppOpening(two, Control::allowed, true, 1), Step::choose(two));
    // Same windows, titles changed: the same question stands.
    auto retitled = two;
    retitled[0].title = "Inbox";
    // The question is identified by the keys 7#1 and 8#1. Titles are not part of a key, so a
    // retitled window does not make the person choose again.
    EXPECT_EQ(opening.stepAppOpening(retitled, Control::allowed, true, 2), Step::none());
    const std::vector<CatalogWindowItem> reordered{two[1], two[0]};
    // The keys are the same but swapped, so the new order is shown at once, without another second
    // of settling.
    EXPECT_EQ(opening.stepAppOpening(reordered, Control::allowed, true, 3), Step::choose(reordered));
    const std::vector<CatalogWindowItem> regenerated{two[1], windowOf("com.x", 7, 2)};
    // Window 7 comes back with generation 2, which turns its key from 7#1 into 7#2. The same ID
    // then stands for another window and the question is asked anew.
    EXPECT_EQ(opening.stepAppOpening(regenerated, Control::allowed, true, 4), Step::choose(regenerated));
}

TEST(WorkspaceAppOpeningTest, LaunchAnswers) {
    struct Case {
        bool ok;
        // nullopt means the answer left this open. An explicit false ends the opening at once with
        // noWindow, unless `reveal` is set.
        std::optional<bool> window;
        // With reveal set, an answer of no window is not final, and the opening still waits for
        // one to be listed.
        bool reveal;
        Step step;
        bool waiting;
    };
    // The first row pairs ok=false with window=true to show that a failed launch wins over what is
    // said about a window.
    for (const auto& c : std::vector<Case>{{false, true, false, Step::fail(Failure::launchFailed), false},
                                           {true, std::nullopt, false, Step::none(), true},
                                           {true, true, false, Step::none(), true},
                                           {true, false, true, Step::none(), true},
                                           {true, false, false, Step::fail(Failure::noWindow), false}}) {
        WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::Launching{});
        opening.reveal = c.reveal;
        EXPECT_EQ(opening.applyLaunchResult(c.ok, c.window, 4), c.step);
        EXPECT_EQ(std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(opening.phase), c.waiting);
        if (c.waiting) {
            // Waiting is timed from the answer at 4, not from the start of the launch at 0.
            EXPECT_EQ(opening.phaseSince, 4);
        }
    }
    // Outside launching an answer changes nothing.
    WorkspaceAppOpening waiting = openingIn(WorkspaceAppOpening::AwaitingControl{});
    EXPECT_EQ(waiting.applyLaunchResult(false, false, 4), Step::none());
    // The whole opening is compared with a fresh one, so an ignored answer may not leave even a
    // changed time behind.
    EXPECT_EQ(waiting, openingIn(WorkspaceAppOpening::AwaitingControl{}));
}

TEST(WorkspaceAppOpeningTest, TileAndRetryRules) {
    WorkspaceAppOpening opening = openingIn(WorkspaceAppOpening::Launching{});
    EXPECT_TRUE(opening.tileUnchanged(nullptr));  // no pane named
    opening.tile = "w1";
    // Once a pane is named, its absence counts as a change. A null pane is fine just while no pane
    // was named.
    EXPECT_FALSE(opening.tileUnchanged(nullptr));
    WorkspaceTile pane;
    pane.id = "w1";
    EXPECT_TRUE(opening.tileUnchanged(&pane));  // still empty
    opening.tileSource = WorkspaceSource{"A", 4, std::string("com.a"), WorkspaceSource::Follow::window, std::nullopt};
    // The opening now remembers that the pane showed window 4, but the pane is empty, so the two
    // no longer agree.
    EXPECT_FALSE(opening.tileUnchanged(&pane));
    // The bundle and the follow mode differ from what was remembered, while the host and window ID
    // are equal. That is enough to count as unchanged; the move to window 5 below is not.
    pane.source = WorkspaceSource{"A", 4, std::nullopt, WorkspaceSource::Follow::app, std::nullopt};
    EXPECT_TRUE(opening.tileUnchanged(&pane));
    pane.source->windowID = 5;
    EXPECT_FALSE(opening.tileUnchanged(&pane));

    // The phase is still Launching, and a retry needs an opening that has failed.
    EXPECT_FALSE(opening.canRetry());
    // Trying again makes sense after noWindow or controlDenied. After tileChanged the target pane
    // is not the one first meant, and after disconnected there is no session to launch in.
    for (auto [failure, retry] : std::vector<std::pair<Failure, bool>>{
             {Failure::noWindow, true}, {Failure::controlDenied, true}, {Failure::tileChanged, false}, {Failure::disconnected, false}}) {
        opening.phase = WorkspaceAppOpening::Failed{failure};
        EXPECT_EQ(opening.canRetry(), retry) << WorkspaceAppOpening::rawValue(failure);
        // The raw name must lead back to the same failure, and the lookup respects case: noWindow
        // is found, NoWindow is not.
        EXPECT_EQ(WorkspaceAppOpening::failureNamed(WorkspaceAppOpening::rawValue(failure)), failure);
    }
    EXPECT_FALSE(WorkspaceAppOpening::failureNamed("NoWindow"));
}

// The model over "A" in Window view with pane w1 showing window 1, the picker open for it.
struct OpeningFixture : testing::RecordingWorkspaceModel {
    // `allowed` and `control` are read through callbacks that capture this fixture, so a test can
    // change them halfway and the model sees the new value at its next look.
    bool allowed = true;
    SessionInputWireState control = SessionInputWireState::allowed;
    // The request callback just counts. It does not change `control`, so a test sets the sender's
    // reply by hand.
    int controlRequests = 0;

    OpeningFixture() {
        model.useSettings(defaults);
        model.inputAllowed = [this] { return allowed; };
        model.controlState = [this] { return control; };
        model.requestControl = [this] { ++controlRequests; };
        WorkspaceTile pane;
        pane.id = "w1";
        pane.source = WorkspaceSource{"A", 1, std::string("com.a"), WorkspaceSource::Follow::window, std::nullopt};
        // Stored before the Connected event, because connecting to A loads the layout kept under
        // its key and that is how pane w1 comes to exist.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(WorkspaceLayout{}.adding(pane, true)));
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{{"window"}}});
        post({WorkspaceEvent::Mode{true}});
        // com.x has window 2 open from the start. It is the one known window in the launch log and
        // the one that can be taken when no new window comes.
        catalog({windowOf("com.a", 1), windowOf("com.x", 2)});
        main.advance(100ms);
        model.openWindowOverview();
        model.setReplacingTile("w1");
        // Clears what the setup sent and logged, so the counts in the tests start at zero.
        sent.clear();
        logged.clear();
    }
    void catalog(std::vector<CatalogWindowItem> windows) {
        WorkspaceCatalogMessage message;
        message.windows = std::move(windows);
        post({WorkspaceEvent::Catalog{std::move(message)}});
    }
    // The final false means control is not asked for anew when it is granted already. The log
    // shows it as request=false.
    void open() { model.confirmAppFromPicker(SenderAppItem{"com.x", "X", false, 0, std::nullopt}, false); }
    bool logs(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
};

TEST(WorkspaceAppOpeningModelTest, AllowedControlLaunchesWatchesAndPlacesTheNewWindowInThePickersPane) {
    OpeningFixture f;
    f.open();
    EXPECT_TRUE(f.logs("pickerOpen: requested bundle=com.x tile=w1 drop=false control=allowed request=false"));
    EXPECT_TRUE(f.logs("pickerOpen: launch sent bundle=com.x tile=w1 known=1"));
    ASSERT_EQ(f.count("appLaunch"), 1u);
    // Without a reveal the message has no such key at all, rather than one set to false.
    EXPECT_EQ(f.sent.back(), (nlohmann::ordered_json{{"type", "appLaunch"}, {"bundle", "com.x"}}));
    EXPECT_EQ(f.controlRequests, 0);
    EXPECT_EQ(f.model.launching(), std::set<std::string>{"com.x"});

    // While launching the watcher asks for the catalog every second, and the answer asks once more.
    f.main.advance(1s);
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
    f.post({WorkspaceEvent::LaunchResult{"com.x", true, true}});
    EXPECT_TRUE(f.logs("pickerOpen: launch answered bundle=com.x ok=true window=true"));
    // One request came from the watcher's tick and one from the answer.
    EXPECT_EQ(f.count("windowCatalogRequest"), 2u);
    EXPECT_EQ(f.model.launching(), std::set<std::string>{"com.x"}) << "no window of it listed yet";
    f.catalog({windowOf("com.a", 1), windowOf("com.x", 2), windowOf("com.x", 30)});
    // The app stops counting as launching as soon as a new window of it is listed, a second before
    // that window is placed.
    EXPECT_TRUE(f.model.launching().empty());
    EXPECT_TRUE(f.logs("pickerOpen: window seen bundle=com.x new=[30]"));
    // Gives window 30 the second it must stay listed. Windows 1 and 2 play no part: one is another
    // app's and the other was open before.
    f.main.advance(1s);
    EXPECT_TRUE(f.logs("pickerOpen: placed bundle=com.x window=30 tile=w1"));
    // A successful opening is removed from the model and does not stay there in its Placed phase,
    // unlike a failed one.
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_FALSE(f.model.overviewOpen());
    ASSERT_TRUE(f.model.arranged().tiles.at("w1").source);
    EXPECT_EQ(f.model.arranged().tiles.at("w1").source->windowID, 30u);
    // Placed, with the picker closed: the watcher has stopped.
    const size_t asked = f.count("windowCatalogRequest");
    f.main.advance(3s);
    EXPECT_EQ(f.count("windowCatalogRequest"), asked);
}

TEST(WorkspaceAppOpeningModelTest, LaunchWithoutInputFailsAtOnceWithNoAnswer) {
    OpeningFixture f;
    // Control reads as granted while input is not allowed, and that alone holds the launch back.
    f.allowed = false;
    f.open();
    // Waiting for control, the watcher asks nothing; then input is allowed but the send is refused.
    f.main.advance(1s);
    EXPECT_EQ(f.count("windowCatalogRequest"), 0u);
    f.allowed = true;
    // Replaces the recording send, so from here nothing reaches `sent` and the log has to tell
    // what happened.
    f.model.send = [](const nlohmann::ordered_json&) { return false; };
    f.logged.clear();
    f.main.advance(1s);
    // Both lines fall in the same second: a refused send counts as no answer straight away and
    // does not wait out the 15 s.
    EXPECT_EQ(f.logged, (std::vector<std::string>{"pickerOpen: launch sent bundle=com.x tile=w1 known=1",
                                                  "pickerOpen: failed bundle=com.x reason=noAnswer"}));
    EXPECT_EQ(f.model.appOpening()->phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::noAnswer}});
    EXPECT_TRUE(f.model.appOpening()->canRetry());
}

TEST(WorkspaceAppOpeningModelTest, ControlIsRequestedOnceAndNotWhileARequestRuns) {
    OpeningFixture f;
    f.control = SessionInputWireState::off;
    f.open();
    EXPECT_TRUE(f.logs("pickerOpen: control requested bundle=com.x"));
    EXPECT_EQ(f.controlRequests, 1);
    // Set by hand, as the request callback leaves the state alone. Opening again while this
    // request runs must join it and not send another.
    f.control = SessionInputWireState::requesting;
    f.open();
    EXPECT_EQ(f.controlRequests, 1);
    // The flag is what lets a later denial end the opening at once instead of running to the 60 s
    // limit.
    EXPECT_TRUE(f.model.appOpening()->sawRequesting);
    // Asking for control while it is granted waits for the new answer and asks again.
    f.control = SessionInputWireState::allowed;
    f.model.confirmAppFromPicker(SenderAppItem{"com.x", "X", false, 0, std::nullopt}, true);
    EXPECT_TRUE(f.logs("pickerOpen: requested bundle=com.x tile=w1 drop=false control=allowed request=true"));
    // Control is granted here, so without the forced request the opening would already be
    // launching.
    EXPECT_TRUE(std::holds_alternative<WorkspaceAppOpening::AwaitingControl>(f.model.appOpening()->phase));
    EXPECT_EQ(f.controlRequests, 2);
    // Refused requests fail the opening at once.
    f.control = SessionInputWireState::requestsDisabled;
    f.open();
    EXPECT_EQ(f.model.appOpening()->phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::controlDenied}});
}

TEST(WorkspaceAppOpeningModelTest, SlowTurnsTrueAtFiveSecondsWhileLaunchingOnly) {
    OpeningFixture f;
    // An app with no window open yet, whose first one is awaited.
    f.catalog({windowOf("com.a", 1)});
    f.open();
    f.post({WorkspaceEvent::LaunchResult{"com.x", true, true}});
    // No time passes between the pick and the answer, so these 4 s count the same from either one.
    // The next second reaches the limit of five exactly.
    f.main.advance(4s);
    EXPECT_FALSE(f.model.appOpeningSlow());
    f.main.advance(1s);
    EXPECT_TRUE(f.model.appOpeningSlow());
    f.model.cancelAppOpening();
    EXPECT_FALSE(f.model.appOpeningSlow());
    EXPECT_TRUE(f.logs("pickerOpen: cancelled bundle=com.x"));

    OpeningFixture waiting;
    waiting.control = SessionInputWireState::requesting;
    waiting.open();
    // Time spent waiting for control does not count as slow, even at 8 s.
    waiting.main.advance(8s);
    EXPECT_FALSE(waiting.model.appOpeningSlow());
}

TEST(WorkspaceAppOpeningModelTest, StalePickShowsTheNewListAndAValidPickPlaces) {
    OpeningFixture f;
    f.open();
    f.catalog({windowOf("com.a", 1), windowOf("com.x", 2), windowOf("com.x", 30), windowOf("com.x", 31)});
    // Windows 30 and 31 are both new, so after their second there is a choice instead of a
    // placement.
    f.main.advance(1s);
    ASSERT_TRUE(std::holds_alternative<WorkspaceAppOpening::Choosing>(f.model.appOpening()->phase));
    EXPECT_TRUE(f.logs("pickerOpen: several windows bundle=com.x windows=[30, 31] stale=false"));
    f.catalog({windowOf("com.a", 1), windowOf("com.x", 2), windowOf("com.x", 31), windowOf("com.x", 32)});
    // Read after the catalog has changed, so that the rise checked below comes from the stale pick
    // and not from the new list.
    const int round = f.model.appOpeningRound();
    // Window 30 has left the catalog. The pick must not place it: the opening stays in Choosing
    // with 31 and 32 and marks the pick as stale.
    f.model.pickOpenedWindow(30, 1);
    EXPECT_TRUE(f.model.appOpening()->pickWasStale);
    EXPECT_GT(f.model.appOpeningRound(), round);
    const WorkspaceAppOpening::Phase shownAgain{WorkspaceAppOpening::Choosing{{windowOf("com.x", 31), windowOf("com.x", 32)}}};
    EXPECT_EQ(f.model.appOpening()->phase, shownAgain);
    // A pick names the window by ID and generation, and 32 with generation 1 is in the current
    // list.
    f.model.pickOpenedWindow(32, 1);
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_EQ(f.model.arranged().tiles.at("w1").source->windowID, 32u);
}

TEST(WorkspaceAppOpeningModelTest, AnAppThatKeepsToItsOpenWindowHasThatWindowPlacedInThePickersPane) {
    OpeningFixture f;
    f.open();
    f.post({WorkspaceEvent::LaunchResult{"com.x", true, std::nullopt}});
    f.main.advance(2s);
    // Two seconds after the answer is still inside the three during which a new window may come.
    // Four seconds is past them, so window 2 is taken.
    EXPECT_TRUE(f.model.appOpening() && f.model.appOpening()->active());
    f.main.advance(2s);
    EXPECT_TRUE(f.logs("pickerOpen: placed bundle=com.x window=2 tile=w1"));
    EXPECT_FALSE(f.model.appOpening());
    ASSERT_TRUE(f.model.arranged().tiles.at("w1").source);
    EXPECT_EQ(f.model.arranged().tiles.at("w1").source->windowID, 2u);

    // With two of its windows open, the person picks one of them.
    OpeningFixture two;
    // Posted before the launch, so that windows 2 and 3 are both known and neither can pass for a
    // new one.
    two.catalog({windowOf("com.a", 1), windowOf("com.x", 2), windowOf("com.x", 3)});
    two.open();
    two.post({WorkspaceEvent::LaunchResult{"com.x", true, std::nullopt}});
    two.main.advance(4s);
    ASSERT_TRUE(two.model.appOpening());
    const WorkspaceAppOpening::Phase choosing{WorkspaceAppOpening::Choosing{{windowOf("com.x", 2), windowOf("com.x", 3)}}};
    EXPECT_EQ(two.model.appOpening()->phase, choosing);
    two.model.pickOpenedWindow(3, 1);
    EXPECT_FALSE(two.model.appOpening());
    EXPECT_EQ(two.model.arranged().tiles.at("w1").source->windowID, 3u);
}

TEST(WorkspaceAppOpeningModelTest, EndsOfTheSession) {
    {
        OpeningFixture f;
        f.open();
        f.post({WorkspaceEvent::Disconnected{}});
        // A failed opening stays in the model, where its reason can still be read after the
        // session has gone.
        EXPECT_EQ(f.model.appOpening()->phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::disconnected}});
        EXPECT_FALSE(f.model.appOpening()->canRetry());
    }
    {
        OpeningFixture f;
        f.open();
        f.post({WorkspaceEvent::SenderLock{true}});
        EXPECT_TRUE(f.logs("pickerOpen: failed bundle=com.x reason=macLocked"));
    }
    {
        // A failed opening is left alone by later catalogs and logs nothing more.
        OpeningFixture f;
        f.control = SessionInputWireState::requestsDisabled;
        f.open();
        // Copied by value, so the comparison below is with the opening as it was and not with the
        // model's current one.
        const auto failed = *f.model.appOpening();
        f.logged.clear();
        // Window 40 would count as new for a running opening, which makes it a real test that the
        // failed one is left alone.
        f.catalog({windowOf("com.x", 40)});
        f.main.advance(2s);
        EXPECT_EQ(*f.model.appOpening(), failed);
        // Other parts of the model may log during these seconds; just lines beginning with
        // pickerOpen: are ruled out.
        EXPECT_TRUE(f.logged.empty() || std::none_of(f.logged.begin(), f.logged.end(), [](const std::string& line) {
                        return line.rfind("pickerOpen:", 0) == 0;
                    }));
    }
}

TEST(WorkspaceAppOpeningModelTest, RetryTargetsThePaneThePickerIsOpenForNow) {
    OpeningFixture f;
    f.open();
    // The explicit false without a reveal fails the opening at once with noWindow, which may be
    // retried.
    f.post({WorkspaceEvent::LaunchResult{"com.x", true, false}});
    ASSERT_TRUE(f.model.appOpening()->canRetry());
    f.model.setReplacingTile(std::nullopt);
    f.model.retryAppOpening(true);
    EXPECT_TRUE(f.logs("pickerOpen: retry bundle=com.x after=noWindow reveal=true"));
    // The retry takes its target from the picker as it stands, now no pane, and does not reuse w1
    // from the first attempt.
    EXPECT_FALSE(f.model.appOpening()->tile);
    EXPECT_EQ(f.sent.back(), (nlohmann::ordered_json{{"type", "appLaunch"}, {"bundle", "com.x"}, {"reveal", true}}));
}

TEST(WorkspaceAppOpeningModelTest, ConfirmDoesNothingWithThePickerClosedOrNoBundle) {
    OpeningFixture f;
    // The picker is open here, so the empty bundle is the sole reason for refusing. The second
    // attempt has a good bundle but a closed picker.
    f.model.confirmAppFromPicker(SenderAppItem{"", "X", false, 0, std::nullopt}, false);
    EXPECT_FALSE(f.model.appOpening());
    f.model.setOverviewOpen(false);
    f.open();
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_TRUE(f.sent.empty());
}

TEST(WorkspaceAppOpeningModelTest, TheAppListFollowsTheWindowsListedAndAFailedLaunchIsKept) {
    OpeningFixture f;
    f.post({WorkspaceEvent::AppCatalog{4, std::vector<SenderAppItem>{{"com.x", "X", false, 0, std::nullopt},
                                                                     {"com.m", "Mousepad", false, 0, std::nullopt}}}});
    f.catalog({windowOf("com.m", 5), windowOf("com.m", 6), windowOf("com.a", 1)});
    // Searches the list afresh on each call and returns a copy, so every check sees the state
    // after the latest event.
    auto app = [&](const std::string& bundle) {
        auto found = std::find_if(f.model.apps().begin(), f.model.apps().end(),
                                  [&](const SenderAppItem& item) { return item.bundleID == bundle; });
        return found == f.model.apps().end() ? std::optional<SenderAppItem>{} : std::optional(*found);
    };
    ASSERT_TRUE(app("com.m"));
    // The app list itself said not running with 0 windows; the two listed windows of com.m are
    // what change that.
    EXPECT_TRUE(app("com.m")->running);
    EXPECT_EQ(app("com.m")->windowCount, 2);
    EXPECT_FALSE(app("com.x")->running);
    // A catalog the sender could not make leaves the counts alone.
    WorkspaceCatalogMessage unavailable;
    // The message has no windows in it. Without this flag it would read as an empty desktop and
    // set the count of 2 back to 0.
    unavailable.unavailable = true;
    f.post({WorkspaceEvent::Catalog{unavailable}});
    EXPECT_EQ(app("com.m")->windowCount, 2);

    // A launch the sender refused, with no opening waiting for it, is still remembered and asks again.
    f.sent.clear();
    f.post({WorkspaceEvent::LaunchResult{"com.q", false, std::nullopt}});
    EXPECT_EQ(f.model.launchFailed(), "com.q");
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
}

TEST(WorkspaceAppOpeningModelTest, AnAnswerNobodyAskedForStillHoldsForcedAsksBackForTenSeconds) {
    OpeningFixture f;
    f.model.setOverviewOpen(false);
    const std::vector<SenderAppItem> apps{{"com.c", "Clock", false, 0, std::nullopt}};
    f.main.advance(19900ms);
    f.post({WorkspaceEvent::AppCatalog{4, apps}});  // answers the picker's ask
    f.main.advance(5s);
    f.post({WorkspaceEvent::AppCatalog{4, std::nullopt}});  // nothing pending
    // An answer without a list is not an empty list, so the apps from the earlier answer stay.
    EXPECT_EQ(f.model.apps(), apps);
    f.sent.clear();
    // The hold counts from the second answer. Measured from the first, 14.9 s have gone by and the
    // ask would be let through; from the second it is 9.9 s, and the 100 ms after it complete the
    // ten.
    f.main.advance(9900ms);
    f.model.refreshCatalog();
    EXPECT_EQ(f.count("appCatalogRequest"), 0u);
    f.main.advance(100ms);
    f.model.refreshCatalog();
    EXPECT_EQ(f.count("appCatalogRequest"), 1u);
}

}  // namespace
}  // namespace appopening
}  // namespace velkora
