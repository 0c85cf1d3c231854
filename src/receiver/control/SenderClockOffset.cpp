/*
 * Estimates the sender's clock offset from ping round trips, preferring the shortest one kept.
 */
#include "receiver/control/SenderClockOffset.h"

namespace velkora {

bool SenderClockOffset::addPong(double sentMs, double senderMs, double nowMs) {
    const double rtt = nowMs - sentMs;
    // Written as a negation so that a NaN round trip is refused too.
    if (!(rtt >= 0 && rtt < kMaxRoundTripMs)) return false;
    // Takes the sender's reading as made midway: sent 1000, received 1100, sender 5060 gives 5060
    // - 1050 = 4010.
    samples_.push_back({rtt, senderMs - (sentMs + nowMs) / 2});
    if (samples_.size() > kKeptSamples) samples_.pop_front();
    const Sample* best = &samples_.front();
    for (const auto& sample : samples_)
        if (sample.rtt < best->rtt) best = &sample;
    offset_ = best->offset;
    lastRtt_ = rtt;
    return true;
}

}  // namespace velkora
