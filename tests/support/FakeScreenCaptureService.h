#pragma once
// A screen capture whose streams tick only when the test says so: each stream made is recorded with its
// display and configuration; a start succeeds, or fails while `failStarts` holds an error, or waits
// unanswered while `holdStarts` is set until the test answers it; `tick` hands the newest stream's output
// one sample on its executor.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/capture/ScreenCapture.h"

namespace velkora::testing {

class FakeScreenCaptureService final : public ScreenCaptureService {
public:
    class Stream final : public ScreenCaptureStream {
    public:
        Stream(std::optional<Error> startError, bool holdsStart, std::shared_ptr<Executor> executor)
            : startError_(std::move(startError)), holdsStart_(holdsStart), executor_(std::move(executor)) {}
        void start(Completion done) override {
            if (holdsStart_) {
                heldStart = std::move(done);
                return;
            }
            executor_->post([done, error = startError_] { done(error); });
        }
        // The held start's answer, posted to the executor as a capture answers.
        void answerStart(std::optional<Error> error) {
            executor_->post([done = std::exchange(heldStart, nullptr), error] { done(error); });
        }
        void updateConfiguration(const ScreenCaptureConfiguration&, Completion done) override {
            executor_->post([done] { done(std::nullopt); });
        }
        void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion done) override {
            exclusions.push_back(std::move(windowIDs));
            executor_->post([done] { done(std::nullopt); });
        }
        void stop() override { ++stops; }
        int stops = 0;
        Completion heldStart;  // a start `holdStarts` kept waiting, until `answerStart`
        std::vector<std::vector<uint32_t>> exclusions;  // every filter asked for, oldest first

    private:
        std::optional<Error> startError_;
        bool holdsStart_;
        std::shared_ptr<Executor> executor_;
    };
    struct Made {
        uint32_t displayID = 0;
        ScreenCaptureConfiguration configuration;
        ScreenCaptureOutput output;
        std::shared_ptr<Executor> executor;
        std::shared_ptr<Stream> stream;
    };

    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID, const ScreenCaptureConfiguration& configuration,
                                                           ScreenCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override {
        auto stream = std::make_shared<Stream>(failStarts, holdStarts, outputExecutor);
        made.push_back(Made{displayID, configuration, std::move(output), std::move(outputExecutor), stream});
        return stream;
    }
    // One sample of the newest stream, posted to its executor.
    void tick(ScreenSample sample) {
        auto& newest = made.back();
        newest.executor->post([onScreen = newest.output.onScreen, sample = std::move(sample)] { onScreen(sample); });
    }

    std::optional<Error> failStarts;
    bool holdStarts = false;
    std::vector<Made> made;
};

}  // namespace velkora::testing
