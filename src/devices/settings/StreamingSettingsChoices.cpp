/*
 * Supplies the wording for the streaming choices and decides what a requested change to them
 * should lead to. The text functions map each choice to a title or an explanation. The request
 * functions share one template that compares the request with the current value under the
 * streaming mode and returns an outcome; they store nothing, so carrying out an Apply is left to
 * the caller.
 */
#include "devices/settings/StreamingSettingsChoices.h"

namespace velkora {

std::string streamingTitle(StreamingMode mode) {
    return mode == StreamingMode::automatic ? "Automatic" : "Custom";
}

std::string streamingExplanation(StreamingMode mode) {
    if (mode == StreamingMode::automatic)
        return "Velkora automatically chooses the best connection, codec, quality, frame rate and streaming behavior "
               "for your devices.";
    return "Manually control streaming profile, priority, codec, frame rate and quality.";
}

std::string streamingTitle(StreamingProfile profile) {
    switch (profile) {
        case StreamingProfile::efficiency: return "Efficiency";
        case StreamingProfile::performance: return "Performance";
        case StreamingProfile::custom: return "Custom";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function, which is undefined.
    return "Custom";
}

std::string streamingExplanation(StreamingProfile profile) {
    switch (profile) {
        case StreamingProfile::efficiency: return "Lower power/bandwidth, up to 60 FPS.";
        case StreamingProfile::performance:
            return "Prioritize responsiveness, up to the receiver's supported refresh rate, capped at 120 FPS.";
        case StreamingProfile::custom: return "Manual streaming controls.";
    }
    return "Manual streaming controls.";
}

std::string streamingTitle(StreamingPriority priority) {
    switch (priority) {
        case StreamingPriority::balanced: return "Balanced";
        case StreamingPriority::preferFPS: return "Smoothness";
        case StreamingPriority::preferLatency: return "Latency";
    }
    return "Balanced";
}

std::string streamingExplanation(StreamingPriority priority) {
    switch (priority) {
        case StreamingPriority::balanced: return "The default: a balance of smooth motion and low delay.";
        case StreamingPriority::preferFPS:
            return "Favors a smooth, steady frame rate, keeping a little more work in flight at a small cost in delay.";
        case StreamingPriority::preferLatency:
            return "Favors the newest frame and the lowest delay, accepting a lower frame rate under load.";
    }
    return "";
}

std::string streamingTitle(CustomFrameRateSelection selection) {
    // The title follows the numeric rate, so fps90 shows as "90", and the selection without a rate
    // shows as "Auto".
    auto fps = framesPerSecond(selection);
    return fps ? std::to_string(*fps) : "Auto";
}

std::optional<int> customFrameRateInForce(StreamingMode mode, StreamingProfile profile,
                                          CustomFrameRateSelection selection) {
    // The same rule as SenderRoleSettings::effectiveCustomFPS, but for values passed in, so it can
    // be asked about a combination that is not the stored one.
    if (mode != StreamingMode::custom || profile != StreamingProfile::custom) return std::nullopt;
    return framesPerSecond(selection);
}

namespace {

template <class Value>
RemoteStreamingSettingOutcome<Value> streamingRequestOutcome(StreamingMode mode, const Value& current,
                                                             const Value& requested) {
    using Outcome = RemoteStreamingSettingOutcome<Value>;
    // Checked before equality, so in automatic mode even a request for the current value is
    // rejected rather than reported as unchanged.
    if (mode == StreamingMode::automatic) return {typename Outcome::RejectedAutomatic{}};
    if (requested == current) return {typename Outcome::Unchanged{}};
    return {typename Outcome::Apply{requested}};
}

}  // namespace

RemoteStreamingSettingOutcome<StreamingPriority> priorityRequestOutcome(StreamingMode mode, StreamingPriority current,
                                                                        StreamingPriority requested) {
    return streamingRequestOutcome(mode, current, requested);
}

RemoteStreamingSettingOutcome<StreamingProfileSetting> profileRequestOutcome(
    StreamingMode mode, const StreamingProfileSetting& current, StreamingProfile requestedProfile,
    std::optional<CustomFrameRateSelection> requestedRate) {
    // Starts from the current frame rate so that a profile change does not lose it. From custom at
    // fps60, a request for efficiency with fps120 gives efficiency with fps60 kept.
    StreamingProfileSetting requested{requestedProfile, current.customFrameRate};
    // A rate counts only together with the custom profile. Custom without a rate keeps the current
    // one, so asking for it while already in custom ends as Unchanged.
    if (requestedProfile == StreamingProfile::custom && requestedRate) requested.customFrameRate = *requestedRate;
    return streamingRequestOutcome(mode, current, requested);
}

}  // namespace velkora
