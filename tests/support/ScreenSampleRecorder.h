#pragma once
// What a screen-capture stream delivers, in order, recorded for a test to wait on from its own thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture/ScreenCapture.h"

namespace velkora::testing {

using namespace std::chrono_literals;

struct ScreenSampleRecorder {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<ScreenSample> samples;
    std::vector<CapturedAudio> audio;
    std::optional<std::optional<Error>> started;
    std::optional<Error> stopped;

    ScreenCaptureOutput output() {
        ScreenCaptureOutput out;
        out.onScreen = [this](ScreenSample sample) { push([&] { samples.push_back(std::move(sample)); }); };
        out.onAudio = [this](CapturedAudio block) { push([&] { audio.push_back(std::move(block)); }); };
        out.onStopped = [this](Error error) { push([&] { stopped = error; }); };
        return out;
    }
    ScreenCaptureStream::Completion onStart() {
        return [this](std::optional<Error> error) { push([&] { started = error; }); };
    }
    template <class F>
    void push(F&& change) {
        std::lock_guard guard(lock);
        change();
        changed.notify_all();
    }
    template <class P>
    bool waitFor(P&& predicate, std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return predicate(); });
    }
    // The next complete sample, dropping idle ones on the way.
    std::optional<ScreenSample> nextComplete(std::chrono::milliseconds limit = 5s) {
        std::optional<ScreenSample> found;
        waitFor(
            [&] {
                while (!samples.empty()) {
                    auto sample = std::move(samples.front());
                    samples.pop_front();
                    if (sample.status == ScreenSampleStatus::complete) {
                        found = std::move(sample);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    int idleCount() {
        std::lock_guard guard(lock);
        int count = 0;
        for (const auto& sample : samples) count += sample.status == ScreenSampleStatus::idle ? 1 : 0;
        return count;
    }
};

}  // namespace velkora::testing
