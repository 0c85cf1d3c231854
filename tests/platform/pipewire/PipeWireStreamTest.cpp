// The PipeWire stream consumer against a private daemon and a test source: pictures, damage and the
// pointer as the producer sent them, the checks of what a buffer claims, and the ends of a stream.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "foundation/Executor.h"
#include "platform/linux/pipewire/PipeWireStream.h"
#include "support/LogWatch.h"
#include "support/PipeWireTestProducer.h"
#include "support/PrivatePipeWire.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::LogWatch;
using testing::PipeWireTestProducer;
using testing::PrivateBus;
using testing::PrivatePipeWire;
using testing::TestVideoBuffer;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Received {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<PipeWireFrame> frames;
    std::optional<Error> stopped;

    PipeWireStreamEvents events() {
        return {[this](PipeWireFrame frame) { push([&] { frames.push_back(std::move(frame)); }); },
                [this](Error error) { push([&] { stopped = error; }); }};
    }
    template <class F>
    void push(F&& change) {
        std::lock_guard guard(lock);
        change();
        changed.notify_all();
    }
    std::optional<PipeWireFrame> next(std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, limit, [&] { return !frames.empty(); })) return std::nullopt;
        auto frame = std::move(frames.front());
        frames.pop_front();
        return frame;
    }
    bool waitStopped(std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return stopped.has_value(); });
    }
};

uint32_t pixelAt(const PixelBuffer& pixels, int x, int y) {
    uint32_t value;
    std::memcpy(&value, pixels.base + size_t(pixels.bytesPerRow) * size_t(y) + size_t(x) * 4, 4);
    return value;
}

class PipeWireStreamTest : public ::testing::Test {
protected:
    PipeWireStreamTest()
        : bus(home / "bus"), daemons(home / "runtime", bus), events(std::make_shared<SerialQueue>("test.events")) {}

    // A source of kWidth x kHeight and a consumer linked to it, both on fresh connections.
    void link(PipeWireStreamOptions options = {}, size_t memoryShortBy = 0) {
        ASSERT_TRUE(daemons.up());
        producer = std::make_unique<PipeWireTestProducer>(daemons.connect(), kWidth, kHeight, memoryShortBy);
        options.nodeID = producer->waitForNode();
        ASSERT_NE(options.nodeID, 0u);
        if (options.remoteFd == -1) options.remoteFd = daemons.connect();
        auto opened = PipeWireStream::open(options, received.events(), events);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        stream = *opened;
        ASSERT_TRUE(producer->waitForStreaming());
        for (auto until = std::chrono::steady_clock::now() + 5s; !stream->size() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(stream->size(), std::make_pair(kWidth, kHeight));
        ASSERT_NO_FATAL_FAILURE(prime());
    }

    // The producer streams once linked, which can be before the consumer has mapped its buffers: a
    // picture sent then goes nowhere. Pictures are sent until one arrives (or the stream ends, on a
    // producer that sends only bad ones); the tests' own pictures come after.
    void prime() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 0x00777777}));
            if (received.next(100ms) || received.waitStopped(0ms)) break;
        }
        received.push([&] { received.frames.clear(); });
    }

    testing::TempHome home;
    PrivateBus bus;
    PrivatePipeWire daemons;
    std::shared_ptr<SerialQueue> events;
    Received received;
    std::unique_ptr<PipeWireTestProducer> producer;
    std::shared_ptr<PipeWireStream> stream;
};

TEST_F(PipeWireStreamTest, DeliversThePictureWithItsDamageAndPointer) {
    link();
    TestVideoBuffer sent;
    sent.pixel = 0x00336699;
    sent.rows = {{0, 0x00ff0000}, {kHeight - 1, 0x000000ff}};
    sent.damage = {{4, 5, 10, 12}, {30, 20, 8, 8}};
    sent.cursor = testing::TestCursorMeta{17, 23, 2, 3, 4, 0x80402010};
    ASSERT_TRUE(producer->send(sent));
    auto frame = received.next();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->pixels);
    EXPECT_EQ(frame->pixels->width, kWidth);
    EXPECT_EQ(frame->pixels->height, kHeight);
    EXPECT_EQ(pixelAt(*frame->pixels, 0, 0), 0x00ff0000u);
    EXPECT_EQ(pixelAt(*frame->pixels, kWidth - 1, kHeight / 2), 0x00336699u);
    EXPECT_EQ(pixelAt(*frame->pixels, 5, kHeight - 1), 0x000000ffu);
    EXPECT_EQ(frame->damage, (std::vector<PixelRect>{{4, 5, 10, 12}, {30, 20, 8, 8}}));
    ASSERT_TRUE(frame->cursor);
    EXPECT_TRUE(frame->cursor->visible);
    EXPECT_EQ(frame->cursor->x, 17);
    EXPECT_EQ(frame->cursor->y, 23);
    ASSERT_TRUE(frame->cursor->picture);
    EXPECT_EQ(frame->cursor->picture->hotX, 2);
    EXPECT_EQ(frame->cursor->picture->hotY, 3);
    EXPECT_EQ(frame->cursor->picture->image.width, 4);
    // 0x80402010 lies in memory as 10 20 40 80: red 0x10, green 0x20, blue 0x40, alpha 0x80.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {0x10, 0x20, 0x40, 0x80});
    EXPECT_EQ(frame->cursor->picture->image.rgba, expected);

    // The pointer moves on a still picture: no pixels, the same picture is not sent again.
    TestVideoBuffer moved;
    moved.pointerOnly = true;
    moved.cursor = testing::TestCursorMeta{40, 41, 0, 0, 0, 0};
    ASSERT_TRUE(producer->send(moved));
    auto pointer = received.next();
    ASSERT_TRUE(pointer);
    EXPECT_FALSE(pointer->pixels);
    ASSERT_TRUE(pointer->cursor);
    EXPECT_TRUE(pointer->cursor->visible);
    EXPECT_EQ(pointer->cursor->x, 40);
    EXPECT_EQ(pointer->cursor->y, 41);
    EXPECT_FALSE(pointer->cursor->picture);
    EXPECT_FALSE(received.stopped);
}

// A window's stream: each buffer is the monitor's size and marks the window's part, which is the picture.
TEST_F(PipeWireStreamTest, ThePictureIsThePartEachBufferMarksWithTheDamageWithinIt) {
    link();
    constexpr uint32_t kRest = 0x00101010, kTop = 0x00a00000, kBottom = 0x0000a000, kLeft = 0x000000a0;
    TestVideoBuffer sent;
    sent.pixel = kRest;
    sent.rows = {{4, kTop}, {13, kBottom}};
    sent.columns = {{8, kLeft}};
    sent.crop = std::array<int, 4>{8, 4, 20, 10};
    sent.damage = {{0, 0, 10, 6}, {30, 20, 4, 4}, {20, 10, 40, 40}};
    ASSERT_TRUE(producer->send(sent));
    auto frame = received.next();
    ASSERT_TRUE(frame && frame->pixels);
    EXPECT_EQ(frame->pixels->width, 20);
    EXPECT_EQ(frame->pixels->height, 10);
    EXPECT_EQ(pixelAt(*frame->pixels, 1, 0), kTop);
    EXPECT_EQ(pixelAt(*frame->pixels, 0, 5), kLeft);
    EXPECT_EQ(pixelAt(*frame->pixels, 1, 9), kBottom);
    EXPECT_EQ(pixelAt(*frame->pixels, 19, 5), kRest);
    EXPECT_TRUE(frame->damage.empty()) << "the first picture of a part changed anywhere";
    // The next picture of the same part: its damage within the part, in the part's own pixels; a region
    // outside it is left out.
    ASSERT_TRUE(producer->send(sent));
    frame = received.next();
    ASSERT_TRUE(frame && frame->pixels);
    EXPECT_EQ(frame->damage, (std::vector<PixelRect>{{0, 0, 2, 2}, {12, 6, 8, 4}}));

    struct Case {
        const char* name;
        std::optional<std::array<int, 4>> crop;
        PixelRect shown;  // of the buffer
    };
    const Case cases[] = {
        {"the window grew: a new part, changed anywhere", std::array<int, 4>{8, 4, 30, 20}, {8, 4, 30, 20}},
        {"a part reaching past the buffer is cut to it", std::array<int, 4>{50, 40, 30, 30}, {50, 40, 14, 8}},
        {"a part wholly outside the buffer is none of it", std::array<int, 4>{70, 0, 10, 10}, {0, 0, kWidth, kHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestVideoBuffer next = sent;
        next.crop = c.crop;
        ASSERT_TRUE(producer->send(next));
        auto shown = received.next();
        ASSERT_TRUE(shown && shown->pixels);
        EXPECT_EQ(shown->pixels->width, c.shown.width);
        EXPECT_EQ(shown->pixels->height, c.shown.height);
        EXPECT_EQ(pixelAt(*shown->pixels, 0, 0), c.shown.x == 8 ? kLeft : c.shown.y == 4 ? kTop : kRest);
        EXPECT_TRUE(shown->damage.empty()) << "a new part is a new picture";
    }
    // No part marked: the whole buffer, the same part as the one before, so its damage is told.
    TestVideoBuffer same = sent;
    same.crop.reset();
    ASSERT_TRUE(producer->send(same));
    auto again = received.next();
    ASSERT_TRUE(again && again->pixels);
    EXPECT_EQ(again->pixels->width, kWidth);
    EXPECT_EQ(again->pixels->height, kHeight);
    EXPECT_EQ(again->damage, (std::vector<PixelRect>{{0, 0, 10, 6}, {30, 20, 4, 4}, {20, 10, 40, 38}}));
}

TEST_F(PipeWireStreamTest, APreferredSizeGivesWayToAProducerOfASizeOfItsOwn) {
    PipeWireStreamOptions options;
    options.preferredSize = std::make_pair(kWidth * 2, kHeight + 8);
    ASSERT_NO_FATAL_FAILURE(link(options));
    TestVideoBuffer sent;
    sent.pixel = 0x00445566;
    ASSERT_TRUE(producer->send(sent));
    auto frame = received.next();
    ASSERT_TRUE(frame && frame->pixels);
    EXPECT_EQ(frame->pixels->width, kWidth);
    EXPECT_EQ(frame->pixels->height, kHeight);
    EXPECT_EQ(pixelAt(*frame->pixels, kWidth - 1, kHeight - 1), 0x00445566u);
}

TEST_F(PipeWireStreamTest, ThePicturesPoolIsReusedOnceHoldersLetGo) {
    PipeWireStreamOptions options;
    options.poolSize = 1;
    link(options);
    TestVideoBuffer first;
    first.pixel = 0x00010203;
    ASSERT_TRUE(producer->send(first));
    auto held = received.next();
    ASSERT_TRUE(held && held->pixels);
    // While the only buffer is held, a new picture has nowhere to go and is skipped, not written over it.
    TestVideoBuffer second;
    second.pixel = 0x00aabbcc;
    ASSERT_TRUE(producer->send(second));
    EXPECT_FALSE(received.next(300ms));
    EXPECT_EQ(pixelAt(*held->pixels, 3, 3), 0x00010203u);
    held.reset();
    ASSERT_TRUE(producer->send(second));
    auto next = received.next();
    ASSERT_TRUE(next && next->pixels);
    EXPECT_EQ(pixelAt(*next->pixels, 3, 3), 0x00aabbccu);
}

// Pictures are lent out in the producer's own buffers while it keeps enough of them, and copied beyond
// that: whichever way, every held picture keeps its own pixels while the producer goes on sending into
// the buffers it has, and nothing is skipped until the pool's size of pictures is held.
TEST_F(PipeWireStreamTest, HeldPicturesKeepTheirPixelsAndTheProducerKeepsSending) {
    PipeWireStreamOptions options;
    options.poolSize = 6;  // more pictures held at once than the producer has buffers
    link(options);
    std::vector<PipeWireFrame> holding;
    for (int i = 0; i < options.poolSize; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = uint32_t(0x00100000 + i)}));
        auto frame = received.next();
        ASSERT_TRUE(frame && frame->pixels);
        holding.push_back(std::move(*frame));
    }
    // Held to the pool's size: the producer still has buffers to send into, the picture is skipped.
    ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 0x00abcdef}));
    ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 0x00abcdef}));
    EXPECT_FALSE(received.next(300ms));
    for (int i = 0; i < options.poolSize; ++i) {
        SCOPED_TRACE(i);
        const PixelBuffer& pixels = *holding[size_t(i)].pixels;
        EXPECT_EQ(pixelAt(pixels, 0, 0), uint32_t(0x00100000 + i));
        EXPECT_EQ(pixelAt(pixels, kWidth - 1, kHeight - 1), uint32_t(0x00100000 + i));
    }
    // Let go, every buffer is the producer's again: pictures flow as before, more of them than the
    // producer has buffers, each let go as it came.
    holding.clear();
    for (uint32_t value = 0x00200000; value < 0x00200000 + 16; ++value) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = value}));
        auto frame = received.next();
        ASSERT_TRUE(frame && frame->pixels);
        EXPECT_EQ(pixelAt(*frame->pixels, 2, 2), value);
    }
    EXPECT_FALSE(received.stopped);
}

// A picture still held when its stream and producer are gone keeps its pixels readable, and letting it
// go then is harmless.
TEST_F(PipeWireStreamTest, AHeldPictureOutlivesItsStream) {
    link();
    ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 0x00c0ffee}));
    auto held = received.next();
    ASSERT_TRUE(held && held->pixels);
    stream->stop();
    stream.reset();
    producer.reset();
    std::this_thread::sleep_for(100ms);  // the stream's queue closes it meanwhile
    EXPECT_EQ(pixelAt(*held->pixels, 0, 0), 0x00c0ffeeu);
    EXPECT_EQ(pixelAt(*held->pixels, kWidth - 1, kHeight - 1), 0x00c0ffeeu);
    held.reset();
}

TEST_F(PipeWireStreamTest, ABufferThatClaimsTooMuchEndsTheStreamWithOneLogLine) {
    struct Case {
        const char* name;
        TestVideoBuffer buffer;
        const char* fault;
        size_t memoryShortBy = 0;
    };
    std::vector<Case> cases;
    cases.push_back({"short stride", TestVideoBuffer{.stride = kWidth * 4 - 4}, "is shorter than a row"});
    cases.push_back({"negative stride", TestVideoBuffer{.stride = -kWidth * 4}, "is shorter than a row"});
    cases.push_back({"short chunk", TestVideoBuffer{.size = uint32_t(kWidth * 4 * (kHeight - 1))}, "is shorter than its"});
    cases.push_back({"rows past the data", TestVideoBuffer{.offset = 4096}, "past the"});
    cases.push_back({"memory shorter than the buffer", TestVideoBuffer{}, "bytes is shorter than the", kWidth * 4 * 2});
    LogWatch log;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.push([&] {
            received.stopped.reset();
            received.frames.clear();
        });
        link({}, c.memoryShortBy);
        ASSERT_TRUE(producer->send(c.buffer));
        ASSERT_TRUE(received.waitStopped());
        EXPECT_NE(received.stopped->message.find(c.fault), std::string::npos) << received.stopped->message;
        EXPECT_TRUE(received.frames.empty());
        stream.reset();
        producer.reset();
    }
    // Every stream ended, but the log heard of it once: a producer sending bad buffers cannot flood it.
    ASSERT_TRUE(log.waitFor("dropped a bad buffer"));
    EXPECT_EQ(log.count("dropped a bad buffer"), 1u);
}

TEST_F(PipeWireStreamTest, BufferChecksTable) {
    const int row = kWidth * 4;
    const uint32_t whole = uint32_t(row * kHeight);
    struct Case {
        PipeWireBufferShape shape;
        bool good;
    };
    const Case cases[] = {
        {{kWidth, kHeight, row, 0, whole, whole, true}, true},
        {{kWidth, kHeight, row + 64, 0, uint32_t((row + 64) * (kHeight - 1) + row), whole * 2, true}, true},
        {{kWidth, kHeight, row, 0, whole, whole, false}, false},              // not mapped
        {{0, kHeight, row, 0, whole, whole, true}, false},                    // zero size
        {{100000, kHeight, row, 0, whole, whole, true}, false},               // huge size
        {{kWidth, kHeight, row - 1, 0, whole, whole, true}, false},           // stride under a row
        {{kWidth, kHeight, row, 0, whole - 1, whole, true}, false},           // chunk short of its rows
        {{kWidth, kHeight, row, 8, whole, whole, true}, false},               // rows end past the data
        {{kWidth, kHeight, row, 0, whole, 0xffffffffu, true}, true},
        {{kWidth, kHeight, 0x7fffffff, 0, whole, whole, true}, false},        // stride overflows the data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height) + " stride " +
                     std::to_string(c.shape.stride) + " size " + std::to_string(c.shape.size));
        EXPECT_EQ(!pipeWireBufferFault(c.shape).has_value(), c.good);
    }
}

// A producer that goes takes its node along, and the stop says the node is gone.
TEST_F(PipeWireStreamTest, TheProducerGoingAwayStopsTheStream) {
    link();
    ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 7}));
    ASSERT_TRUE(received.next());
    producer->close();
    ASSERT_TRUE(received.waitStopped(10s));
    EXPECT_EQ(received.stopped->code, kPipeWireNodeGone) << received.stopped->message;
}

TEST_F(PipeWireStreamTest, TheDaemonGoingAwayStopsTheStream) {
    link();
    daemons.daemon().signal(SIGKILL);
    ASSERT_TRUE(received.waitStopped(10s));
    EXPECT_NE(received.stopped->code, kPipeWireNodeGone) << "a daemon lost says nothing of the producer";
}

TEST_F(PipeWireStreamTest, NothingArrivesAfterStop) {
    link();
    stream->stop();
    stream->stop();
    producer->send(TestVideoBuffer{.pixel = 9});
    EXPECT_FALSE(received.next(300ms));
    EXPECT_FALSE(received.stopped);
}

TEST_F(PipeWireStreamTest, ConnectsToTheDefaultDaemon) {
    const char* saved = std::getenv("PIPEWIRE_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    setenv("PIPEWIRE_RUNTIME_DIR", daemons.runtime().c_str(), 1);
    PipeWireStreamOptions options;
    producer = std::make_unique<PipeWireTestProducer>(daemons.connect(), kWidth, kHeight);
    options.nodeID = producer->waitForNode();
    auto opened = PipeWireStream::open(options, received.events(), events);
    if (saved) setenv("PIPEWIRE_RUNTIME_DIR", before.c_str(), 1);
    else unsetenv("PIPEWIRE_RUNTIME_DIR");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    stream = *opened;
    ASSERT_TRUE(producer->waitForStreaming());
    ASSERT_NO_FATAL_FAILURE(prime());
    ASSERT_TRUE(producer->send(TestVideoBuffer{.pixel = 0x00123456}));
    auto frame = received.next();
    ASSERT_TRUE(frame && frame->pixels);
    EXPECT_EQ(pixelAt(*frame->pixels, 1, 1), 0x00123456u);
}

TEST_F(PipeWireStreamTest, ANodeThatDoesNotExistNeverDelivers) {
    ASSERT_TRUE(daemons.up());
    PipeWireStreamOptions options;
    options.remoteFd = daemons.connect();
    options.nodeID = 99999;
    auto opened = PipeWireStream::open(options, received.events(), events);
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(received.next(500ms));
    EXPECT_FALSE((*opened)->size());
}

}  // namespace
}  // namespace velkora
