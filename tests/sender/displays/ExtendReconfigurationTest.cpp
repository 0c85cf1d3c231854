// Extend rebuilds after rotations and shape changes, against a recording session host whose resize
// answers when the test says so.
#include <gtest/gtest.h>

#include <algorithm>

#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/extend/ExtendReconfiguration.h"
#include "sender/capture/SenderStartErrors.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::MemoryDefaults;

// Drives ExtendReconfiguration through a host that records what it is asked to do and keeps the
// resize callback until the test calls answer, so hellos, shape changes and failures can land in
// the middle of a rebuild. A pass goes from reconfigure to the host's resize, and the answer
// decides between finishing, a full release and set-up, or another pass. Tests that expect a pass
// set host.newest to the hello they hand in, so that lastHello agrees with it. Shape requests also
// write to MemoryDefaults, where the stored shape is looked up under the proved peer.
DeviceHello sized(int64_t wide, int64_t high) {
    DeviceHello hello;
    hello.pixelsWide = wide;
    hello.pixelsHigh = high;
    hello.id = "tablet-1";
    return hello;
}

// Stopping the stream and setting up a display answer synchronously; only the resize waits. When
// reconfigure returns, the rebuild has therefore either ended or is parked in pendingResize.
struct RecordingRebuildHost final : ExtendRebuildHost {
    bool isStopped() const override { return stopped; }
    // The claim is exclusive: a second one fails until finishCaptureRebuild clears owned. With
    // granted false the claim is refused from the start, as if another rebuild held the capture.
    bool beginGeometryRebuild() override {
        if (owned || !granted) return false;
        owned = true;
        return true;
    }
    void finishCaptureRebuild() override {
        owned = false;
        ++finished;
    }
    void bumpCaptureGeneration(bool) override { ++bumps; }
    void stopCaptureStream(std::function<void()> done) override { done(); }
    void invalidateEncoder() override {}
    void requestKeyframe() override {}
    // The width alone tells the hellos apart here (2048, 2732, 1366). The plan is made with the
    // preference of this moment, so a preference changed before the answer no longer fits what
    // lastAttemptedPlan returns.
    void resizeVirtualDisplay(const DeviceHello& hello, std::function<void(Result<bool>)> done) override {
        resized.push_back(hello.pixelsWide);
        attempted = planExtendDisplay(hello, preference);
        pendingResize = std::move(done);
    }
    void releaseVirtualDisplay() override { ++released; }
    void setUpVirtualDisplay(const DeviceHello& hello, std::function<void(Status)> done) override {
        setUps.push_back(hello.pixelsWide);
        done(setUpResult);
    }
    std::optional<DeviceHello> lastHello() const override { return newest; }
    std::string peerID() const override { return peer; }
    std::optional<ExtendDisplayPlan> lastAttemptedPlan() const override { return attempted; }
    CaptureMode mode() const override { return captureMode; }
    bool hasVirtualDisplay() const override { return true; }
    ExtendDisplayShapePreference shapePreference() const override { return preference; }
    void setShapePreference(const ExtendDisplayShapePreference& p) override { preference = p; }
    ExtendDisplayShapePreference effectiveShapePreference() const override { return preference; }
    void publishShape(const ExtendDisplayShapePreference& p) override { shapes.push_back(p); }
    void sendExtendShapeState() override { ++shapeStates; }
    void publishStatus(std::string text) override { statuses.push_back(std::move(text)); }
    void log(const std::string& line) override { lines.push_back(line); }

    // Answers the resize in flight.
    void answer(Result<bool> result) {
        // The slot is emptied before the call because done can start the next pass, which stores
        // its own callback in pendingResize; clearing afterwards would lose that one. A resize
        // must be in flight, since calling an empty std::function throws.
        auto done = std::move(pendingResize);
        pendingResize = nullptr;
        done(std::move(result));
    }

    bool stopped = false, granted = true, owned = false;
    int finished = 0, bumps = 0, released = 0, shapeStates = 0;
    std::vector<int64_t> resized, setUps;
    std::function<void(Result<bool>)> pendingResize;
    Status setUpResult;
    std::optional<DeviceHello> newest;
    std::string peer = "tablet-1";  // the device the connection's certificate proved
    std::optional<ExtendDisplayPlan> attempted;
    CaptureMode captureMode = CaptureMode::extend;
    ExtendDisplayShapePreference preference{ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
    std::vector<ExtendDisplayShapePreference> shapes;
    std::vector<std::string> statuses, lines;
};

class ExtendReconfigurationTest : public ::testing::Test {
protected:
    RecordingRebuildHost host;
    MemoryDefaults defaults;
    // Declared after host and defaults because it is built from both, and so it is destroyed
    // before them.
    std::shared_ptr<ExtendReconfiguration> rebuild = std::make_shared<ExtendReconfiguration>(host, defaults);
};

// The capture is claimed once for the whole run, so two passes bump the generation twice but
// finish once. Width 2732 never reaches the host: 1366 had replaced it before the first pass was
// answered.
TEST_F(ExtendReconfigurationTest, HellosArrivingDuringARebuildLeadToOneMorePassForTheNewest) {
    host.newest = sized(2048, 2732);
    rebuild->reconfigure(*host.newest);
    ASSERT_TRUE(host.pendingResize);
    // Two more turns while the first pass runs: a second rebuild is not started.
    host.newest = sized(2732, 2048);
    rebuild->reconfigure(*host.newest);
    host.newest = sized(1366, 1024);
    rebuild->reconfigure(*host.newest);
    // This answer ends the 2048 pass and starts the 1366 pass before it returns, which is why a
    // second answer has a resize to complete.
    host.answer(true);
    host.answer(true);
    EXPECT_EQ(host.resized, (std::vector<int64_t>{2048, 1366}));
    EXPECT_EQ(host.finished, 1);
    EXPECT_FALSE(host.owned);
    EXPECT_EQ(host.bumps, 2);
    EXPECT_EQ(host.lines.front(), "reconfiguring for 2048x2732");
}

TEST_F(ExtendReconfigurationTest, APreferenceChangedMeanwhileRunsOnceMore) {
    host.newest = sized(2732, 2048);
    rebuild->reconfigure(*host.newest);
    // No new hello comes with this change, so the second pass can only come from the preference
    // differing from the one the first pass planned with.
    host.preference.desktopSize = ExtendDesktopSize::larger;  // the user picks larger text meanwhile
    host.answer(true);
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(), "extend preference changed during reconfigure — running again"),
              host.lines.end());
    host.answer(true);
    EXPECT_EQ(host.resized.size(), 2u);
    // Larger text keeps 1366 x 768 as the second pair and divides it by 1.25 for the first: 1092.8
    // and 614.4, cut to 1092 and 614.
    EXPECT_EQ(host.attempted, (ExtendDisplayPlan{1092, 614, 1366, 768}));
    EXPECT_EQ(host.finished, 1);
}

TEST_F(ExtendReconfigurationTest, ResizeFailuresFallBackToAFullRebuild) {
    struct Case {
        const char* name;
        // True means resized in place, false asks for a full rebuild without logging a failure,
        // and an error is logged before the same rebuild. A cancellation is the exception: it ends
        // the run with no rebuild and no message.
        Result<bool> resize;
        Status setUp;
        std::vector<std::string> expectedLines;
        std::vector<std::string> statuses;
        int setUps;
    };
    const Case cases[] = {
        {"resized in place", true, {}, {"reconfiguring for 2732x2048"}, {}, 0},
        {"no room in the reserve", false, {}, {"reconfiguring for 2732x2048"}, {}, 1},
        {"resize error", Unexpected<Error>{Error{"display gone", 3}}, {},
         {"reconfiguring for 2732x2048", "resize path failed (display gone) — falling back to a full rebuild"}, {}, 1},
        {"rebuild fails", false, Unexpected<Error>{Error{"virtual display creation failed", 2}},
         {"reconfiguring for 2732x2048", "reconfigure failed: virtual display creation failed"},
         {"Rotation failed: virtual display creation failed"}, 1},
        {"cancelled", Unexpected<Error>{startCancelled("gone")}, {}, {"reconfiguring for 2732x2048"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning over the host clears its records while rebuild goes on using the same object.
        // That works because the previous case's answer has already ended its run.
        host = RecordingRebuildHost{};
        host.newest = sized(2732, 2048);
        host.setUpResult = c.setUp;
        int ended = 0;
        rebuild->reconfigure(*host.newest, [&] { ++ended; });
        host.answer(c.resize);
        EXPECT_EQ(host.lines, c.expectedLines);
        EXPECT_EQ(host.statuses, c.statuses);
        EXPECT_EQ(int(host.setUps.size()), c.setUps);
        // Each full rebuild releases the old display exactly once, and a resize that succeeded or
        // was cancelled leaves it alone.
        EXPECT_EQ(host.released, c.setUps);
        // Whatever the outcome, even a failed rebuild, the capture is handed back once and the
        // caller's callback runs once.
        EXPECT_EQ(host.finished, 1);
        EXPECT_EQ(ended, 1);
    }
}

// In the second round only the refused claim holds the rebuild back, as the host is not stopped.
TEST_F(ExtendReconfigurationTest, NothingRunsWhileStoppedOrWhileAnotherRebuildOwnsTheCapture) {
    for (bool stopped : {true, false}) {
        host = RecordingRebuildHost{};
        host.stopped = stopped;
        host.granted = false;
        int ended = 0;
        rebuild->reconfigure(sized(2732, 2048), [&] { ++ended; });
        EXPECT_TRUE(host.resized.empty());
        // A claim that was never granted must not be given back, or the rebuild that does own the
        // capture would lose it. The caller still hears that its request ended.
        EXPECT_EQ(host.finished, 0);
        EXPECT_EQ(ended, 1);
    }
}

TEST_F(ExtendReconfigurationTest, ShapeRequests) {
    const DeviceHello hello = sized(2732, 2048);
    host.newest = hello;
    // The same shape: only the state again.
    rebuild->handleShapeRequest(host.preference, hello);
    EXPECT_EQ(host.shapeStates, 1);
    EXPECT_TRUE(host.shapes.empty());

    // Mirror: stored, persisted, shown and answered at once.
    host.captureMode = CaptureMode::mirror;
    const ExtendDisplayShapePreference square{ExtendDisplayShape::r1x1, false, ExtendDesktopSize::standard};
    rebuild->handleShapeRequest(square, hello);
    // The count goes from 1 to 2 without an answer to any resize, since Mirror has no extended
    // display to rebuild.
    EXPECT_EQ(host.shapeStates, 2);
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "tablet-1"), square);
    EXPECT_TRUE(host.resized.empty());

    // Extend: rebuilt first, then shown and answered.
    host.captureMode = CaptureMode::extend;
    const ExtendDisplayShapePreference wide{ExtendDisplayShape::r21x9, false, ExtendDesktopSize::standard};
    rebuild->handleShapeRequest(wide, hello);
    // Still 2 while the resize is pending: the device is told of the new shape only after the
    // display has it.
    EXPECT_EQ(host.shapeStates, 2);
    host.answer(true);
    EXPECT_EQ(host.shapeStates, 3);
    EXPECT_EQ(host.shapes.back(), wide);
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "tablet-1"), wide);
}

// The shape is kept and found under the device the certificate proved, whatever id the hello gives.
TEST_F(ExtendReconfigurationTest, TheShapeIsKeptUnderTheProvedDevice) {
    DeviceHello hello = sized(2732, 2048);
    hello.id = "says-it-is";
    host.newest = hello;
    host.captureMode = CaptureMode::mirror;
    const ExtendDisplayShapePreference square{ExtendDisplayShape::r1x1, false, ExtendDesktopSize::standard};
    rebuild->handleShapeRequest(square, hello);
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "tablet-1"), square);
    // The key is the prefix extendShape. followed by the device id, so a write under the hello's
    // own id would show up here.
    EXPECT_FALSE(defaults.value("extendShape.says-it-is"));

    // A decoy under the claimed id, and a different shape in memory on the next line: the square
    // can then come only from the entry stored for tablet-1.
    saveExtendShape(defaults, {ExtendDisplayShape::r21x9, false, ExtendDesktopSize::standard}, "says-it-is");
    host.preference = {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
    rebuild->extendPlan(hello);
    EXPECT_EQ(host.preference, square) << "the proved device's stored shape is the one planned with";

    // Before a certificate proved a device nothing is stored or read.
    host.peer.clear();
    const ExtendDisplayShapePreference wide{ExtendDisplayShape::r21x9, false, ExtendDesktopSize::larger};
    rebuild->handleShapeRequest(wide, hello);
    // The wide request left the earlier entry untouched, so losing the proved peer does not fall
    // back to the last one.
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "tablet-1"), square);
    EXPECT_FALSE(defaults.value("extendShape."));
}

}  // namespace
}  // namespace velkora
