// A PipeWire capture stopped while its source still obtains the stream (the portal asking the owner, the
// compositor making its session): the start is answered once, as stopped, and what the source obtained
// is let go of.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/Executor.h"
#include "platform/linux/pipewire/PipeWireScreenCapture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// What the source went through, seen from the test's thread.
struct SourceTrace {
    std::mutex lock;
    std::condition_variable changed;
    bool opening = false;  // an open waits for its offerer
    bool holding = false;  // the source holds a stream
    bool cancelled = false;
    bool gone = false;  // the capture let go of its source

    template <typename Done>
    bool waitFor(Done done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return done(*this); });
    }
};

// A source whose open holds until the capture is stopped: through `cancel`, as the portal's is cut short,
// or only by seeing the stop, as the compositor's calls end by themselves. It then obtains its stream or
// fails.
class HeldSource final : public PipeWireCaptureSource {
public:
    HeldSource(std::shared_ptr<SourceTrace> trace, bool heedsCancel, bool obtains)
        : trace_(std::move(trace)), heedsCancel_(heedsCancel), obtains_(obtains) {}
    ~HeldSource() override {
        std::lock_guard guard(trace_->lock);
        trace_->gone = true;
        trace_->changed.notify_all();
    }

    std::optional<Error> open(PipeWireCaptureOpening opening) override {
        std::unique_lock guard(trace_->lock);
        trace_->opening = true;
        trace_->changed.notify_all();
        while (!(heedsCancel_ ? trace_->cancelled : opening.stopped())) trace_->changed.wait_for(guard, 5ms);
        if (!obtains_) return Error{"the offerer's answer never came", ECANCELED};
        trace_->holding = true;
        return std::nullopt;
    }
    void close() override {
        std::lock_guard guard(trace_->lock);
        trace_->holding = false;
    }
    void cancel() override {
        if (!heedsCancel_) return;
        std::lock_guard guard(trace_->lock);
        trace_->cancelled = true;
        trace_->changed.notify_all();
    }
    std::optional<Error> sessionEnd() override { return std::nullopt; }

private:
    const std::shared_ptr<SourceTrace> trace_;
    const bool heedsCancel_;
    const bool obtains_;
};

struct StopCase {
    const char* name;
    bool stopWaitsForClose;
    bool heedsCancel;
    bool obtains;
};

TEST(PipeWireCaptureStop, AStopWhileTheSourceObtainsItsStreamAnswersTheStartOnceAsStopped) {
    const StopCase cases[] = {
        {"the owner is still asked, and the question is taken back", false, true, false},
        {"the owner's grant came as the stop did", false, true, true},
        {"the compositor's session is being made", true, false, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto trace = std::make_shared<SourceTrace>();
        auto output = std::make_shared<SerialQueue>("test.output");
        std::mutex lock;
        std::vector<std::optional<Error>> answers;
        int delivered = 0;
        ScreenCaptureOutput out;
        out.onScreen = [&](ScreenSample) {
            std::lock_guard guard(lock);
            ++delivered;
        };
        out.onStopped = [&](Error) {
            std::lock_guard guard(lock);
            ++delivered;
        };
        PipeWireCapturePace pace;
        pace.queueName = "test.capture";
        pace.stopWaitsForClose = c.stopWaitsForClose;
        auto capture = std::make_shared<PipeWireScreenCapture>(std::make_unique<HeldSource>(trace, c.heedsCancel, c.obtains),
                                                               pace, ScreenCaptureConfiguration{}, out, output);
        capture->start([&](std::optional<Error> error) {
            std::lock_guard guard(lock);
            answers.push_back(error);
        });
        ASSERT_TRUE(trace->waitFor([](SourceTrace& t) { return t.opening; }));
        capture->stop();
        capture.reset();
        // Once the capture let go of its source nothing more can come; what it posted before is run.
        ASSERT_TRUE(trace->waitFor([](SourceTrace& t) { return t.gone; }));
        output->sync([] {});
        std::lock_guard guard(lock);
        ASSERT_EQ(answers.size(), 1u) << "the start was not answered exactly once";
        ASSERT_TRUE(answers[0].has_value()) << "a stopped start succeeded";
        EXPECT_EQ(answers[0]->code, ECANCELED);
        EXPECT_EQ(answers[0]->message, "the capture was stopped");
        EXPECT_EQ(delivered, 0);
        EXPECT_FALSE(trace->holding) << "the stream obtained was kept";
    }
}

}  // namespace
}  // namespace velkora::testing
