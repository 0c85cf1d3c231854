// Runs of windows through the adaptive controller: samples with the receiver's numbers in the ranges the
// telemetry reader lets through and the sender's own counts, windows of any length and order (zero-length
// and out-of-order ones included), reconfigurations, route changes, resets and ticks without telemetry.
// A chosen point never leaves the ladder or the allowed frame rates, a clamped point never exceeds a top,
// no number in a decision is non-finite, and a window of an older generation changes nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "adaptive/AdaptiveStreamingController.h"

namespace {

using velkora::AdaptiveOperatingPoint;
using velkora::AdaptiveStreamingController;
using velkora::AdaptiveStreamingDecision;
using velkora::AdaptiveStreamingSample;

// Turns the fuzz input into at most 256 calls on one AdaptiveStreamingController and aborts when a
// decision or the controller's state breaks a rule. The first bytes supply the configuration and
// the starting numbers; after that one byte picks each call and the following bytes its arguments.
// All helpers read from the same ControllerFuzzBytes, so the order of reads decides what an input
// means, and changing it gives saved inputs another meaning. One clock runs through all steps and
// is moved by samples and ticks. The checks run after every call, on the decision first and then
// on the controller itself.
class ControllerFuzzBytes {
public:
    ControllerFuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return offset_ >= size_; }
    // Past the end each read gives 0, so a step begun on the last byte still finishes. In that
    // case maybe returns 0.0, not an absent value.
    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    // A value in [0, limit] in 256 steps.
    double upTo(double limit) { return limit * byte() / 255.0; }
    // The low bit of the first byte decides: odd means absent. A second byte is read only when
    // there is a value.
    std::optional<double> maybe(double limit) {
        if (byte() & 1) return std::nullopt;
        return upTo(limit);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

AdaptiveStreamingController::Configuration fuzzedConfiguration(ControllerFuzzBytes& in) {
    AdaptiveStreamingController::Configuration configuration;
    const uint8_t flags = in.byte();
    // Custom needs the three low bits clear, which holds for one flag value in eight. The higher
    // bits of the same byte switch the optional parts below.
    configuration.streamingMode = (flags & 0x07) == 0 ? velkora::StreamingMode::custom : velkora::StreamingMode::automatic;
    configuration.mode = velkora::CaptureMode(in.byte() % 3);
    static const std::vector<int> kRates[] = {{30, 60}, {30, 60, 120}, {24, 30, 48, 60}, {120}, {60, 90, 120}};
    configuration.negotiation.allowedTargets = kRates[in.byte() % 5];
    // The ceiling is drawn independently of the allowed rates, so it can lie under all of them, as
    // with {120} and a ceiling of 1.
    configuration.negotiation.capabilityCeilingFPS = 1 + in.byte() % 120;
    configuration.negotiation.initialTargetFPS = 1 + in.byte() % 120;
    configuration.negotiation.legacyFPS = 1 + in.byte() % 120;
    // From 16 to 4096 in steps of 16, so the native size is never zero.
    configuration.nativeEncodeWidth = 16 + 16 * int64_t(in.byte());
    configuration.nativeEncodeHeight = 16 + 16 * int64_t(in.byte());
    if (flags & 0x08) {
        // From 0 to 2040 in steps of 8, so a zero limit and limits below the native size both
        // occur.
        configuration.maxEncodeWidth = 8 * int64_t(in.byte());
        configuration.maxEncodeHeight = 8 * int64_t(in.byte());
    }
    if (flags & 0x10) {
        velkora::AdaptiveReceiverDisplay receiver;
        receiver.pointsWide = 8 * int64_t(in.byte());
        receiver.pointsHigh = 8 * int64_t(in.byte());
        receiver.scale = 0.5 + in.upTo(7.5);
        receiver.sizeClass = velkora::AdaptiveReceiverDisplay::SizeClass(in.byte() % 3);
        configuration.receiver = receiver;
    }
    // False only when 0x20 is set and 0x40 is clear: 0x20 gives false, 0x60 gives true. The
    // override below needs 0x40 as well as 0x80, so it comes only with telemetry available.
    configuration.receiverTelemetryAvailable = (flags & 0x20) == 0 || (flags & 0x40);
    if ((flags & 0xc0) == 0xc0) configuration.explicitOverride = AdaptiveOperatingPoint{0.5, 4'000'000, 30};
    configuration.ladder = velkora::AdaptiveStreamingLadder::standard();
    configuration.thresholds = velkora::AdaptiveStreamingThresholds::standard();
    return configuration;
}

AdaptiveStreamingSample fuzzedSample(ControllerFuzzBytes& in, const AdaptiveStreamingController& controller,
                                     double& clock) {
    AdaptiveStreamingSample sample;
    // At generation 5 this gives 4, 5 or 6. At 0 nothing is subtracted and it gives 0, 1 or 2,
    // which keeps the number from going below zero; the route epoch follows the same rule.
    sample.generation = controller.generation + in.byte() % 3 - (controller.generation > 0 ? 1 : 0);
    sample.routeEpoch = controller.routeEpoch + in.byte() % 3 - (controller.routeEpoch > 0 ? 1 : 0);
    sample.mode = (in.byte() & 7) == 0 ? velkora::CaptureMode(in.byte() % 3) : controller.configuration.mode;
    // A byte of 0 moves the clock back by 8, 51 leaves it where it is and 255 moves it on by 32.
    clock += in.upTo(40) - 8;  // mostly forward, sometimes back
    sample.windowEnd = clock;
    // A byte of 0 makes the window zero-length; the start never lies after the end.
    sample.windowStart = clock - in.upTo(16);
    sample.sourceUniqueFPS = in.maybe(240);
    sample.sentFPS = in.maybe(240);
    sample.deliveredFPS = in.maybe(1000);
    sample.decodedFPS = in.maybe(1000);
    sample.enqueuedFPS = in.maybe(1000);
    sample.encodeQueueAgeMs = in.maybe(200);
    sample.encoderDroppedFrames = in.byte();
    sample.networkDroppedFrames = in.byte();
    sample.rttMs = in.maybe(10'000);
    // Left to maybe, an exact zero would need one particular byte out of 256. This forces it for a
    // quarter of the byte values whenever a round trip is present.
    if (sample.rttMs && (in.byte() & 3) == 0) sample.rttMs = 0;
    sample.jitterMs = in.maybe(10'000);
    sample.sendBackpressure = in.maybe(1);
    sample.decodeTimeP95Ms = in.maybe(1000);
    sample.presentationQueueAgeMs = in.maybe(1000);
    if (in.byte() & 1) sample.stalls = in.byte() % 8;
    if (in.byte() & 1) sample.hostThermal = velkora::AdaptiveThermalLevel(in.byte() % 4);
    if (in.byte() & 1) sample.receiverThermal = velkora::AdaptiveThermalLevel(in.byte() % 4);
    sample.power = (in.byte() & 7) == 0 ? velkora::AdaptivePowerState::lowPower : velkora::AdaptivePowerState::normal;
    sample.dataPolicy = (in.byte() & 3) == 0 ? velkora::NetworkCost::DataPolicy::saver : velkora::NetworkCost::DataPolicy::normal;
    // Runs from -1 to 4, and the extra count from -1 to 2, so negative and zero counts reach the
    // controller too.
    sample.paneCount = int(in.byte() % 6) - 1;
    sample.extraPaneCount = int(in.byte() % 4) - 1;
    return sample;
}

// An absent value passes; NaN and both infinities abort.
void abortUnlessFinite(std::optional<double> value) {
    if (value && !std::isfinite(*value)) std::abort();
}

void abortOnNonFiniteDecision(const AdaptiveStreamingDecision& decision) {
    const auto& e = decision.evidence;
    for (auto value : {e.windowSeconds, e.expectedFPS, e.deliveredUniqueFPS, e.sourceUniqueFPS, e.rttMs,
                       e.baselineRttMs, e.jitterMs, e.sendBackpressure, e.encodeQueueAgeMs, e.decodeTimeP95Ms,
                       e.presentationQueueAgeMs, e.networkDropFraction, e.encoderDropFraction, e.rasterFloor})
        abortUnlessFinite(value);
    if (decision.point) abortUnlessFinite(decision.point->rasterScale);
    if (decision.previous) abortUnlessFinite(decision.previous->rasterScale);
}

// Compares exactly, even for the raster scale, so a chosen value must be the ladder's own step and
// not one computed close to it.
template <class T>
bool listed(const std::vector<T>& values, T value) {
    for (T v : values)
        if (v == value) return true;
    return false;
}

// The dimensions a decision chose must come from the ladder and the allowed rates; a clamp stays under the tops.
void abortOnPointOffTheLadder(const AdaptiveStreamingController& controller, const AdaptiveStreamingDecision& decision) {
    using Action = AdaptiveStreamingDecision::Action;
    using Dimension = AdaptiveStreamingDecision::Dimension;
    const auto& configuration = controller.configuration;
    const bool chosen = decision.action == Action::downshift || decision.action == Action::upshift ||
                        decision.action == Action::policyClamp || decision.action == Action::reset;
    if (!chosen || !decision.point) return;
    const auto& point = *decision.point;
    // A clamp or a reset is checked in all three dimensions, a shift only in those it lists as
    // changed. A downshift that lists only the bitrate has its raster scale and frame rate passed
    // over.
    const bool whole = decision.action == Action::policyClamp || decision.action == Action::reset;
    auto checks = [&](Dimension dimension) { return whole || listed(decision.changed, dimension); };
    if (checks(Dimension::raster) && !listed(configuration.ladder.rasterSteps, point.rasterScale)) std::abort();
    if (checks(Dimension::bitrate) && !listed(configuration.ladder.bitrateSteps, point.bitrate)) std::abort();
    if (checks(Dimension::fps) && !listed(configuration.negotiation.allowedTargets, point.fps)) std::abort();
    if (decision.action != Action::policyClamp) return;
    // Read after the call, so these are the tops of the state the decision left behind. The small
    // margin allows for rounding in the raster scale; the bitrate gets none.
    const auto tops = controller.tops();
    if (point.rasterScale > tops.raster + 1e-9 || point.bitrate > tops.bitrate) std::abort();
    // With allowed rates {120} and a top of 60 no allowed rate fits, so the frame rate is held to
    // the top only when at least one could meet it.
    bool someRateUnderTop = false;
    for (int rate : configuration.negotiation.allowedTargets) someRateUnderTop |= rate <= tops.fps;
    if (someRateUnderTop && point.fps > tops.fps) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ControllerFuzzBytes in(data, size);
    AdaptiveStreamingController controller(fuzzedConfiguration(in), in.byte() % 4, in.byte() % 4,
                                           velkora::NetworkCost::DataPolicy::normal);
    double clock = 100;
    // Stopping at the end of the input matters because the zeros read after it would pick
    // reconfigure again and again; the step limit bounds the time a long input takes.
    for (int steps = 0; !in.empty() && steps < 256; ++steps) {
        AdaptiveStreamingDecision decision;
        // The remainders 4 to 7 fall to the default, so half of the byte values deliver a sample.
        switch (in.byte() % 8) {
            case 0: decision = controller.reconfigure(fuzzedConfiguration(in), clock); break;
            case 1: decision = controller.routeChanged(controller.routeEpoch + in.byte() % 3, clock); break;
            case 2: {
                // The epoch is left out, kept or raised by one, while the generation goes up by
                // one each time.
                std::optional<uint64_t> epoch;
                if (in.byte() & 1) epoch = controller.routeEpoch + in.byte() % 2;
                decision = controller.reset(controller.generation + 1, epoch, clock);
                break;
            }
            case 3:
                clock += in.upTo(20);
                decision = controller.tickWithoutSample(clock);
                break;
            default: {
                const auto sample = fuzzedSample(in, controller, clock);
                // Copied first because decide may change the controller. The sample's age is
                // judged against the generation before the call, and for an older one the whole
                // controller must compare equal to the copy.
                const auto before = controller;
                decision = controller.decide(sample);
                if (sample.generation < before.generation && !(controller == before)) std::abort();
                break;
            }
        }
        abortOnNonFiniteDecision(decision);
        abortOnPointOffTheLadder(controller, decision);
        // Checked on the controller too, since a decision may carry no point while the state
        // behind it has changed.
        abortUnlessFinite(controller.point.rasterScale);
        abortUnlessFinite(controller.baselineRttMs);
    }
    return 0;
}
