#pragma once
// The sender's clock against this receiver's, from the sender's answers to the receiver's pings: each
// "pong" echoes the receiver's send time "t" and adds the sender's own reading "mt" (wall-clock
// milliseconds). Round trips of 0 up to 2 s count; the 15 latest are kept and the one with the shortest
// round trip (the earlier on a tie) gives the offset. Receiver queue only.
#include <deque>
#include <optional>

namespace velkora {

class SenderClockOffset {
public:
    static constexpr double kMaxRoundTripMs = 2000;
    static constexpr size_t kKeptSamples = 15;

    // One pong received at wall-clock `nowMs`; false when its round trip is out of range.
    bool addPong(double sentMs, double senderMs, double nowMs);

    std::optional<double> offsetMs() const { return offset_; }
    std::optional<double> lastRoundTripMs() const { return lastRtt_; }

private:
    struct Sample {
        double rtt;
        double offset;
    };
    std::deque<Sample> samples_;
    std::optional<double> offset_;
    std::optional<double> lastRtt_;
};

}  // namespace velkora
