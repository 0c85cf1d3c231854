#pragma once
// Decides when the receiver may suggest saving data: metered evidence is grouped into episodes, the
// suggestion is asked at most once per episode, never after an answer and never after two dismissals.
#include <cstdint>
#include <optional>
#include "transport/policy/NetworkCost.h"

namespace velkora {

struct NetworkCostSuggestionTracker {
    static constexpr double episodeEndSeconds = 120;
    static constexpr int64_t dismissalCap = 2;

    struct Outcome {
        enum class Kind { ask, answered, preferenceNotAuto, notStreaming, noStrongEvidence, alreadyAsked, dismissedTooOften };
        Kind kind = Kind::noStrongEvidence;
        uint64_t episode = 0;  // for `ask`
        bool operator==(const Outcome&) const = default;
    };

    NetworkCost::MeteredAnswer answer = NetworkCost::MeteredAnswer::unanswered;
    int64_t dismissals = 0;
    uint64_t episode = 0;
    bool inEpisode = false;
    std::optional<double> lastEvidenceAt;
    std::optional<uint64_t> askedEpisode;

    bool operator==(const NetworkCostSuggestionTracker&) const = default;

    // `now` in seconds on the same monotonic clock as `lastEvidenceAt`.
    Outcome evaluate(const NetworkCost::EndpointReport& report, NetworkCost::DataPreference preference, bool live,
                     double now);

    // Mirrors the stored settings: the answer as stored; the dismissal count raised to the stored count
    // (read as at most 2), never lowered.
    void mirrorSettings(NetworkCost::MeteredAnswer storedAnswer, int64_t storedDismissals);
};

}  // namespace velkora
