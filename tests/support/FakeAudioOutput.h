#pragma once
// An audio output that plays nothing: it records the players it started and what they were given, on a
// host clock the test sets. `finish` plays a scheduled buffer to its end (its completion runs).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace velkora::testing {

class FakeAudioOutput final : public AudioOutput {
public:
    struct Scheduled {
        size_t player = 0;  // index into `starts`
        size_t sampleCount = 0;
        std::optional<double> atHostTime;
        std::function<void()> completion;
    };
    struct Start {
        double sampleRate;
        uint32_t channelCount;
        int stops = 0;
        bool playing = false;
    };

    Result<std::unique_ptr<AudioPlayer>> start(double sampleRate, uint32_t channelCount) override {
        if (failStarts) return failure(*failStarts);
        starts.push_back({sampleRate, channelCount});
        return std::unique_ptr<AudioPlayer>(std::make_unique<Player>(*this, starts.size() - 1));
    }
    double hostTimeNow() const override { return now; }

    void finish(size_t index) {
        if (auto completion = scheduled.at(index).completion) completion();
    }

    double now = 500.0;
    std::optional<std::string> failStarts;
    std::vector<Start> starts;
    std::vector<Scheduled> scheduled;

private:
    class Player final : public AudioPlayer {
    public:
        Player(FakeAudioOutput& output, size_t index) : output_(output), index_(index) {}
        void schedule(std::vector<float> samples, std::optional<double> atHostTime,
                      std::function<void()> completion) override {
            output_.scheduled.push_back({index_, samples.size(), atHostTime, std::move(completion)});
        }
        void play() override { output_.starts[index_].playing = true; }
        void stop() override {
            ++output_.starts[index_].stops;
            output_.starts[index_].playing = false;
        }
        bool isPlaying() const override { return output_.starts[index_].playing; }

    private:
        FakeAudioOutput& output_;
        size_t index_;
    };
};

}  // namespace velkora::testing
