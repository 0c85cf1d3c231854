// Display capture through the real desktop portal, its owner played by the stand-in backend and its stream
// by a test source on a private PipeWire: the pictures, the grant kept in the settings store and taken
// again, and the owner's refusal.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/Executor.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "support/LogWatch.h"
#include "support/MemoryDefaults.h"
#include "support/PipeWireTestProducer.h"
#include "support/PrivatePipeWire.h"
#include "support/StandInPortal.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// What a capture delivered, waited for from the test's thread.
struct Delivered {
    // Guards the fields below, which the callbacks fill while the test's thread waits on changed;
    // code that reads a field directly has to hold it too.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<PixelBuffer> pictures;
    int idle = 0;
    // The outer optional is empty until the start is answered; after that the inner one is empty
    // for a success and holds the error for a failure.
    std::optional<std::optional<Error>> started;
    // Counts the answers because started is overwritten by each one and would hide a second.
    int startAnswers = 0;
    std::optional<Error> stopped;

    // The callbacks hold a plain pointer to this object, so it has to stay alive until the capture
    // makes no more calls.
    ScreenCaptureOutput output() {
        ScreenCaptureOutput out;
        out.onStopped = [this](Error error) {
            std::lock_guard guard(lock);
            stopped = error;
            changed.notify_all();
        };
        out.onScreen = [this](ScreenSample sample) {
            std::lock_guard guard(lock);
            if (sample.pixels) pictures.push_back(*sample.pixels);
            else ++idle;
            changed.notify_all();
        };
        return out;
    }
    ScreenCaptureStream::Completion onStart() {
        return [this](std::optional<Error> error) {
            std::lock_guard guard(lock);
            // Even an empty error fills the outer optional here, so a successful start ends
            // waitStarted's wait just as a failed one does.
            started = error;
            ++startAnswers;
            changed.notify_all();
        };
    }
    std::optional<std::optional<Error>> waitStarted(std::chrono::milliseconds limit = 20s) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return started.has_value(); });
        return started;
    }
    std::optional<Error> waitStopped(std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return stopped.has_value(); });
        return stopped;
    }
    std::optional<PixelBuffer> waitPicture(std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock);
        // Pictures leave in the order they arrived, one per call, so a second call waits for a
        // later picture instead of seeing the same one.
        if (!changed.wait_for(guard, limit, [&] { return !pictures.empty(); })) return std::nullopt;
        PixelBuffer picture = pictures.front();
        pictures.pop_front();
        return picture;
    }
};

// Each test gets its own bus, PipeWire daemons and producer; the portal is started by the test
// itself, after SetUp has found the node its script has to name.
class PortalCapture : public ::testing::Test {
protected:
    PortalCapture() : bus(home / "bus"), daemons(home / "runtime", bus), events(std::make_shared<SerialQueue>("test.events")) {}

    void SetUp() override {
        ASSERT_TRUE(bus.up());
        ASSERT_TRUE(daemons.up());
        producer = std::make_unique<PipeWireTestProducer>(daemons.connect(), kWidth, kHeight);
        node = producer->waitForNode();
        ASSERT_NE(node, 0u);
    }
    void startPortal(StandInPortalScript script) {
        // Whatever the caller's script says about the node and size is replaced, while the rest,
        // such as the owner's choice, is kept; a test that wants another node changes the script
        // after this call.
        script.nodeID = node;
        script.width = kWidth;
        script.height = kHeight;
        standIn = std::make_unique<StandInPortal>(bus, home / "portal", script, daemons.runtime());
        ASSERT_TRUE(standIn->up());
    }
    // Each call builds new grants over the same settings store, so a token saved through one can
    // be read by the next; the store is passed as a raw pointer and stays owned by the fixture.
    std::shared_ptr<PortalGrants> grants(bool input) {
        return std::make_shared<PortalGrants>(PortalGrants::Options{.busAddress = bus.address(),
                                                                    .timeout = 10s,
                                                                    .defaults = defaults.get(),
                                                                    .log = [](std::string_view line) { log(line); },
                                                                    .input = input});
    }
    // Starts a capture and waits for its start to end; the start's error, if any.
    std::optional<Error> capture(const std::shared_ptr<PortalGrants>& from, Delivered& delivered,
                                 std::shared_ptr<ScreenCaptureStream>& stream) {
        PortalScreenCaptureService service(from);
        ScreenCaptureConfiguration configuration{.width = kWidth, .height = kHeight, .minimumFrameInterval = 1.0 / 30};
        // The service ends with this function while the stream lives on with the caller; assigning
        // it also lets go of the stream a former call put there.
        stream = service.makeDisplayStream(kPortalDisplayID, configuration, delivered.output(), events);
        stream->start(delivered.onStart());
        auto started = delivered.waitStarted();
        EXPECT_TRUE(started.has_value()) << "the start never ended";
        // A start that never ended is turned into an error, since an empty result would read as
        // success to the callers.
        return started ? *started : std::optional<Error>(Error{"no start"});
    }

    TempHome home;
    PrivateBus bus;
    PrivatePipeWire daemons;
    std::shared_ptr<SerialQueue> events;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::unique_ptr<PipeWireTestProducer> producer;
    uint32_t node = 0;
    std::unique_ptr<StandInPortal> standIn;
};

uint32_t pixelAt(const PixelBuffer& pixels, int x, int y) {
    uint32_t value;
    // Rows are bytesPerRow apart, which may be more than four bytes times the width; with 256
    // bytes a row, pixel (5, 10) starts at byte 10 * 256 + 5 * 4 = 2580. The point has to lie
    // inside the picture, and memcpy reads it without asking for alignment.
    std::memcpy(&value, pixels.base + size_t(pixels.bytesPerRow) * size_t(y) + size_t(x) * 4, 4);
    return value;
}

TEST_F(PortalCapture, TheGrantedStreamsPicturesArriveAndTheGrantIsTakenAgainNextTime) {
    startPortal({});
    Delivered first;
    std::shared_ptr<ScreenCaptureStream> stream;
    auto from = grants(false);
    ASSERT_EQ(capture(from, first, stream), std::nullopt);
    ASSERT_TRUE(producer->waitForStreaming());
    ASSERT_TRUE(producer->send({.pixel = 0x00336699, .rows = {{10, 0x00ff0000}}}));
    auto picture = first.waitPicture();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
    EXPECT_EQ(pixelAt(*picture, 5, 5) & 0xffffff, 0x336699u);
    EXPECT_EQ(pixelAt(*picture, 5, 10) & 0xffffff, 0xff0000u);
    // The pointer the stream shows beside its pixels is where the input starts from.
    ASSERT_TRUE(producer->send({.pixel = 0x00336699, .cursor = TestCursorMeta{.x = 20, .y = 30, .pictureSide = 2, .rgba = 0xff000000}}));
    // The pointer below is read without a wait of its own, so the picture sent with it has to
    // arrive first.
    ASSERT_TRUE(first.waitPicture().has_value());
    EXPECT_EQ(from->pointer(), (ScreenPoint{20, 30}));
    auto token = defaults->optionalString(PortalGrants::tokenKey(false));
    ASSERT_TRUE(token.has_value());
    stream->stop();
    EXPECT_TRUE(standIn->waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed == 1; }));

    // A sender started afresh: its grants read the stored token.
    Delivered second;
    ASSERT_EQ(capture(grants(false), second, stream), std::nullopt);
    stream->stop();
    const StandInPortalRecord seen = standIn->record();
    // The record covers both captures: each asked for a grant that lasts, but the owner saw one
    // choice, because the second start was restored from the token.
    EXPECT_EQ(seen.selectSourcesWithPersist, 2);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.restoredStarts, 1);
}

TEST_F(PortalCapture, TheOwnersCancelIsANotPermittedStartWithOneLogLine) {
    startPortal({.choice = PortalChoice::cancel});
    LogWatch watch;
    Delivered delivered;
    std::shared_ptr<ScreenCaptureStream> stream;
    auto error = capture(grants(true), delivered, stream);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -3801);
    EXPECT_EQ(watch.count("desktop portal: capture unavailable: the desktop portal answered 1 (cancelled by the owner) to Start"), 1);
    // Nothing signals that a retry did not happen, so the test leaves time for one before counting
    // again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(standIn->record().choicesShown, 1);
    EXPECT_EQ(standIn->record().starts, 1);
}

TEST_F(PortalCapture, AGrantedNodeThatDoesNotExistFailsTheStartWithOneLogLine) {
    startPortal({});
    // Set after startPortal, which would have put the producer's real node back.
    standIn->script([](StandInPortalScript& s) { s.nodeID = 4000; });
    LogWatch watch;
    Delivered delivered;
    std::shared_ptr<ScreenCaptureStream> stream;
    auto error = capture(grants(true), delivered, stream);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(watch.count("desktop portal: capture unavailable: " + error->message), 1u);
    EXPECT_EQ(watch.count("desktop portal: capture unavailable: "), 1u);
    // The session it was granted is given back.
    EXPECT_TRUE(standIn->waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed == 1; }));
}

// A start stopped before it ran is answered once as stopped, with the session given back; nothing else
// of the capture reaches its owner after that answer.
void expectStartAnsweredAsStopped(Delivered& delivered, const StandInPortal& standIn) {
    auto answer = delivered.waitStarted();
    ASSERT_TRUE(answer.has_value()) << "the stopped start was never answered";
    ASSERT_TRUE(answer->has_value()) << "a stopped start succeeded";
    EXPECT_EQ((*answer)->code, ECANCELED);
    EXPECT_EQ((*answer)->message, "the capture was stopped");
    EXPECT_TRUE(standIn.waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed == 1; }));
    // Leaves time for a second answer or a late stop report, which the checks below would show.
    std::this_thread::sleep_for(300ms);
    std::lock_guard guard(delivered.lock);
    EXPECT_EQ(delivered.startAnswers, 1);
    EXPECT_FALSE(delivered.stopped.has_value());
}

TEST_F(PortalCapture, AStopWhileTheOwnerIsAskedDoesNotWaitForTheAnswer) {
    startPortal({.choice = PortalChoice::neverAnswer});
    Delivered delivered;
    PortalScreenCaptureService service(grants(true));
    auto stream = service.makeDisplayStream(kPortalDisplayID, {.width = kWidth, .height = kHeight}, delivered.output(), events);
    stream->start(delivered.onStart());
    // The stop has to come after the portal put the question; an earlier one could end the start
    // before the owner was asked.
    ASSERT_TRUE(standIn->waitFor([](const StandInPortalRecord& r) { return r.starts == 1; }));
    const auto began = std::chrono::steady_clock::now();
    stream->stop();
    // The grants' time-out is 10 s, so a stop that waited for the owner could not finish within
    // this second.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    stream.reset();
    // The start is still answered, and the owner's choice is taken back with its session.
    expectStartAnsweredAsStopped(delivered, *standIn);
    EXPECT_EQ(standIn->record().questionsWithdrawn, 1);
}

TEST_F(PortalCapture, AStopWhileTheGrantedStreamHasNoFormatYetAnswersTheStartAsStopped) {
    startPortal({});
    // The granted node is there but does not answer. (A node that does not exist fails the start with the
    // daemon's error, which on a slow machine came before the stop.)
    producer->hold();
    Delivered delivered;
    auto from = grants(true);
    PortalScreenCaptureService service(from);
    auto stream = service.makeDisplayStream(kPortalDisplayID, {.width = kWidth, .height = kHeight}, delivered.output(), events);
    stream->start(delivered.onStart());
    // Granted: the start now waits for the node, which never answers.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!from->current() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The loop above also ends at its deadline, so this tells a grant from a wait that ran out.
    ASSERT_TRUE(from->current().has_value());
    stream->stop();
    stream.reset();
    expectStartAnsweredAsStopped(delivered, *standIn);
    producer->release();
}

TEST_F(PortalCapture, TheOwnerEndingTheSharingThroughTheDesktopStopsTheCaptureAsStoppedByTheUser) {
    startPortal({});
    Delivered delivered;
    std::shared_ptr<ScreenCaptureStream> stream;
    ASSERT_EQ(capture(grants(true), delivered, stream), std::nullopt);
    // The end comes from the backend's side here, so it is reported through onStopped after a
    // start that had succeeded.
    standIn->closeSessions();
    auto stopped = delivered.waitStopped();
    ASSERT_TRUE(stopped.has_value()) << "the capture went on";
    EXPECT_EQ(stopped->code, -3817);
    stream->stop();
}

}  // namespace
}  // namespace velkora::testing
