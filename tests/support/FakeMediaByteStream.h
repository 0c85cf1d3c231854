#pragma once
// An in-memory media byte stream: the test plays the sender and completes the one outstanding receive.
#include <optional>
#include <string>

#include "receiver/media/MediaByteStream.h"

namespace velkora::testing {

class FakeMediaByteStream final : public MediaByteStream {
public:
    void receive(size_t, size_t maximum, Completion completion) override {
        ++receives;
        requested = maximum;
        pending_ = std::move(completion);
    }
    void cancel() override { ++cancels; }

    bool reading() const { return bool(pending_); }
    // Completes the outstanding receive; false when none was armed.
    bool deliver(std::string bytes, bool complete = false, std::optional<Error> error = std::nullopt) {
        if (!pending_) return false;
        auto completion = std::move(pending_);
        pending_ = nullptr;
        completion(std::move(bytes), complete, std::move(error));
        return true;
    }

    int receives = 0;
    int cancels = 0;
    size_t requested = 0;

private:
    Completion pending_;
};

}  // namespace velkora::testing
