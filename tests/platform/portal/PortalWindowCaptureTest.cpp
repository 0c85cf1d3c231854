// Tile streams of the windows shared through the real desktop portal, its owner played by the stand-in
// backend and each window by a test source of its own on a private PipeWire: each tile shows its own
// window, a window nobody shared fails its start, and the owner ending the sharing ends the tiles.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>

#include "foundation/Executor.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "platform/linux/portal/PortalWindowCapture.h"
#include "platform/linux/portal/PortalWindowShares.h"
#include "platform/linux/portal/PortalWindowStills.h"
#include "support/MemoryDefaults.h"
#include "support/PipeWireTestProducer.h"
#include "support/PrivatePipeWire.h"
#include "support/StandInPortal.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// What one tile stream delivered, waited for from the test's thread.
struct TileDelivered {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<WindowCaptureSample> pictures;
    int idle = 0;
    std::optional<std::optional<Error>> started;
    std::optional<Error> stopped;

    WindowCaptureOutput output() {
        WindowCaptureOutput out;
        out.onSample = [this](WindowCaptureSample sample) {
            std::lock_guard guard(lock);
            if (sample.info.status == WindowFrameStatus::complete) pictures.push_back(std::move(sample));
            else if (sample.info.status == WindowFrameStatus::idle) ++idle;
            changed.notify_all();
        };
        out.onStopped = [this](Error error) {
            std::lock_guard guard(lock);
            stopped = error;
            changed.notify_all();
        };
        return out;
    }
    ScreenCaptureStream::Completion onStart() {
        return [this](std::optional<Error> error) {
            std::lock_guard guard(lock);
            started = error;
            changed.notify_all();
        };
    }
    std::optional<std::optional<Error>> waitStarted() {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 20s, [&] { return started.has_value(); });
        return started;
    }
    // The next picture, the producer sending with `send` until one comes (a stream may run before its
    // buffers are mapped, and a picture sent then goes nowhere).
    std::optional<WindowCaptureSample> pictureWhile(const std::function<void()>& send) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            send();
            std::unique_lock guard(lock);
            if (changed.wait_for(guard, 100ms, [&] { return !pictures.empty(); })) {
                WindowCaptureSample sample = std::move(pictures.front());
                pictures.pop_front();
                return sample;
            }
        }
        return std::nullopt;
    }
    // Whether the start ended without an error.
    bool startedWell() {
        const auto answer = waitStarted();
        return answer && !*answer;
    }
    std::optional<WindowCaptureSample> waitPicture() {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, 10s, [&] { return !pictures.empty(); })) return std::nullopt;
        WindowCaptureSample sample = std::move(pictures.front());
        pictures.pop_front();
        return sample;
    }
    std::optional<Error> waitStopped() {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 10s, [&] { return stopped.has_value(); });
        return stopped;
    }
};

uint32_t tilePixelAt(const PixelBuffer& pixels, int x, int y) {
    uint32_t value;
    std::memcpy(&value, pixels.base + size_t(pixels.bytesPerRow) * size_t(y) + size_t(x) * 4, 4);
    return value & 0xffffff;
}

class PortalWindowTiles : public ::testing::Test {
protected:
    PortalWindowTiles() : bus(home / "bus"), daemons(home / "runtime", bus), events(std::make_shared<SerialQueue>("test.tiles")) {}

    void SetUp() override {
        ASSERT_TRUE(bus.up());
        ASSERT_TRUE(daemons.up());
        editor = std::make_unique<PipeWireTestProducer>(daemons.connect(), 64, 48);
        clock = std::make_unique<PipeWireTestProducer>(daemons.connect(), 32, 24);
        const uint32_t editorNode = editor->waitForNode(), clockNode = clock->waitForNode();
        ASSERT_NE(editorNode, 0u);
        ASSERT_NE(clockNode, 0u);
        StandInPortalScript script{.sourceTypes = 1 | 2,
                                   .streams = {{.nodeID = editorNode, .width = 64, .height = 48, .id = "21"},
                                               {.nodeID = clockNode, .width = 32, .height = 24, .id = "22"}}};
        standIn = std::make_unique<StandInPortal>(bus, home / "portal", script, daemons.runtime());
        ASSERT_TRUE(standIn->up());
        shares = std::make_shared<PortalWindowShares>(
            PortalWindowShares::Options{.busAddress = bus.address(), .timeout = 10s, .defaults = &defaults});
        auto shared = shares->share("device-A", "Alice's tablet");
        ASSERT_TRUE(shared.ok()) << shared.error().message;
        ASSERT_EQ(shared->windows.size(), 2u);
        service = std::make_unique<PortalWindowCaptureService>(shares);
    }
    std::shared_ptr<ScreenCaptureStream> tile(uint32_t windowID, TileDelivered& delivered) {
        auto stream = service->makeWindowStream(windowID, {.width = 64, .height = 48, .minimumFrameInterval = 1.0 / 30},
                                                delivered.output(), events);
        stream->start(delivered.onStart());
        return stream;
    }

    TempHome home;
    PrivateBus bus;
    PrivatePipeWire daemons;
    std::shared_ptr<SerialQueue> events;
    MemoryDefaults defaults;
    std::unique_ptr<PipeWireTestProducer> editor, clock;
    std::unique_ptr<StandInPortal> standIn;
    std::shared_ptr<PortalWindowShares> shares;
    std::unique_ptr<PortalWindowCaptureService> service;
};

TEST_F(PortalWindowTiles, EachSharedWindowsTileShowsItsOwnStreamUntilTheOwnerEndsTheSharing) {
    TileDelivered editorTile, clockTile;
    auto editorStream = tile(21, editorTile);
    auto clockStream = tile(22, clockTile);
    auto editorStarted = editorTile.waitStarted(), clockStarted = clockTile.waitStarted();
    ASSERT_TRUE(editorStarted.has_value() && clockStarted.has_value()) << "a start never ended";
    ASSERT_EQ(*editorStarted, std::nullopt) << (*editorStarted)->message;
    ASSERT_EQ(*clockStarted, std::nullopt) << (*clockStarted)->message;
    ASSERT_TRUE(editor->waitForStreaming());
    ASSERT_TRUE(clock->waitForStreaming());

    ASSERT_TRUE(editor->send({.pixel = 0x00204060, .rows = {{7, 0x00ff0000}}}));
    ASSERT_TRUE(clock->send({.pixel = 0x0000ff00}));
    auto editorPicture = editorTile.waitPicture();
    auto clockPicture = clockTile.waitPicture();
    ASSERT_TRUE(editorPicture && clockPicture);
    ASSERT_TRUE(editorPicture->pixels && clockPicture->pixels);
    EXPECT_EQ(editorPicture->pixels->width, 64);
    EXPECT_EQ(editorPicture->pixels->height, 48);
    EXPECT_EQ(tilePixelAt(*editorPicture->pixels, 3, 3), 0x204060u);
    EXPECT_EQ(tilePixelAt(*editorPicture->pixels, 3, 7), 0xff0000u);
    EXPECT_EQ(editorPicture->info.contentRect, (CaptureFrameRect{0, 0, 64, 48}));
    EXPECT_EQ(clockPicture->pixels->width, 32);
    EXPECT_EQ(clockPicture->pixels->height, 24);
    EXPECT_EQ(tilePixelAt(*clockPicture->pixels, 3, 3), 0x00ff00u);
    EXPECT_EQ(clockPicture->info.contentRect, (CaptureFrameRect{0, 0, 32, 24}));

    // The owner ends the sharing at the desktop: both tiles end as stopped by the owner.
    standIn->closeSessions();
    auto editorStopped = editorTile.waitStopped(), clockStopped = clockTile.waitStopped();
    ASSERT_TRUE(editorStopped && clockStopped) << "a tile went on";
    EXPECT_EQ(editorStopped->code, -3817);
    EXPECT_EQ(clockStopped->code, -3817);
    editorStream->stop();
    clockStream->stop();
    EXPECT_FALSE(shares->live("device-A").has_value());
}

// A window's stream the size of its monitor, the window's part marked: the tile is that part, and the
// share lists the window at its size. One window closes (its node goes): its tile ends as closed, and
// the window leaves the share, while the other's sharing goes on. A stream that fails on its own is
// started again on the same session, with no new question to the owner.
TEST_F(PortalWindowTiles, ATileIsItsWindowsPartAndEachWayAStreamEndsIsToldApart) {
    TileDelivered editorTile, clockTile;
    auto editorStream = tile(21, editorTile);
    auto clockStream = tile(22, clockTile);
    ASSERT_TRUE(editorTile.startedWell());
    ASSERT_TRUE(clockTile.startedWell());
    ASSERT_TRUE(editor->waitForStreaming());
    ASSERT_TRUE(clock->waitForStreaming());
    const auto picture = editorTile.pictureWhile(
        [&] { editor->send({.pixel = 0x00204060, .rows = {{5, 0x00ff0000}}, .crop = std::array<int, 4>{6, 5, 40, 30}}); });
    ASSERT_TRUE(picture && picture->pixels);
    EXPECT_EQ(picture->pixels->width, 40);
    EXPECT_EQ(picture->pixels->height, 30);
    EXPECT_EQ(tilePixelAt(*picture->pixels, 0, 0), 0xff0000u);
    EXPECT_EQ(tilePixelAt(*picture->pixels, 0, 1), 0x204060u);
    EXPECT_EQ(picture->info.contentRect, (CaptureFrameRect{0, 0, 40, 30}));
    auto shared = shares->live("device-A");
    ASSERT_TRUE(shared && shared->windows.size() == 2u);
    EXPECT_EQ(shared->windows[0].width, 40);
    EXPECT_EQ(shared->windows[0].height, 30);

    // The clock's window closes.
    clock->close();
    auto closed = clockTile.waitStopped();
    ASSERT_TRUE(closed) << "the closed window's tile went on";
    EXPECT_EQ(closed->code, ENOENT) << closed->message;
    shared = shares->live("device-A");
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->windows.size(), 1u);
    EXPECT_EQ(shared->windows[0].windowID, 21u);
    EXPECT_TRUE(shared->noLongerShared.empty());
    EXPECT_EQ(standIn->record().sessionsClosed, 0);

    // The editor's stream fails on a buffer that claims too much; a new stream of it shows it again.
    ASSERT_TRUE(editor->send({.pixel = 0x00204060, .stride = 8}));
    auto failed = editorTile.waitStopped();
    ASSERT_TRUE(failed) << "a bad buffer went unnoticed";
    EXPECT_NE(failed->code, ENOENT);
    EXPECT_NE(failed->code, -3817);
    editorStream->stop();
    TileDelivered again;
    auto restarted = tile(21, again);
    ASSERT_TRUE(again.startedWell());
    ASSERT_TRUE(editor->waitForStreaming());
    const auto next = again.pictureWhile([&] { editor->send({.pixel = 0x00306090}); });
    ASSERT_TRUE(next && next->pixels);
    EXPECT_EQ(tilePixelAt(*next->pixels, 2, 2), 0x306090u);
    EXPECT_EQ(standIn->record().starts, 1) << "the owner was asked for a stream that failed on its own";
    restarted->stop();
    clockStream->stop();
}

// The owner stops the sharing and shares the window again when the device asks: its new tile stream
// tells its size again.
TEST_F(PortalWindowTiles, AWindowSharedAgainAfterTheOwnersStopIsListedAtItsPicturesSize) {
    standIn->closeSessions();
    for (auto until = std::chrono::steady_clock::now() + 10s; shares->live("device-A") && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(shares->live("device-A"));
    auto again = shares->shareMore("device-A", "Alice's tablet");
    ASSERT_TRUE(again.ok()) << again.error().message;
    TileDelivered editorTile;
    auto editorStream = tile(21, editorTile);
    ASSERT_TRUE(editorTile.startedWell());
    ASSERT_TRUE(editor->waitForStreaming());
    const auto picture = editorTile.pictureWhile([&] { editor->send({.pixel = 0x00204060, .crop = std::array<int, 4>{6, 5, 40, 30}}); });
    ASSERT_TRUE(picture && picture->pixels);
    EXPECT_EQ(picture->pixels->width, 40);
    auto shared = shares->live("device-A");
    ASSERT_TRUE(shared && !shared->windows.empty());
    EXPECT_EQ(shared->windows[0].windowID, 21u);
    EXPECT_EQ(shared->windows[0].width, 40);
    EXPECT_EQ(shared->windows[0].height, 30);
    editorStream->stop();
}

// A picker's still of a shared window: the first picture of its stream, its part alone; none for a
// window nobody shared, nor for a monitor.
TEST_F(PortalWindowTiles, AStillOfASharedWindowIsItsPartOfItsFirstPicture) {
    auto stills = std::make_shared<PortalWindowStills>(std::shared_ptr<WindowCaptureService>(service.get(), [](auto*) {}));
    std::mutex lock;
    std::condition_variable answered;
    std::map<std::string, Result<PixelBuffer>> results;
    const auto keep = [&](std::string what) {
        return [&, what](Result<PixelBuffer> still) {
            std::lock_guard guard(lock);
            results.emplace(what, std::move(still));
            answered.notify_all();
        };
    };
    stills->captureWindow(99, keep("unshared"));
    stills->captureWindow(21, keep("editor"));
    stills->captureDisplay(1, {}, keep("display"));
    // The producer sends until the still's stream takes a picture.
    for (int attempt = 0; attempt < 100; ++attempt) {
        editor->send({.pixel = 0x00102030, .crop = std::array<int, 4>{2, 3, 30, 20}});
        std::unique_lock guard(lock);
        if (answered.wait_for(guard, 50ms, [&] { return results.size() == 3; })) break;
    }
    std::lock_guard guard(lock);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results.at("unshared").ok());
    EXPECT_FALSE(results.at("display").ok());
    const auto& still = results.at("editor");
    ASSERT_TRUE(still.ok()) << still.error().message;
    EXPECT_EQ(still->width, 30);
    EXPECT_EQ(still->height, 20);
    EXPECT_EQ(tilePixelAt(*still, 4, 4), 0x102030u);
}

// A display's tile shows only a monitor the owner shared with the device, from that grant's own stream:
// before the owner shares one, and for any other display, the tile's start fails and no screen cast is
// started for it; the device asking for more offers the owner monitors beside windows.
TEST_F(PortalWindowTiles, ADisplaysTileShowsOnlyAMonitorTheOwnerSharedWithTheDevice) {
    const auto displayTile = [&](uint32_t displayID, TileDelivered& delivered) {
        auto stream = service->makeDisplayStream(displayID, {.width = 48, .height = 32, .minimumFrameInterval = 1.0 / 30},
                                                 delivered.output(), events);
        stream->start(delivered.onStart());
        return stream;
    };
    const std::vector<MonitorDescription> displays{{.displayID = 1, .bounds = {0, 0, 48, 32}},
                                                   {.displayID = 2, .bounds = {48, 0, 48, 32}}};
    EXPECT_TRUE(shares->sharedDisplays("device-A", displays).empty());
    TileDelivered unshared;
    auto refused = displayTile(1, unshared);
    auto answer = unshared.waitStarted();
    ASSERT_TRUE(answer && *answer) << "a monitor nobody shared started";
    EXPECT_EQ((*answer)->code, EPERM) << (*answer)->message;
    refused->stop();
    EXPECT_EQ(standIn->record().starts, 1) << "a tile started a screen cast of its own";

    // The device asks for more: the owner shares the left monitor.
    PipeWireTestProducer screen(daemons.connect(), 48, 32);
    const uint32_t screenNode = screen.waitForNode();
    ASSERT_NE(screenNode, 0u);
    standIn->script([&](StandInPortalScript& s) {
        s.streams = {{.nodeID = screenNode, .width = 48, .height = 32, .sourceType = 1, .position = std::pair{0, 0}}};
    });
    ASSERT_TRUE(shares->shareMore("device-A", "Alice's tablet").ok());
    EXPECT_EQ(standIn->record().selectedTypes, 1u | 2u);
    EXPECT_EQ(shares->sharedDisplays("device-A", displays), std::set<uint32_t>{1});
    EXPECT_TRUE(shares->sharedDisplays("device-B", displays).empty()) << "another device is shared nothing";

    TileDelivered left, right;
    auto leftStream = displayTile(1, left);
    auto rightStream = displayTile(2, right);
    ASSERT_TRUE(left.startedWell());
    const auto rightAnswer = right.waitStarted();
    ASSERT_TRUE(rightAnswer && *rightAnswer);
    EXPECT_EQ((*rightAnswer)->code, EPERM);
    ASSERT_TRUE(screen.waitForStreaming());
    const auto picture = left.pictureWhile([&] { screen.send({.pixel = 0x00405060}); });
    ASSERT_TRUE(picture && picture->pixels);
    EXPECT_EQ(picture->pixels->width, 48);
    EXPECT_EQ(tilePixelAt(*picture->pixels, 3, 3), 0x405060u);
    EXPECT_EQ(standIn->record().starts, 2) << "only the owner's choice started a screen cast";
    leftStream->stop();
    rightStream->stop();
}

TEST_F(PortalWindowTiles, AWindowNobodySharedFailsItsStartAndLeavesTheShareAlone) {
    TileDelivered unknown;
    auto stream = tile(99, unknown);
    auto started = unknown.waitStarted();
    ASSERT_TRUE(started.has_value()) << "the start never ended";
    ASSERT_TRUE(started->has_value()) << "a window nobody shared started";
    EXPECT_EQ((*started)->code, ENOENT);
    EXPECT_EQ((*started)->message, "window 99 is not shared through the desktop portal");
    stream->stop();
    EXPECT_TRUE(shares->live("device-A").has_value());
    EXPECT_EQ(standIn->record().sessionsClosed, 0);
}

}  // namespace
}  // namespace velkora::testing
