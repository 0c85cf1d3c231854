/*
 * Reads the three stored values into a settings object that starts at its defaults, so only
 * recognised texts change anything.
 */
#include "adaptive/UseLessDataSettings.h"

#include <algorithm>

namespace velkora {

UseLessDataSettings UseLessDataSettings::load(const UserDefaults& defaults) {
    UseLessDataSettings settings;
    const auto preference = defaults.string("useLessData", "auto");
    // "auto" and unknown texts match neither branch and leave automatic in place.
    if (preference == "off") settings.preference = DataPreference::off;
    else if (preference == "on") settings.preference = DataPreference::on;
    const auto answer = defaults.string("useLessDataAnswer", "");
    if (answer == "saveData") settings.answer = DataSuggestionAnswer::saveData;
    else if (answer == "keepQuality") settings.answer = DataSuggestionAnswer::keepQuality;
    // A stored -1 reads as 0 and a stored 7 as 2.
    settings.dismissals = std::clamp<int64_t>(defaults.integer("useLessDataDismissals", 0), 0, 2);
    return settings;
}

}  // namespace velkora
