#pragma once
// A display layer that records what the presenter does to it; the test sets its status.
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

}  // namespace velkora::testing
