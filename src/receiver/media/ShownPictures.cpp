/*
 * Compares each shown picture with the one shown before it to find a freeze, maps its wall time to
 * the sender's clock to find its age, and gathers both until they are taken. Decoded frames
 * contribute the earliest change since the last shown picture, which the next shown one uses up.
 * The recorder is called after the lock is released.
 */
#include "receiver/media/ShownPictures.h"

#include <algorithm>
#include <utility>

#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {
namespace {

// Ages outside this span (ms) come from a clock mapping that has not settled, as the arrival figures'.
constexpr double kEarliestAge = -50, kLatestAge = 5000;
// More than a minute of pictures at 120 a second between two takings is more than anyone reads.
constexpr size_t kMostAges = 8192;

}  // namespace

ShownPictures::ShownPictures(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) : diagnostics_(std::move(diagnostics)) {}

std::optional<double> ShownPictures::frozenBetween(const Shown& before, const Shown& next) {
    const std::optional<double> changed = next.changedMs ? next.changedMs : next.capturedMs;
    if (!before.capturedMs || !changed) return std::nullopt;
    // Each difference stays within one clock, so no offset is needed. Shown at 1000 and 1600,
    // captured at 5000 and changed at 5400: the gap is 600, the stillness 400, the frozen time
    // 200, which is no freeze.
    const double gap = next.monotonicMs - before.monotonicMs;
    const double still = std::max(0.0, *changed - *before.capturedMs);
    return std::max(0.0, gap - still);
}

void ShownPictures::useClockOffset(std::optional<double> offsetMs) {
    std::lock_guard guard(lock_);
    offsetMs_ = offsetMs;
}

void ShownPictures::noteDecoded(std::optional<double> capturedMs, std::optional<double> changedMs) {
    const auto change = changedMs ? changedMs : capturedMs;
    if (!change) return;
    std::lock_guard guard(lock_);
    // Before a first picture is shown, or after a restart, there is nothing to measure against, so
    // the change is not kept.
    if (last_ && (!decodedChange_ || *change < *decodedChange_)) decodedChange_ = change;
}

void ShownPictures::noteShown(const Shown& shown) {
    bool froze = false;
    std::optional<double> age;
    {
        std::lock_guard guard(lock_);
        // The picture changed as early as the first frame decoded since the one shown before says.
        Shown picture = shown;
        if (const auto own = picture.changedMs ? picture.changedMs : picture.capturedMs; decodedChange_ && (!own || *decodedChange_ < *own))
            picture.changedMs = decodedChange_;
        // Cleared even when unused, since it belongs to the interval that ends with this picture.
        decodedChange_.reset();
        if (last_)
            if (auto frozen = frozenBetween(*last_, picture); frozen && *frozen >= kFreezeMs) {
                froze = true;
                ++figures_.freezes;
            }
        last_ = picture;
        if (offsetMs_ && picture.capturedMs)
            if (const double value = picture.wallMs + *offsetMs_ - *picture.capturedMs; value > kEarliestAge && value < kLatestAge) {
                // Wall time 10000 with offset 200 and capture at 10150 gives an age of 50.
                // Slightly negative values within the span count as 0.
                age = std::max(value, 0.0);
                // Past the limit an age is no longer stored, but still goes to the recorder.
                if (figures_.agesMs.size() < kMostAges) figures_.agesMs.push_back(*age);
            }
    }
    if (!diagnostics_ || !diagnostics_->enabled()) return;
    const double now = diagnosticsNowMs();
    if (froze) diagnostics_->addCount(DiagnosticsCounter::presentationFreezes, 1, now);
    if (age) diagnostics_->recordStageValue(DiagnosticsStage::presentationShownAge, *age, now);
}

void ShownPictures::restart() {
    std::lock_guard guard(lock_);
    last_.reset();
    decodedChange_.reset();
}

ShownPictures::Figures ShownPictures::take() {
    std::lock_guard guard(lock_);
    // The last shown picture is kept, so a freeze that spans a taking counts in the next figures.
    return std::exchange(figures_, Figures{});
}

}  // namespace velkora
