#pragma once
// Decode sessions that answer what the test scripted, and a factory that counts the sessions it made
// (or refuses to make one).
#include <deque>
#include <memory>
#include <optional>

#include "receiver/media/VideoDecodeSession.h"

namespace velkora::testing {

struct ScriptedDecodeLog {
    int sessionsMade = 0;
    int decodes = 0;
    std::optional<int32_t> refuseWith;             // the factory's error while set
    std::deque<VideoDecodeSession::Output> script;  // answers in order; a picture when empty
};

class ScriptedVideoDecodeSession final : public VideoDecodeSession {
public:
    ScriptedVideoDecodeSession(CompressedVideoFormat format, std::shared_ptr<ScriptedDecodeLog> log)
        : format_(std::move(format)), log_(std::move(log)) {}
    bool canAccept(const CompressedVideoFormat& format) const override { return format == format_; }
    Output decode(const CompressedVideoSample&) override {
        ++log_->decodes;
        if (log_->script.empty()) {
            auto picture = std::make_shared<velkora::DecodedPicture>();
            picture->width = format_.width;
            picture->height = format_.height;
            return {0, picture};
        }
        auto next = log_->script.front();
        log_->script.pop_front();
        return next;
    }

    static VideoDecodeSession::Factory factory(std::shared_ptr<ScriptedDecodeLog> log) {
        return [log](const CompressedVideoFormat& format) -> Result<std::unique_ptr<VideoDecodeSession>, int32_t> {
            if (log->refuseWith) return unexpected(*log->refuseWith);
            ++log->sessionsMade;
            return std::unique_ptr<VideoDecodeSession>(std::make_unique<ScriptedVideoDecodeSession>(format, log));
        };
    }

private:
    CompressedVideoFormat format_;
    std::shared_ptr<ScriptedDecodeLog> log_;
};

}  // namespace velkora::testing
