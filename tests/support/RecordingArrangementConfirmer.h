#pragma once
// Stands in for the owner's arrangement panel: records every question and withdrawal, and lets the test
// answer the last question when it chooses (or at once, with `answerAtOnce`).
#include <optional>
#include <utility>
#include <vector>

#include "displays/arrangement/DisplayArrangementConfirmation.h"

namespace velkora::testing {

class RecordingArrangementConfirmer final : public DisplayArrangementConfirming {
public:
    void present(const DisplayArrangementConfirmationRequest& request, Completion done) override {
        questions.push_back(request);
        if (answerAtOnce) return done(*answerAtOnce);
        pending_ = std::move(done);
    }
    void dismiss(uint64_t token) override {
        dismissed.push_back(token);
        if (!questions.empty() && questions.back().token == token) pending_ = nullptr;
    }
    // Answers the open question; false when there is none (withdrawn or answered).
    bool answer(DisplayArrangementDecision decision) {
        if (!pending_) return false;
        auto done = std::move(pending_);
        pending_ = nullptr;
        done(decision);
        return true;
    }
    Completion takeCompletion() { return std::exchange(pending_, nullptr); }

    std::vector<DisplayArrangementConfirmationRequest> questions;
    std::vector<uint64_t> dismissed;
    std::optional<DisplayArrangementDecision> answerAtOnce;

private:
    Completion pending_;
};

}  // namespace velkora::testing
