#pragma once
// Pieces the sender session's video and media paths share between their source files.
#include <cstdint>
#include <functional>
#include <memory>

#include "sender/SenderSession.h"

namespace velkora {

class SenderVideoEncoder;

// What the encoder's output handler knows about the frame it finishes.
struct SenderSession::FrameContext {
    uint64_t encodeStartNanos = 0;  // 0 unless encode latency is measured
    std::shared_ptr<SenderPipelineState> pipeline;
    uint64_t captureGeneration = 0;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<SenderSessionSelfBox> selfBox;
    int64_t captureMs = 0;  // wall clock at submission
    uint64_t connectionGeneration = 0;
    std::weak_ptr<SenderVideoEncoder> encoder;
    uint64_t sessionToken = 0;
};

// The frame path's view of the session.
struct SenderSession::FrameHost final : FramePathHost {
    explicit FrameHost(SenderSession& session) : s(session) {}
    bool mayCarryVideo() override {
        return s.transport_ && s.transport_->connectionReady() && s.facts_.videoEnabled && s.sessionAuthorization_.isAdmitted();
    }
    bool isStopped() override { return s.isStopped(); }
    CaptureMode mode() override { return s.facts_.mode; }
    SenderPipelineState& pipeline() override { return s.media_->pipelineState(); }
    FrameAdmission& admission() override { return s.frameAdmission_; }
    Timer& dropReplayTimer() override { return s.dropReplayTimer_; }
    void countCapturedFrame() override { s.countCapturedFrame(); }
    bool composedFramesFlow() override { return s.workspace_->framesFlow(); }
    void submit(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration, FrameSubmitKind kind) override {
        s.encodeFrame(pixels, pts, captureGeneration, s.facts_.connectionGeneration, kind);
    }
    Timer schedule(Duration delay, std::function<void()> step) override {
        return s.queue_->schedule(delay, [box = s.selfBox_, step = std::move(step)] {
            if (box->load().lock()) step();
        });
    }
    const Clock& clock() override { return *s.queue_; }

    SenderSession& s;
};

}  // namespace velkora
