// The tiles' backdrops and the floats lifted over them, over the real model on a manual clock: the paced
// and numbered asks, which stills are kept and for which window, their six seconds of freshness, a wanted
// lift that waits for a fresh still, and a landing that ends once the sender composed the float again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DragWorkspace.h"
#include "support/EncodedImage.h"
#include "workspace/client/pictures/TileBackdrops.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;

// The size matters only where the logged line or the decoded image is checked; those tests pass
// their own.
std::vector<uint8_t> jpeg(int width = 64, int height = 48) { return testing::encodedImage(width, height, QColor(200, 40, 40)); }

// Window 1 in pane w1 with window 2 floating over it as w2, on a clock the test sets; the sender offers
// lifting floats unless `lifts` is false.
struct LiftingWorkspace : DragWorkspace {
    // Separate from the main queue's manual clock. Adding to t ages backdrops and asks, while
    // main.advance runs the delayed work, so a test has to move the one it means.
    double t = 100;
    explicit LiftingWorkspace(bool lifts = true, WorkspaceLayout layout = withFloat()) {
        // Set before start() so that the model sees one clock throughout. The lambda holds this,
        // so the workspace must not be copied or moved.
        model.clock = [this] { return t; };
        start(layout, {listedWindow(1), listedWindow(2)});
        if (lifts) post({WorkspaceEvent::Features{{"window", "windowFloat", "floatLift"}}});
        // Drops what the start and the features sent, so that the asks and requests found by a
        // test are its own.
        sent.clear();
    }
    // Static because the constructor uses it as a default argument, where no object exists yet.
    static WorkspaceLayout withFloat() {
        return paneRow({paneOf("w1", {1})}).floatingTile(paneOf("w2", {2}), {0.2, 0.2, 0.4, 0.4});
    }
    void backdrop(const std::string& tile, uint32_t window, std::vector<uint8_t> data = jpeg()) {
        post({WorkspaceEvent::Backdrop{tile, window, std::move(data), false}});
    }
    // The request numbers of the backdrop asks sent for `tile`.
    std::vector<int64_t> asks(const std::string& tile) const {
        std::vector<int64_t> out;
        for (const auto& message : sent)
            if (message.value("type", "") == "workspaceBackdropRequest" && message.value("tile", "") == tile) {
                // Checked here so that every test that counts asks also checks the size they
                // carry.
                EXPECT_EQ(message.value("max", 0), 1280);
                out.push_back(message.value("req", int64_t(0)));
            }
        return out;
    }
    // The entry of `tile` in the last workspace request sent.
    nlohmann::ordered_json lastRequestEntry(const std::string& tile) const {
        // Searches from the newest request back and passes over one that lacks the tile. Without
        // any match the result is null, and calling value() on that throws, so a test cannot
        // mistake it for an entry with default fields.
        for (auto message = sent.rbegin(); message != sent.rend(); ++message)
            if (message->value("type", "") == "workspaceRequest")
                for (const auto& entry : (*message)["tiles"])
                    if (entry.value("id", "") == tile) return entry;
        return {};
    }
};

TEST(WorkspaceFloatLifting, BackdropAsksArePacedPerTileAndNumbered) {
    LiftingWorkspace f;
    f.model.askForBackdrop("w1");
    f.t = 100.5;
    f.model.askForBackdrop("w1");
    EXPECT_EQ(f.asks("w1"), (std::vector<int64_t>{1})) << "a second ask within the second goes nowhere";
    f.model.askForBackdrop("w2");
    f.t = 101.2;
    // 1.2 s after the ask that was sent but only 0.7 s after the one that was held back, so a
    // refused ask does not start the second anew. It used up no number either: w2 got 2 and this
    // one gets 3.
    f.model.askForBackdrop("w1");
    EXPECT_EQ(f.asks("w1"), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(f.asks("w2"), (std::vector<int64_t>{2}));

    TileBackdrops numbered;
    // Two seconds apart, so the pacing lets each ask through and each takes a number. The last is
    // made at about 2e6, and the ask at 3e6 is later still.
    for (int64_t n = 1; n <= TileBackdrops::kLastRequestNumber; ++n) numbered.ask("w1", double(n) * 2);
    EXPECT_EQ(numbered.ask("w1", 3e6), 1) << "after a million the numbers start again";
}

TEST(WorkspaceFloatLifting, NoBackdropIsAskedForTheOverviewAnEmptyPaneOrOutsideWindowView) {
    WorkspaceTile overview = paneOf("w3", {});
    // The overview has a source but no window of its own, whereas w4 keeps the empty source; the
    // two are refused as separate cases.
    overview.source = WorkspaceSource{"A", WorkspaceSource::kOverviewID, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    const WorkspaceLayout layout = paneRow({paneOf("w1", {1}), overview, paneOf("w4", {})});
    struct Case {
        const char* name;
        std::string tile;
        bool windowView;
    } cases[] = {
        {"the overview pane", "w3", true},
        {"a pane showing nothing", "w4", true},
        {"a tile not in the layout", "w9", true},
        {"a window pane outside Window view", "w1", false},
    };
    for (const auto& c : cases) {
        LiftingWorkspace f(true, layout);
        if (!c.windowView) f.post({WorkspaceEvent::Mode{false}});
        // Cleared after the change of mode, so that only the ask itself is counted.
        f.sent.clear();
        f.model.askForBackdrop(c.tile);
        EXPECT_EQ(f.count("workspaceBackdropRequest"), 0u) << c.name;
    }
}

TEST(WorkspaceFloatLifting, LiveTilesOfTheSendersStateWithoutABackdropAskForOne) {
    LiftingWorkspace f;
    auto state = [&] {
        WorkspaceStateMessage message;
        message.host = "A";
        // One live and one waiting tile in the same message, so the ask for w1 shows that the
        // message was taken while w2 stayed silent.
        for (auto [id, window, status] : {std::tuple{"w1", 1u, RemoteTileStatus::live}, {"w2", 2u, RemoteTileStatus::waiting}}) {
            RemoteTileItem item;
            item.id = id;
            item.windowID = window;
            item.status = status;
            message.tiles.push_back(item);
        }
        f.post({WorkspaceEvent::State{message}});
    };
    state();
    EXPECT_EQ(f.asks("w1").size(), 1u);
    EXPECT_TRUE(f.asks("w2").empty()) << "a tile that is not live";
    f.backdrop("w1", 1);
    // Past the one second between asks but within the six seconds of freshness, so the silence
    // that follows is due to the backdrop and not to the pacing.
    f.t += 2;
    state();
    EXPECT_EQ(f.asks("w1").size(), 1u) << "its backdrop is here";
}

TEST(WorkspaceFloatLifting, WhichBackdropsAreKept) {
    struct Case {
        const char* name;
        std::string tile;
        uint32_t window;
        bool decodes;
        // How many stills the model holds, which is not the same as what it gives out: one for
        // window 0 is kept, yet backdrop("w1") returns nothing because the tile shows window 1.
        size_t kept;
        bool returned;  // for the tile's own window
    } cases[] = {
        {"of the tile's window", "w1", 1, true, 1, true},
        {"of window 0, for any tile", "w1", 0, true, 1, false},
        {"of another window", "w1", 2, true, 0, false},
        {"that does not decode", "w1", 1, false, 0, false},
        {"of a tile the layout does not hold", "w9", 0, true, 0, false},
    };
    for (const auto& c : cases) {
        LiftingWorkspace f;
        // Three bytes that are no image. They name the right tile and window, so only the decoding
        // can refuse them.
        f.backdrop(c.tile, c.window, c.decodes ? jpeg() : std::vector<uint8_t>{1, 2, 3});
        EXPECT_EQ(f.model.backdrops().size(), c.kept) << c.name;
        EXPECT_EQ(f.model.backdrop(c.tile) != nullptr, c.returned) << c.name;
    }
    // Only an asked-for backdrop is logged, with its size and wait.
    LiftingWorkspace f;
    f.backdrop("w2", 2, jpeg(80, 60));
    EXPECT_TRUE(f.logged.empty());
    f.model.askForBackdrop("w1");
    // The wait in the log runs from the ask to the arrival on the test's clock: 0.25 s becomes 250
    // ms.
    f.t += 0.25;
    f.backdrop("w1", 1, jpeg(80, 60));
    EXPECT_EQ(f.logged, (std::vector<std::string>{"workspace: backdrop w1 80x60 after 250 ms"}));
    ASSERT_TRUE(f.model.backdrop("w1"));
    EXPECT_EQ(f.model.backdrop("w1")->image->width, 80);
}

TEST(WorkspaceFloatLifting, ABackdropOfWindow7IsNotTheBackdropOfTheTileNowShowingWindow8) {
    LiftingWorkspace f;
    f.backdrop("w1", 1);
    ASSERT_TRUE(f.model.backdrop("w1"));
    // The tile keeps its id and changes from window 1 to window 8. A lookup by tile alone would go
    // on showing the old window's picture.
    f.model.editLayout([](const WorkspaceLayout& layout) {
        return layout.settingSource("w1", WorkspaceSource{"A", 8, std::nullopt, WorkspaceSource::Follow::window, std::nullopt});
    });
    EXPECT_FALSE(f.model.backdrop("w1"));
    EXPECT_FALSE(f.model.hasFreshBackdrop("w1"));
}

TEST(WorkspaceFloatLifting, ABackdropIsFreshForLessThanSixSeconds) {
    const struct {
        double age;
        bool fresh;
    } cases[] = {{0, true}, {5.999, true}, {6.0, false}, {7, false}};
    for (const auto& c : cases) {
        LiftingWorkspace f;
        f.backdrop("w2", 2);
        // The limit is strict: received at 100 and looked at at 106, the backdrop is exactly 6 s
        // old and no longer fresh.
        f.t += c.age;
        EXPECT_EQ(f.model.hasFreshBackdrop("w2"), c.fresh) << c.age << " s old";
    }
}

TEST(WorkspaceFloatLifting, AWantedLiftWaitsForAFreshBackdrop) {
    LiftingWorkspace f;
    f.backdrop("w2", 2);
    f.t += 7;
    f.model.beginFloatMove("w2");
    EXPECT_TRUE(f.model.liftedFloats().empty()) << "its backdrop is 7 s old";
    EXPECT_EQ(f.asks("w2").size(), 1u) << "the move asks for a new one";
    EXPECT_EQ(f.count("workspaceRequest"), 0u);
    // No clock moves between this and the checks: the arrival itself starts the lift that the move
    // left waiting.
    f.backdrop("w2", 2);
    EXPECT_EQ(f.model.liftedFloats(), (std::set<std::string>{"w2"}));
    EXPECT_EQ(f.lastRequestEntry("w2").value("lift", false), true) << "the lift is sent at once";
}

TEST(WorkspaceFloatLifting, WhatIsNeverLifted) {
    WorkspaceLayout overviewFloat = paneRow({paneOf("w1", {1})});
    WorkspaceTile overview = paneOf("w2", {});
    overview.source = WorkspaceSource{"A", WorkspaceSource::kOverviewID, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    overviewFloat = overviewFloat.floatingTile(overview, {0.2, 0.2, 0.4, 0.4});
    struct Case {
        const char* name;
        bool lifts;
        WorkspaceLayout layout;
        std::string tile;
        uint32_t window;
    } cases[] = {
        {"a float of a sender that does not lift floats", false, LiftingWorkspace::withFloat(), "w2", 2},
        {"the overview as a float", true, overviewFloat, "w2", 0},
        {"a pane", true, LiftingWorkspace::withFloat(), "w1", 1},
    };
    for (const auto& c : cases) {
        LiftingWorkspace f(c.lifts, c.layout);
        // Each tile gets a still just before the move, so that a stale or absent one cannot be the
        // reason why nothing is lifted.
        f.backdrop(c.tile, c.window);
        f.model.beginFloatMove(c.tile);
        // Asked for directly as well, since the rule has to hold for both ways into a lift.
        f.model.liftFloat(c.tile);
        EXPECT_TRUE(f.model.liftedFloats().empty()) << c.name;
    }
}

TEST(WorkspaceFloatLifting, ALandingEndsOnceTheSenderComposedTheFloatsView) {
    LiftingWorkspace f;
    f.backdrop("w2", 2);
    f.model.beginFloatMove("w2");
    ASSERT_EQ(f.model.liftedFloats().size(), 1u);
    f.model.endFloatMove("w2", WorkspaceRect{0.3, 0.3, 0.4, 0.4});
    EXPECT_TRUE(f.model.liftedFloats().empty());
    EXPECT_EQ(f.model.landingFloats().count("w2"), 1u);
    // Lets the delayed request go out, which carries the number the sender has to answer with.
    f.main.advance(100ms);
    // The default of 0 stands for a missing number, which the assertion below then catches.
    const int64_t epoch = f.lastRequestEntry("w2").value("view", int64_t(0));
    ASSERT_GT(epoch, 0);

    f.post({WorkspaceEvent::View{{{"w2", epoch - 1}}}});
    // Longer than the 0.1 s wait, so the landing would be over by now if the older view had
    // counted.
    f.main.advance(150ms);
    EXPECT_EQ(f.model.landingFloats().count("w2"), 1u) << "an older view of it";
    f.post({WorkspaceEvent::View{{{"w2", epoch}}}});
    EXPECT_EQ(f.model.landingFloats().count("w2"), 1u) << "it waits 0.1 s";
    f.main.advance(100ms);
    EXPECT_EQ(f.model.landingFloats().count("w2"), 0u);

    // A landing begun again within the 0.1 s stays.
    f.t += 1;
    f.model.beginFloatMove("w2");
    f.model.endFloatMove("w2", WorkspaceRect{0.2, 0.2, 0.4, 0.4});
    f.main.advance(100ms);
    const int64_t next = f.lastRequestEntry("w2").value("view", int64_t(0));
    // Starts the 0.1 s wait for the second landing. The third begins before it is over, so the
    // wait runs out during the last advance and must not end a landing it was not started for.
    f.post({WorkspaceEvent::View{{{"w2", next}}}});
    // The backdrop is 1.05 s old here and still fresh, so the new move can lift the float at once
    // without another still.
    f.t += 0.05;
    f.model.beginFloatMove("w2");
    f.model.endFloatMove("w2", WorkspaceRect{0.25, 0.25, 0.4, 0.4});
    f.main.advance(100ms);
    EXPECT_EQ(f.model.landingFloats().count("w2"), 1u);
}

TEST(WorkspaceFloatLifting, TheSendersLockAndTheEndOfTheSessionDropTheBackdrops) {
    for (bool lock : {true, false}) {
        LiftingWorkspace f;
        f.backdrop("w1", 1);
        // Leaves an ask without an answer, so that the test covers the record of asks as well as
        // the stills themselves.
        f.model.askForBackdrop("w2");
        if (lock) f.post({WorkspaceEvent::SenderLock{true}});
        else f.post({WorkspaceEvent::Disconnected{}});
        EXPECT_EQ(f.model.backdrops().size(), 0u) << lock;
        EXPECT_FALSE(f.model.backdrops().askedAt("w2")) << lock;
    }
}

}  // namespace
}  // namespace velkora
