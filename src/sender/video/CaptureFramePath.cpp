#include "sender/video/CaptureFramePath.h"

#include <algorithm>
#include <cmath>

#include "sender/media/SenderPipelineState.h"

namespace velkora {

void CaptureFramePath::handleScreenSample(const ScreenSample& sample) {
    // An idle tick carries no pixels and changes nothing.
    if (sample.status != ScreenSampleStatus::complete || !sample.pixels || sample.pixels->isEmpty()) return;
    if (host_.mode() == CaptureMode::window || host_.ownerCheckInProgress()) {
        // Window mode composes its own frames, and during the owner's password check the device keeps the
        // picture from before: the display stream only says it is alive.
        lastFrame_.with([&](LastFrame& last) { last.capturedAt = host_.clock().now(); });
        return;
    }
    PixelBuffer pixels = *sample.pixels;
    if (host_.picturesHeld()) {
        // The picture may show an owner's panel: it is neither sent nor kept for a replay or a refinement.
        // The device keeps the picture from before; one that has none yet gets a black screen of the size.
        if (lastFrame_.get().pixelBuffer) return;
        pixels = PixelBuffer::allocate(pixels.width, pixels.height, nullptr);
    }
    uint64_t generation;
    {
        std::lock_guard guard(host_.pipeline().lock);
        generation = host_.pipeline().captureGeneration;
    }
    const Instant now = host_.clock().now();
    lastFrame_.with([&](LastFrame& last) {
        last.pixelBuffer = pixels;
        last.capturedAt = now;
        last.refined = false;
    });
    noteChange(now);
    host_.countCapturedFrame();
    if (host_.mayCarryVideo())
        admitFrame(pixels, int64_t(std::llround(sample.presentationSeconds * 1e6)), generation, FrameSource::display,
                   false);
}

void CaptureFramePath::keepComposedFrame(const PixelBuffer& pixels, bool unchanged) {
    const Instant now = host_.clock().now();
    lastFrame_.with([&](LastFrame& last) {
        const bool keepsTime = unchanged && last.pixelBuffer;
        last.pixelBuffer = pixels;
        if (keepsTime) return;
        last.capturedAt = now;
        last.refined = false;
    });
    if (!unchanged) noteChange(now);
}

void CaptureFramePath::markRefined(Instant capturedAt) {
    lastFrame_.with([&](LastFrame& last) {
        if (last.pixelBuffer && last.capturedAt == capturedAt) last.refined = true;
    });
}

void CaptureFramePath::admitFrame(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration,
                                  FrameSource source, bool isRetry) {
    auto& admission = host_.admission();
    const double now = nowSeconds();
    auto decision = admission.offer(now, isRetry);
    if (isRetry) host_.countAdmission(DiagnosticsCounter::admissionHeldRetry);
    if (!std::holds_alternative<FrameAdmission::Admit>(decision)) {
        host_.countAdmission(DiagnosticsCounter::admissionHeldRateLimit);
        return holdFrame(pts, captureGeneration, source, decision);
    }
    host_.countAdmission(DiagnosticsCounter::admissionAdmitted);
    admission.dropHeldFrame();  // an admitted frame is newer than any held one
    submitAdmitted(pixels, pts, captureGeneration, source, isRetry);
}

void CaptureFramePath::submitAdmitted(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration,
                                      FrameSource source, bool isRetry) {
    auto& pipeline = host_.pipeline();
    if (pipeline.atLimit("pending_encode")) {
        host_.countAdmission(DiagnosticsCounter::admissionHeldEncoderBusy);
        return holdFrame(pts, captureGeneration, source, host_.admission().holdForEncoder(nowSeconds()));
    }
    if (pipeline.atLimit("pending_sends")) {
        host_.countAdmission(DiagnosticsCounter::admissionDroppedPendingSends);
        return scheduleDropReplay();
    }
    const auto kind = isRetry ? FrameSubmitKind::heldRetry
                      : source == FrameSource::workspace ? FrameSubmitKind::windowComposite
                                                          : FrameSubmitKind::live;
    host_.submit(pixels, pts, captureGeneration, kind);
}

void CaptureFramePath::holdFrame(int64_t pts, uint64_t captureGeneration, FrameSource source,
                                 const FrameAdmission::Decision& decision) {
    auto& admission = host_.admission();
    admission.heldFrame = HeldFrame{pts, captureGeneration, source};
    const auto* hold = std::get_if<FrameAdmission::Hold>(&decision);
    if (!hold) return;  // coalesced: the armed retry takes the newer frame
    if (admission.heldFrameTimer) admission.heldFrameTimer->cancel();
    const double delay = std::max(hold->until - nowSeconds(), 0.0);
    admission.heldFrameTimer = host_.schedule(fromSeconds(delay), [this] { retryHeldFrame(); });
}

void CaptureFramePath::encoderSlotFreed() {
    auto& admission = host_.admission();
    if (!admission.heldFrame || !admission.heldForEncoder) return;
    if (admission.heldFrameTimer) admission.heldFrameTimer->cancel();
    retryHeldFrame();
}

void CaptureFramePath::retryHeldFrame() {
    auto& admission = host_.admission();
    admission.heldFrameTimer.reset();
    auto held = std::exchange(admission.heldFrame, std::nullopt);
    auto retryAt = std::exchange(admission.retryAt, std::nullopt);
    const bool admitted = std::exchange(admission.heldForEncoder, false);
    if (!held || !retryAt) return;
    auto pixels = lastFrame_.get().pixelBuffer;
    if (!pixels || host_.isStopped()) return;
    if (!host_.mayCarryVideo()) return;
    const bool windowMode = host_.mode() == CaptureMode::window;
    // A composite is retried only while Window mode composes; a display frame only outside it and outside
    // the owner's password check.
    if (held->source == FrameSource::workspace ? !host_.composedFramesFlow() : windowMode || host_.ownerCheckInProgress())
        return;
    if (!admitted) return admitFrame(*pixels, held->pts, held->generation, held->source, true);
    // The frame had its place in the schedule already: only the encoder held it back.
    host_.countAdmission(DiagnosticsCounter::admissionHeldRetry);
    submitAdmitted(*pixels, held->pts, held->generation, held->source, true);
}

void CaptureFramePath::scheduleDropReplay() {
    auto& timer = host_.dropReplayTimer();
    if (timer) timer->cancel();
    timer = host_.schedule(kDropReplayDelay, [this] {
        host_.dropReplayTimer().reset();
        replayLastFrame();
    });
}

void CaptureFramePath::replayLastFrame() {
    if (host_.isStopped() || !host_.mayCarryVideo()) return;
    auto pixels = lastFrame_.get().pixelBuffer;
    if (!pixels) return;
    auto& pipeline = host_.pipeline();
    bool room;
    uint64_t generation;
    {
        std::lock_guard guard(pipeline.lock);
        room = pipeline.pendingEncodes < pipeline.maxPendingEncodes && pipeline.pendingSends < pipeline.maxPendingSends;
        generation = pipeline.captureGeneration;
    }
    if (!room) return scheduleDropReplay();
    host_.submit(*pixels, nowPts(), generation, FrameSubmitKind::dropReplay);
}

}  // namespace velkora
