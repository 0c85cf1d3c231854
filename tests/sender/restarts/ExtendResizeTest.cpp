// The Extend display kept through a new device size: resized in place, or rolled back to its previous
// size when the resized display does not come up, or given up for a full rebuild.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RestartFixture.h"
#include "displays/virtual/DisplayPlacementMemory.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/extend/SessionExtend.h"

namespace velkora::testing {
namespace {

struct ExtendResize : RestartFixture {
    ExtendResize() {
        helloFields.update({{"pixelsWide", 1280}, {"pixelsHigh", 800}});
        startStreaming(CaptureMode::extend);
        display = holdVirtualDisplay(640, 400);
        onQueue(*sender, [](SenderSession& s) {
            if (auto taken = s.takeCaptureStream()) taken->stopCapture();  // the rebuild stopped it before
        });
    }
    // Starts a resize to `wide` x `high` points; the answer lands in `outcome`.
    std::string resize(int wide, int high) {
        ExtendDisplayPlan plan{wide, high, wide, high};
        return logged([this, plan](SenderSession& s) {
            s.extend().resize(said(), plan, [this](Result<bool> r) { outcome = std::move(r); });
        });
    }
    std::shared_ptr<VirtualDisplay> display;
    std::optional<Result<bool>> outcome;
};

TEST_F(ExtendResize, ATurningDeviceIsRebuiltForOnlyTheSizeThatHeld) {
    // What the session logs while the queue's clock moves on by `span`.
    auto after = [this](Duration span) {
        ::testing::internal::CaptureStdout();
        queue->advance(span);
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    };
    std::string out = logged([this](SenderSession& s) { sayHelloAgain(s, {{"pixelsWide", 800}, {"pixelsHigh", 1280}}); });
    out += after(100ms);
    out += logged([this](SenderSession& s) { sayHelloAgain(s, {{"pixelsWide", 1200}, {"pixelsHigh", 900}}); });
    out += after(250ms);
    EXPECT_EQ(out.find("reconfiguring for"), std::string::npos) << "the first size did not hold; the second not yet\n" << out;
    out = after(50ms);
    EXPECT_NE(out.find("reconfiguring for 1200x900"), std::string::npos) << out;
    EXPECT_EQ(out.find("reconfiguring for 800x1280"), std::string::npos) << out;
    out = after(1s);
    EXPECT_EQ(out.find("reconfiguring for"), std::string::npos) << "one rebuild\n" << out;
}

TEST_F(ExtendResize, AHelloThatAnswersAWaitingStartLeavesTheDisplayToThatStart) {
    // The device comes back on a new connection, turned, while a start waits for its hello.
    std::optional<Result<ApplicationReadySession>> answered;
    onQueue(*sender, [&](SenderSession& s) {
        s.transportDidConnect();
        s.waitForHello([&](Result<ApplicationReadySession> r) { answered = std::move(r); });
    });
    queue->drain();
    ASSERT_FALSE(answered) << "the start waits for the new connection's hello";
    std::string out = logged([this](SenderSession& s) { sayHelloAgain(s, {{"pixelsWide", 800}, {"pixelsHigh", 1280}}); });
    ASSERT_TRUE(answered && answered->ok());
    EXPECT_EQ(answered->value().info.pixelsWide, 800);
    ASSERT_TRUE(sender->isSessionAdmitted());
    ::testing::internal::CaptureStdout();
    queue->advance(1s);
    mainActor.drain();
    out += ::testing::internal::GetCapturedStdout();
    // The waiting start builds for the new size itself; the session does not rebuild the display beside it.
    EXPECT_EQ(out.find("reconfiguring for"), std::string::npos) << out;

    // A later hello at another size, with nobody waiting, is the session's to follow.
    out = logged([this](SenderSession& s) { sayHelloAgain(s, {{"pixelsWide", 1280}, {"pixelsHigh", 800}}); });
    ::testing::internal::CaptureStdout();
    queue->advance(1s);
    mainActor.drain();
    out += ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reconfiguring for 1280x800"), std::string::npos) << out;
}

TEST_F(ExtendResize, ASizeBeyondTheReserveIsRefusedAtOnce) {
    resize(1200, 400);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_FALSE(outcome->value());
    EXPECT_TRUE(scripted->calls.empty()) << "no wait";
    EXPECT_EQ(display->pointsWide(), 640);
}

TEST_F(ExtendResize, TheResizedDisplayIsCapturedWithItsIdentity) {
    const uint32_t id = display->displayID();
    resize(800, 600);
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
    EXPECT_EQ(scripted->calls[0].pixels, (std::pair{1600, 1200}));
    logged([&](SenderSession&) { scripted->answer(0); });
    ASSERT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "capture"}));
    EXPECT_EQ(scripted->calls[1].pixels, (std::pair{1600, 1200}));
    logged([&](SenderSession&) { scripted->answer(1); });
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_TRUE(outcome->value());
    EXPECT_EQ(display->displayID(), id);
    EXPECT_EQ(display->pointsWide(), 800);
    EXPECT_EQ(displays.facts(id).bounds.width, 1600);
}

TEST_F(ExtendResize, ADisplayNeverListedRollsBackToItsPreviousSize) {
    struct Row {
        const char* name;
        std::optional<Error> rollbackListing;
        bool result;
        const char* line;
    };
    const Row rows[] = {
        {"rollback comes up", std::nullopt, true, "rollback to 640x400 succeeded \u2014 identity "},
        {"rollback fails too", Error{"never listed again", 3}, false,
         "rollback to 640x400 also failed (never listed again) \u2014 falling back to a full rebuild"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scripted->calls.clear();
        outcome.reset();
        const uint32_t id = display->displayID();
        resize(800, 600);
        std::string out = logged([&](SenderSession&) { scripted->answer(0, Error{"display was never listed", 3}); });
        EXPECT_NE(out.find("resize to 800x600 did not become shareable (display was never listed) \u2014 rolling back " +
                           std::to_string(id) + " to 640x400"),
                  std::string::npos)
            << out;
        EXPECT_EQ(display->pointsWide(), 640);
        ASSERT_EQ(scripted->calls.size(), 2u);
        EXPECT_EQ(scripted->calls[1].pixels, (std::pair{1280, 800}));
        out = logged([&](SenderSession&) { scripted->answer(1, row.rollbackListing); });
        if (!row.rollbackListing) out += logged([&](SenderSession&) { scripted->answer(2); });
        ASSERT_TRUE(outcome && outcome->ok()) << out;
        EXPECT_EQ(outcome->value(), row.result);
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_EQ(display->displayID(), id);
        if (row.result) EXPECT_NE(out.find("identity " + std::to_string(id) + " preserved"), std::string::npos) << out;
        onQueue(*sender, [](SenderSession& s) {
            if (auto taken = s.takeCaptureStream()) taken->stopCapture();
        });
    }
}

// While the owner has the test pattern on, the display captured again after a resize or a rollback shows
// it anew; a rollback that fails, or the pattern off, leaves the pattern's windows alone.
TEST_F(ExtendResize, TheDisplayCapturedAgainShowsTheTestPatternAnew) {
    struct Row {
        const char* name;
        bool patternOn;
        int wide, high;
        bool listed;           // the resized display comes up
        bool rollbackListed;   // else the previous size does
        bool shown;
    };
    const Row rows[] = {
        {"resized", true, 800, 600, true, false, true},
        {"rolled back", true, 640, 480, false, true, true},
        {"rollback failed too", true, 640, 480, false, false, false},
        {"pattern off", false, 640, 400, true, false, false},
    };
    const Error notListed{"display was never listed", 3};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setBool("testPattern", row.patternOn);
        scripted->calls.clear();
        outcome.reset();
        testPatternsShown.clear();
        resize(row.wide, row.high);
        if (row.listed) {
            logged([&](SenderSession&) { scripted->answer(0); });
            logged([&](SenderSession&) { scripted->answer(1); });
        } else {
            logged([&](SenderSession&) { scripted->answer(0, notListed); });
            logged([&](SenderSession&) { scripted->answer(1, row.rollbackListed ? std::nullopt : std::optional<Error>(notListed)); });
            if (row.rollbackListed) logged([&](SenderSession&) { scripted->answer(2); });
        }
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(outcome->value(), row.listed || row.rollbackListed);
        EXPECT_EQ(testPatternsShown, row.shown ? std::vector<uint32_t>{display->displayID()} : std::vector<uint32_t>{});
        onQueue(*sender, [](SenderSession& s) {
            if (auto taken = s.takeCaptureStream()) taken->stopCapture();
        });
    }
}

TEST_F(ExtendResize, AResizedDisplayThatReadsStaleRollsBack) {
    resize(800, 600);
    displays.at(display->displayID()).facts.isActive = false;
    const std::string out = logged([&](SenderSession&) { scripted->answer(0); });
    EXPECT_NE(out.find("did not become shareable (resized virtual display did not become usable)"), std::string::npos)
        << out;
}

// A display of one pixel a point rolled back goes to where it was remembered at its own size: the place
// is looked up for the size in the desktop's pixels, as the resize looked it up.
TEST_F(ExtendResize, ARollbackAtOnePixelAPointReturnsToTheRememberedPlace) {
    auto parameters = tabletDisplayParameters(640, 400, 1024);
    parameters.statedScale = 1;
    display = VirtualDisplay::create(parameters, sender.get(), {&monitors, &displays, &registry, nullptr, {}});
    ASSERT_TRUE(display);
    ASSERT_EQ(display->pixelsPerPoint(), 1);
    onQueue(*sender, [this](SenderSession& s) { s.setVirtualDisplay(display); });
    const uint32_t id = display->displayID();
    // Left of the main display: where a display stands there depends on its width.
    saveDisplayOrigin(defaults, displays, extendDisplayKey(said(), 42), {-640, 200, 640, 400});
    resize(800, 600);
    logged([&](SenderSession&) { scripted->answer(0, Error{"display was never listed", 3}); });
    ASSERT_EQ(display->pointsWide(), 640);
    const auto frame = displays.facts(id).bounds;
    EXPECT_EQ(std::pair(frame.x, frame.y), std::pair(-640.0, 200.0));
    EXPECT_EQ(std::pair(frame.width, frame.height), std::pair(640.0, 400.0));
}

TEST_F(ExtendResize, AStopDuringTheWaitEndsItWithoutARollback) {
    resize(800, 600);
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    const std::string out = logged([&](SenderSession&) { scripted->answer(0, Error{"cancelled: moot", ECANCELED}); });
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, ECANCELED);
    EXPECT_EQ(out.find("rolling back"), std::string::npos) << out;
    EXPECT_EQ(scripted->calls.size(), 1u);
}

TEST_F(ExtendResize, TheDevicesShapeRequestIsKeptAndTheDisplayRebuiltForIt) {
    auto deviceSends = [this](const std::string& text) {
        onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(text); });
        mainActor.drain();
    };
    onQueue(*sender, [](SenderSession& s) {
        s.extend().recordShapeInForce({ExtendDisplayShape::automatic, false, ExtendDesktopSize::larger}, std::nullopt);
    });
    // Below protocol 14 the request is not read: the device says hello again as an older one, then as itself.
    onQueue(*sender, [this](SenderSession& s) { sayHelloAgain(s, {{"pv", 13}}); });
    deviceSends(R"({"type":"extendShapeRequest","shape":"4:3"})");
    EXPECT_EQ(sender->extend().shapePreference().shape, ExtendDisplayShape::automatic);
    onQueue(*sender, [this](SenderSession& s) { sayHelloAgain(s, {{"pv", 23}}); });
    mainActor.drain();
    deviceSends(R"({"type":"extendShapeRequest","useFullDisplay":true})");
    EXPECT_EQ(sender->extend().shapePreference().shape, ExtendDisplayShape::automatic) << "no shape: dropped";
    EXPECT_TRUE(scripted->calls.empty());

    deviceSends(R"({"type":"extendShapeRequest","shape":"4:3","desktopSize":"huge"})");
    EXPECT_EQ(sender->extend().shapePreference(),
              (ExtendDisplayShapePreference{ExtendDisplayShape::r4x3, false, ExtendDesktopSize::larger}))
        << "an unknown desktop size keeps the one in force";
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "PEER"), sender->extend().shapePreference());
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"}) << "the display is resized for the new shape";
    EXPECT_EQ(scripted->calls[0].displayID, display->displayID());

    // Once the resized display is listed and captured, the device hears the shape in force.
    transport->sent.clear();
    for (size_t i = 0; i < scripted->calls.size(); ++i)
        if (scripted->calls[i].done) logged([&](SenderSession&) { scripted->answer(i); });
    EXPECT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "capture"}));
    bool told = false;
    for (const auto& payload : sentOn(TransportChannel::control))
        if (auto m = nlohmann::json::parse(payload); m["type"] == "extendShapeState") told = m["shape"] == "4:3";
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace velkora::testing
