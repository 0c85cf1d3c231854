#pragma once
// The sender pipeline's counters, under one lock: generations of capture and audio, what is in flight,
// and the limits the session was created with.
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/loglines/LogThrottle.h"

#include "sender/media/StreamingSettings.h"

namespace velkora {

class SenderPipelineState {
public:
    SenderPipelineState(int maxPendingEncodes, int maxPendingSends, int encodeFailureStreakLimit)
        : maxPendingEncodes(maxPendingEncodes), maxPendingSends(maxPendingSends),
          encodeFailureStreakLimit(encodeFailureStreakLimit) {}

    // The encode limit of a streaming priority: 2 balanced, 3 for smoothness, 1 for latency.
    static int maxPendingEncodesFor(StreamingPriority priority) {
        switch (priority) {
        case StreamingPriority::preferFPS: return 3;
        case StreamingPriority::preferLatency: return 1;
        case StreamingPriority::balanced: return 2;
        }
        return 2;
    }

    const int maxPendingEncodes;
    const int maxPendingSends;
    const int encodeFailureStreakLimit;

    mutable std::mutex lock;
    uint64_t captureGeneration = 0;
    uint64_t audioGeneration = 0;
    int pendingEncodes = 0;
    int pendingSends = 0;
    int pendingAudioSends = 0;
    uint64_t sendEpoch = 0;
    double adaptiveEncodeLatencySumMs = 0;
    int adaptiveEncodeLatencyCount = 0;
    std::optional<uint64_t> encodeFailureStreakGeneration;
    int encodeFailureStreakCount = 0;
    std::optional<uint64_t> encodeLastSuccessGeneration;
    std::optional<uint64_t> encoderRecoveryDowngradedGeneration;
    ThrottledLogPolicy<int32_t> encodeFailureLogPolicy{1.0};
    ThrottledLogPolicy<int32_t> encodeOutputFailureLogPolicy{1.0};
    // The wake capture follows its stream to the first captured and the first encoded frame: armed for the
    // next stream that commits, then holding that stream's capture generation until each is seen.
    bool wakeCaptureArmOnCommit = false;
    std::optional<uint64_t> wakeCaptureAwaitingFirstFrameGeneration;
    std::optional<uint64_t> wakeCaptureAwaitingEncodedFrameGeneration;

    // The media kinds of send accounting; `other` is never counted.
    enum class SendKind { video, audio, other };

    // ---- Operations that take the lock themselves ----

    // Whether the encoder ("pending_encode") or the transport ("pending_sends") holds its limit of video
    // frames; a true answer counts a drop of that kind in all three of its counters. Any other kind: false.
    bool atLimit(std::string_view kind) {
        std::lock_guard guard(lock);
        if (kind == "pending_encode" && pendingEncodes >= maxPendingEncodes) {
            ++dropsEncThisWindowValue;
            ++dropsEncTotalValue;
            ++dropsEncPingWindowValue;
            return true;
        }
        if (kind == "pending_sends" && pendingSends >= maxPendingSends) {
            ++dropsNetThisWindowValue;
            ++dropsNetTotalValue;
            ++dropsNetPingWindowValue;
            return true;
        }
        return false;
    }
    // The drops since the last device-stats log, which restart at 0.
    std::pair<int64_t, int64_t> takeThisWindowDrops() {
        std::lock_guard guard(lock);
        return {std::exchange(dropsEncThisWindowValue, 0), std::exchange(dropsNetThisWindowValue, 0)};
    }

    void beginEncode() {
        std::lock_guard guard(lock);
        ++pendingEncodes;
    }
    // Releases an encode slot; a finite, non-negative latency joins the adaptive average.
    void finishEncode(std::optional<double> latencyMs = std::nullopt) {
        std::lock_guard guard(lock);
        finishEncodeLocked();
        if (latencyMs && std::isfinite(*latencyMs) && *latencyMs >= 0) {
            adaptiveEncodeLatencySumMs += *latencyMs;
            ++adaptiveEncodeLatencyCount;
        }
    }
    std::optional<double> takeAverageEncodeLatency() {
        std::lock_guard guard(lock);
        std::optional<double> average;
        if (adaptiveEncodeLatencyCount > 0) average = adaptiveEncodeLatencySumMs / adaptiveEncodeLatencyCount;
        adaptiveEncodeLatencySumMs = 0;
        adaptiveEncodeLatencyCount = 0;
        return average;
    }
    // Counts a send of `kind`; returns the new count (0 for other traffic) and the current epoch.
    std::pair<int, uint64_t> beginSend(SendKind kind) {
        std::lock_guard guard(lock);
        int count = 0;
        if (kind == SendKind::video) count = ++pendingSends;
        if (kind == SendKind::audio) count = ++pendingAudioSends;
        return {count, sendEpoch};
    }
    // Ends a send of an epoch; false (and nothing changes) when the epoch is no longer current.
    bool endSend(SendKind kind, uint64_t epoch) {
        std::lock_guard guard(lock);
        if (epoch != sendEpoch) return false;
        if (kind == SendKind::video && pendingSends > 0) --pendingSends;
        if (kind == SendKind::audio && pendingAudioSends > 0) --pendingAudioSends;
        return true;
    }
    // Ends the failure streak of a generation (after a successful rebuild asked for it).
    void noteEncodeSuccess(uint64_t generation) {
        std::lock_guard guard(lock);
        if (encodeFailureStreakGeneration == generation) {
            encodeFailureStreakCount = 0;
            if (encoderRecoveryDowngradedGeneration == generation) encoderRecoveryDowngradedGeneration.reset();
        }
    }

    // ---- Operations for callers that already hold the lock ----

    void finishEncodeLocked() {
        if (pendingEncodes > 0) --pendingEncodes;
    }
    // Counts a failure of a capture generation; true exactly once per generation, on the failure that
    // reaches the streak limit while the generation has produced no good frame.
    bool noteEncodeFailureLocked(uint64_t generation) {
        if (encodeFailureStreakGeneration != generation) {
            encodeFailureStreakGeneration = generation;
            encodeFailureStreakCount = 0;
        }
        ++encodeFailureStreakCount;
        if (encodeLastSuccessGeneration == generation) return false;
        if (encodeFailureStreakCount < encodeFailureStreakLimit) return false;
        if (encoderRecoveryDowngradedGeneration == generation) return false;
        encoderRecoveryDowngradedGeneration = generation;
        return true;
    }
    // Frames dropped before encoding and on the network: since the pipeline began, and since the last ping.
    int64_t dropsEncThisWindowValue = 0;
    int64_t dropsNetThisWindowValue = 0;
    int64_t dropsEncTotalValue = 0;
    int64_t dropsNetTotalValue = 0;
    int64_t dropsEncPingWindowValue = 0;
    int64_t dropsNetPingWindowValue = 0;
};

}  // namespace velkora
