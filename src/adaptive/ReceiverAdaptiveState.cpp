#include "adaptive/ReceiverAdaptiveState.h"

#include <algorithm>

namespace velkora {

ReceiverAdaptiveState& ReceiverAdaptiveState::shared() {
    static ReceiverAdaptiveState state;
    return state;
}

void ReceiverAdaptiveState::applyUseLessDataSettings(const UseLessDataSettings& settings) {
    with([&](ReceiverAdaptiveFields& fields) {
        fields.suggestionsEnabled = false;
        fields.trackerAnswer = settings.answer;
        fields.trackerDismissals = std::max(fields.trackerDismissals, std::min<int64_t>(settings.dismissals, 2));
        fields.reporting = UseLessDataReporting::preferenceOnly;
        fields.settings = settings;
    });
}

}  // namespace velkora
