#pragma once
// A display layer that records what the presenter does to it; the test sets its status. And a frame to
// feed it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/media/VideoDisplayLayer.h"

namespace velkora::testing {

class FakeVideoDisplayLayer final : public VideoDisplayLayer {
public:
    Status status() const override { return status_; }
    std::optional<std::string> errorText() const override { return error_; }
    void enqueue(CompressedVideoSampleRef sample, std::optional<double> = std::nullopt) override {
        calls.push_back("enqueue");
        enqueued.push_back(std::move(sample));
    }
    void flush() override {
        calls.push_back("flush");
        status_ = Status::unknown;
        error_.reset();
    }
    void flushAndRemoveImage() override {
        calls.push_back("flushAndRemoveImage");
        status_ = Status::unknown;
        error_.reset();
    }

    void failWith(std::optional<std::string> error) {
        status_ = Status::failed;
        error_ = std::move(error);
    }

    std::vector<std::string> calls;
    std::vector<CompressedVideoSampleRef> enqueued;

private:
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
};

// A one-unit compressed frame for what feeds a display layer (its bytes are not decoded).
inline CompressedVideoSampleRef layerSample() {
    auto sample = std::make_shared<CompressedVideoSample>();
    sample->format = std::make_shared<CompressedVideoFormat>();
    sample->data = {0, 0, 0, 1, 0x65};
    return sample;
}

}  // namespace velkora::testing
