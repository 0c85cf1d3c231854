/*
 * Each evaluate call first updates the episode state from the report, then walks a fixed list of
 * refusals and returns the first that applies. Returning ask uses up the episode, so the caller
 * must act on it. mirrorSettings supplies the answer and dismissal count that those refusals read.
 */
#include "transport/policy/NetworkCostSuggestionTracker.h"

#include <algorithm>

namespace velkora {

using namespace NetworkCost;

NetworkCostSuggestionTracker::Outcome NetworkCostSuggestionTracker::evaluate(const EndpointReport& report,
                                                                             DataPreference preference, bool live,
                                                                             double now) {
    const bool expensiveLive = report.cost.cost == Cost::expensive && live;
    const bool strong = expensiveLive && report.cost.confidence == Confidence::high;
    if (strong) {
        if (!inEpisode) {
            inEpisode = true;
            ++episode;
        }
        // Each strong report pushes the end back: with the last one at 100 s, a call without
        // strong evidence at 219 s keeps the episode and one at 220 s ends it.
        lastEvidenceAt = now;
    } else if (inEpisode && lastEvidenceAt && now - *lastEvidenceAt >= episodeEndSeconds) {
        inEpisode = false;
    }
    using K = Outcome::Kind;
    if (answer != MeteredAnswer::unanswered) return {K::answered};
    if (preference != DataPreference::automatic) return {K::preferenceNotAuto};
    if (!live) return {K::notStreaming};
    if (!strong) return {K::noStrongEvidence};
    if (dismissals > 1) return {K::dismissedTooOften};
    if (askedEpisode == episode) return {K::alreadyAsked};
    askedEpisode = episode;
    return {K::ask, episode};
}

void NetworkCostSuggestionTracker::mirrorSettings(MeteredAnswer storedAnswer, int64_t storedDismissals) {
    answer = storedAnswer;
    // A stored -3 counts as 0 and a stored 7 as 2.
    dismissals = std::max(dismissals, std::clamp<int64_t>(storedDismissals, 0, dismissalCap));
}

}  // namespace velkora
