#pragma once
// The user's use-less-data choice as the user defaults keep it: the preference ("useLessData"), the answer
// to the last suggestion ("useLessDataAnswer") and how often a suggestion was dismissed
// ("useLessDataDismissals", at most 2).
#include <cstdint>

#include "foundation/UserDefaults.h"

namespace velkora {

enum class DataPreference { off, on, automatic };
enum class DataSuggestionAnswer { unanswered, saveData, keepQuality };

struct UseLessDataSettings {
    DataPreference preference = DataPreference::automatic;
    DataSuggestionAnswer answer = DataSuggestionAnswer::unanswered;
    int64_t dismissals = 0;
    bool operator==(const UseLessDataSettings&) const = default;

    // Never fails: a missing or unknown value reads as automatic, unanswered, 0.
    static UseLessDataSettings load(const UserDefaults& defaults);
};

}  // namespace velkora
