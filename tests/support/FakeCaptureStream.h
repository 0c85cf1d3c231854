#pragma once
// A capture stream whose configuration updates the test completes by hand, and which counts its stops;
// it takes new sizes live only when the test says so.
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

#include "sender/capture/CaptureStream.h"

namespace velkora::testing {

class FakeCaptureStream final : public CaptureStream {
public:
    void updateConfiguration(const DisplayCaptureSettings& settings, Completion completion) override {
        updates.push_back(settings);
        completions.push_back(std::move(completion));
    }
    bool resizesLive() const override { return takesNewSizes; }
    void stopCapture() override {
        ++stops;
        if (onStop) onStop();
    }
    // Completes the oldest update not yet completed.
    void complete(std::optional<Error> error = std::nullopt) {
        ASSERT_LT(completed, completions.size());
        auto completion = std::exchange(completions[completed++], nullptr);
        completion(std::move(error));
    }
    std::vector<DisplayCaptureSettings> updates;
    std::vector<Completion> completions;
    size_t completed = 0;
    int stops = 0;
    bool takesNewSizes = false;  // a stream whose size is fixed at its start, unless set
    std::function<void()> onStop;  // runs inside `stopCapture`
};

}  // namespace velkora::testing
