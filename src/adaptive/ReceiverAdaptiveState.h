#pragma once
// The receiver's adaptive-streaming state, one for the process: the screen's effective refresh rate and
// what the receiver reports and suggests about using less data. Every access holds the state's lock
// (`with`); nothing here calls out while holding it.
#include <mutex>
#include <optional>

#include "adaptive/UseLessDataSettings.h"

namespace velkora {

enum class UseLessDataReporting { none, preferenceOnly, preferenceAndAnswer };

struct ReceiverAdaptiveFields {
    std::optional<int> effectiveRefreshHz;
    UseLessDataSettings settings;
    // The suggestion tracker's memory of the user's answer and dismissals.
    DataSuggestionAnswer trackerAnswer = DataSuggestionAnswer::unanswered;
    int64_t trackerDismissals = 0;
    bool suggestionsEnabled = false;
    UseLessDataReporting reporting = UseLessDataReporting::none;
};

class ReceiverAdaptiveState {
public:
    static ReceiverAdaptiveState& shared();

    template <class F>
    auto with(F&& body) -> decltype(body(std::declval<ReceiverAdaptiveFields&>())) {
        std::lock_guard lock(mutex_);
        return body(fields_);
    }
    ReceiverAdaptiveFields snapshot() {
        return with([](ReceiverAdaptiveFields& fields) { return fields; });
    }

    // A fresh start of the receiver role (or a changed choice): suggestions off until the stream shows a
    // need, the stored answer and dismissals (never fewer than already seen) kept, only the preference
    // reported.
    void applyUseLessDataSettings(const UseLessDataSettings& settings);

private:
    std::mutex mutex_;
    ReceiverAdaptiveFields fields_;
};

}  // namespace velkora
