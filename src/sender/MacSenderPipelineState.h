#pragma once
// The sender pipeline's counters, under one lock: generations of capture and audio, what is in flight,
// and the limits the session was created with.
#include <cstdint>
#include <mutex>

#include "sender/StreamingSettings.h"

namespace velkora {

class MacSenderPipelineState {
public:
    MacSenderPipelineState(int maxPendingEncodes, int maxPendingSends, int encodeFailureStreakLimit)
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
    // Frames dropped before encoding and on the network: since the pipeline began, and since the last ping.
    int64_t dropsEncTotalValue = 0;
    int64_t dropsNetTotalValue = 0;
    int64_t dropsEncPingWindowValue = 0;
    int64_t dropsNetPingWindowValue = 0;
};

}  // namespace velkora
