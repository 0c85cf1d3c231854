/*
 * Works out frame rates by taking the smallest of several limits and keeping the name of the one
 * that won. The policy functions share smallestLimit; negotiate starts from the same policy rate
 * and, when the receiver gives an effective refresh rate, compares a longer list of stages and
 * builds a ladder of targets under the result. targetFrameRate brings in the codec choice, because
 * its encoder limit counts for H.264 alone, whereas the state message applies the encoder-safe
 * rate whatever the codec. Nothing is stored between calls, so a changed input needs a new call.
 */
#include "sender/video/FrameRatePolicy.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

std::string_view rawValue(StreamingProfile profile) {
    switch (profile) {
        case StreamingProfile::efficiency: return "efficiency";
        case StreamingProfile::performance: return "performance";
        case StreamingProfile::custom: return "custom";
    }
    // The switch covers each enumerator, so this is reached only by a value cast from some other
    // number; it keeps the function from ending without a return.
    return "custom";
}


namespace StreamingFPSPolicy {

std::string_view rawValue(LimitReason reason) {
    switch (reason) {
        case LimitReason::requested: return "requested";
        case LimitReason::receiverCapability: return "receiverCapability";
        case LimitReason::encoderThroughput: return "encoderThroughput";
        case LimitReason::userCeiling: return "userCeiling";
    }
    return "requested";
}

int requestedFrameRate(StreamingProfile profile, std::optional<int> customRate) {
    switch (profile) {
        case StreamingProfile::efficiency: return 60;
        case StreamingProfile::performance: return 120;
        case StreamingProfile::custom:
            if (!customRate || *customRate >= 120) return 120;
            return std::max(*customRate, 1);
    }
    return 60;
}

namespace {

// The minimum and its reason are found in two passes, so that a tie goes to a real limit and not
// to the request. With performance (120), a receiver maximum of 60 and a ceiling of 60, the rate
// is 60 and the reason receiverCapability, because that limit was pushed before the user's
// ceiling.
Rate smallestLimit(StreamingProfile profile, std::optional<int> customRate, std::optional<int> receiverMaxFPS,
                   std::optional<int> userCeiling, std::optional<int> encoderSafeFPS) {
    std::vector<Rate> limits;
    limits.push_back({requestedFrameRate(profile, customRate), LimitReason::requested});
    // The 60 assumed for a silent receiver counts as a real limit: efficiency, which asks for 60
    // itself, then reports receiverCapability and not requested.
    limits.push_back({receiverMaxFPS ? std::clamp(*receiverMaxFPS, 1, 120) : 60, LimitReason::receiverCapability});
    if (encoderSafeFPS) limits.push_back({std::max(*encoderSafeFPS, 1), LimitReason::encoderThroughput});
    if (userCeiling) limits.push_back({std::max(*userCeiling, 1), LimitReason::userCeiling});
    // The first two limits are pushed unconditionally, so the list is never empty and the iterator
    // can be dereferenced.
    int fps = std::min_element(limits.begin(), limits.end(), [](auto& a, auto& b) { return a.fps < b.fps; })->fps;
    for (const auto& limit : limits)
        if (limit.fps == fps && limit.reason != LimitReason::requested) return {fps, limit.reason};
    // Reached when the request is strictly below the other limits, such as a custom 45 against a
    // receiver maximum of 60.
    return {fps, LimitReason::requested};
}

}  // namespace

Rate frameRate(StreamingProfile profile, std::optional<int> customRate, std::optional<int> receiverMaxFPS,
               std::optional<int> userCeiling) {
    return smallestLimit(profile, customRate, receiverMaxFPS, userCeiling, std::nullopt);
}

Rate frameRateWithEncoder(StreamingProfile profile, std::optional<int> customRate, std::optional<int> receiverMaxFPS,
                          std::optional<int> userCeiling, int encoderSafeFPS) {
    return smallestLimit(profile, customRate, receiverMaxFPS, userCeiling, encoderSafeFPS);
}

}  // namespace StreamingFPSPolicy

namespace RefreshNegotiation {

namespace {

constexpr int kNegotiationProductCeiling = 120;

Stage stageOfLimitReason(StreamingFPSPolicy::LimitReason reason) {
    switch (reason) {
        case StreamingFPSPolicy::LimitReason::requested: return Stage::profile;
        case StreamingFPSPolicy::LimitReason::receiverCapability: return Stage::receiverMaximum;
        case StreamingFPSPolicy::LimitReason::encoderThroughput: return Stage::senderEncoder;
        case StreamingFPSPolicy::LimitReason::userCeiling: return Stage::userLimit;
    }
    return Stage::profile;
}

// Builds an ascending list. A ceiling of 45 gives 20, 30, 45, and a ceiling of 15 gives 15 alone,
// since 20 and 30 must lie strictly below the ceiling.
std::vector<int> negotiatedTargets(int ceiling, std::optional<int> sourceHz) {
    std::vector<int> targets;
    if (20 < ceiling) targets.push_back(20);
    if (30 < ceiling) targets.push_back(30);
    targets.push_back(std::min(ceiling, 60));
    if (sourceHz && *sourceHz > 0) {
        // The high rates need a source refresh they divide evenly. With a ceiling of 120, a 120 Hz
        // source adds 120, while a 144 Hz source adds neither (remainders 54 and 24) and stays at
        // 60.
        if (ceiling >= 90 && *sourceHz % 90 == 0) targets.push_back(90);
        if (ceiling >= 120 && *sourceHz % 120 == 0) targets.push_back(120);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

}  // namespace

Result negotiate(const Inputs& in) {
    Result result;
    auto legacy = StreamingFPSPolicy::frameRate(in.profile, in.customRate, in.receiverMaxFPS, in.userLimitFPS);
    const int encoderSafe = std::max(h264SafeFrameRate(in.encodeWidth, in.encodeHeight), 1);
    // Strictly smaller, so on a tie the policy's own reason is kept.
    if (!in.codecIsHEVC && encoderSafe < legacy.fps)
        legacy = {encoderSafe, StreamingFPSPolicy::LimitReason::encoderThroughput};
    result.legacyFPS = legacy.fps;

    if (!in.receiverEffectiveHz) {
        result.isLegacy = true;
        result.capabilityCeilingFPS = result.initialTargetFPS = legacy.fps;
        result.allowedTargets = {legacy.fps};
        result.limitingStage = stageOfLimitReason(legacy.reason);
        result.stageLimits = {{result.limitingStage, legacy.fps}};
        return result;
    }

    // Limits are raised to at least 1 and held within int, so a zero from outside cannot make the
    // ceiling 0 and the 64-bit decoder quotient cannot overflow.
    auto add = [&](Stage stage, int64_t fps) {
        result.stageLimits.push_back({stage, int(std::clamp<int64_t>(fps, 1, std::numeric_limits<int>::max()))});
    };
    if (in.userLimitFPS) add(Stage::userLimit, *in.userLimitFPS);
    add(Stage::source, in.sourceRefreshHz.value_or(60));
    add(Stage::receiverEffective, *in.receiverEffectiveHz);
    add(Stage::receiverMaximum, in.receiverMaxFPS.value_or(60));
    if (!in.codecIsHEVC) add(Stage::senderEncoder, encoderSafe);
    // Pixels per second divided by pixels per picture, rounded down: 124,416,000 at 1920 x 1080
    // gives 60. Sizes below 1 count as 1 to avoid dividing by zero.
    if (in.decoderPixelRate)
        add(Stage::receiverDecoder,
            *in.decoderPixelRate / (std::max<int64_t>(in.encodeWidth, 1) * std::max<int64_t>(in.encodeHeight, 1)));
    add(Stage::profile, StreamingFPSPolicy::requestedFrameRate(in.profile, in.customRate));
    add(Stage::productCeiling, kNegotiationProductCeiling);

    // min_element returns the first of equal entries, so the order of the add calls decides which
    // stage is named: a user limit and a source both at 60 report userLimit.
    const auto smallest = std::min_element(result.stageLimits.begin(), result.stageLimits.end(),
                                           [](const StageLimit& a, const StageLimit& b) { return a.fps < b.fps; });
    result.capabilityCeilingFPS = smallest->fps;
    result.limitingStage = smallest->stage;
    result.allowedTargets = negotiatedTargets(result.capabilityCeilingFPS, in.sourceRefreshHz);
    result.initialTargetFPS = result.allowedTargets.front();
    // The targets ascend, so the last one that fits stays: 20, 30, 60, 120 starts at 60, and going
    // higher is left to later changes.
    for (int target : result.allowedTargets)
        if (target <= 60) result.initialTargetFPS = target;
    return result;
}

}  // namespace RefreshNegotiation

std::vector<int> maxFPSTiers(std::optional<int> receiverMaxFPS, int encoderSafeFPS) {
    // Both inputs are raised to at least 1, so tier 1 always fits and the list is never empty. A
    // receiver maximum of 75 with an encoder rate of 200 offers the tiers up to 60.
    int cap = receiverMaxFPS ? std::min({std::max(encoderSafeFPS, 1), std::max(*receiverMaxFPS, 1), 120})
                             : std::clamp(encoderSafeFPS, 1, 60);
    std::vector<int> tiers;
    for (int tier : kMaxFPSTiers)
        if (tier <= cap) tiers.push_back(tier);
    return tiers;
}

StreamingFPSPolicy::Rate targetFrameRate(const FrameRateInputs& inputs, int64_t width, int64_t height) {
    using StreamingFPSPolicy::LimitReason;
    auto requested = StreamingFPSPolicy::frameRate(inputs.profile, inputs.customFPS, inputs.helloMaxFPS,
                                                   inputs.receiverPreference.ceiling());
    // The codec is chosen for the rate before the H.264 limit is applied, so HEVC keeps that rate
    // in full.
    auto codec = chooseCodec(inputs.codecPreference, inputs.hevcAvailable, inputs.receiverCodecs, width, height,
                             requested.fps, inputs.hevcFailedAtRuntime);
    if (codec.codec == StreamCodec::hevc) return requested;
    int safe = h264SafeFrameRate(width, height);
    if (safe > 1) {
        if (safe < requested.fps) return {safe, LimitReason::encoderThroughput};
        return requested;
    }
    if (requested.fps <= 0) return requested;
    // A request of 1 is not lowered by the encoder, so it keeps its own reason.
    return {1, requested.fps >= 2 ? LimitReason::encoderThroughput : requested.reason};
}

std::optional<nlohmann::ordered_json> makeMaxFPSStateMessage(std::optional<int64_t> pv, const FrameRateInputs& inputs,
                                                             int64_t captureWidth, int64_t captureHeight) {
    if (!pv || *pv < 15) return std::nullopt;
    // Until a capture size is known the encoder counts as 120, which lowers nothing because the
    // requested rate never exceeds 120.
    int encoderSafe = captureWidth <= 0 || captureHeight <= 0 ? 120 : h264SafeFrameRate(captureWidth, captureHeight);
    int requested = StreamingFPSPolicy::requestedFrameRate(inputs.profile, inputs.customFPS);
    auto effective = StreamingFPSPolicy::frameRateWithEncoder(inputs.profile, inputs.customFPS, inputs.helloMaxFPS,
                                                              inputs.receiverPreference.ceiling(), encoderSafe);
    // ordered_json keeps keys in the order they are set, so moving these lines changes the text
    // that is sent.
    nlohmann::ordered_json message;
    message["type"] = "maxFPSState";
    message["enabled"] = inputs.receiverPreference.enabled;
    message["maxFPS"] = inputs.receiverPreference.maxFPS;
    message["availableTiers"] = maxFPSTiers(inputs.helloMaxFPS, encoderSafe);
    message["encoderSafeFPS"] = encoderSafe;
    message["requestedFPS"] = requested;
    message["effectiveFPS"] = effective.fps;
    message["reason"] = std::string(StreamingFPSPolicy::rawValue(effective.reason));
    return message;
}

}  // namespace velkora
