/*
 * Looks for the frame-ID strip in pictures and turns each reading into diagnostics counts.
 * handlePicture first settles which stream the picture belongs to, then lets shouldProbe decide
 * whether observe examines it. observe reads at the remembered row if there is one and searches
 * the picture otherwise, then passes the result to tracker_. The shared state is guarded by lock_,
 * which is released while rows are read and while observe calls the recorder.
 */
#include "perflab/PerformanceLabFrameIDProbe.h"

#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {

namespace {

std::optional<PerformanceLabFrameIDReading> readRow(const PerformanceLabLumaRows& rows, int y,
                                                    std::vector<uint8_t>& buffer) {
    rows.lumaRow(y, buffer);
    return PerformanceLabFrameIDReader::readFrameID(buffer);
}

// Whether a row at 1, 2 or 4 rows from `y` (below first, then above) reads the same.
bool confirmed(const PerformanceLabLumaRows& rows, int y, const PerformanceLabFrameIDReading& reading,
               std::vector<uint8_t>& buffer) {
    for (int d : {1, 2, 4})
        for (int other : {y + d, y - d}) {
            // Rows outside the picture are skipped, so a reading from a picture one row high is
            // never confirmed.
            if (other < 0 || other >= rows.height) continue;
            if (readRow(rows, other, buffer) == reading) return true;
        }
    return false;
}

}  // namespace

PerformanceLabFrameIDProbe& PerformanceLabFrameIDProbe::shared() {
    static PerformanceLabFrameIDProbe probe;
    return probe;
}

std::optional<PerformanceLabFrameIDReading> PerformanceLabFrameIDProbe::readAtHint(const PerformanceLabLumaRows& rows,
                                                                                  int row, std::vector<uint8_t>& buffer) {
    if (row < 0 || row >= rows.height || rows.width <= 0) return std::nullopt;
    const auto reading = readRow(rows, row, buffer);
    if (!reading || !confirmed(rows, row, *reading, buffer)) return std::nullopt;
    return reading;
}

std::optional<PerformanceLabFrameIDProbe::Found> PerformanceLabFrameIDProbe::search(const PerformanceLabLumaRows& rows,
                                                                                   std::vector<uint8_t>& buffer) {
    if (rows.width <= 0 || rows.height <= 0) return std::nullopt;
    const int h = rows.height;
    // Tall pictures are sampled in proportion to their height: 1080 rows give first 5 and step 11,
    // so rows 5, 16, 27 and on to 1072. Below 192 rows, every second row is tried from row 1.
    const int first = h >= 192 ? h / 192 : 1;
    const int step = h >= 192 ? h / 96 : 2;
    for (int y = first; y < h; y += step) {
        const auto reading = readRow(rows, y, buffer);
        if (reading && confirmed(rows, y, *reading, buffer)) return Found{*reading, y};
    }
    return std::nullopt;
}

void PerformanceLabFrameIDProbe::handlePicture(StreamDiagnosticsRecorder& recorder, std::optional<uint64_t> generation,
                                               const PerformanceLabLumaRows& rows, double nowMs) {
    setStream(&recorder, generation);
    if (shouldProbe()) return observe(rows, recorder, nowMs);
    // While a lost strip is being sought, pictures passed over are counted too, so the gap shows
    // up in the counts.
    if (searchingAgain()) recorder.addCount(DiagnosticsCounter::frameIDUnexamined, 1, nowMs);
}

void PerformanceLabFrameIDProbe::setStream(const StreamDiagnosticsRecorder* recorder, std::optional<uint64_t> generation) {
    std::lock_guard guard(lock_);
    const StreamKey key{recorder, generation};
    if (stream_ == key) return;
    // Counters of two streams are unrelated, so comparing across the change would report false
    // jumps. The row hint is kept, as the strip may well be at the same height.
    if (stream_) tracker_.forgetSequence();
    searchingAgain_ = false;
    stream_ = key;
}

bool PerformanceLabFrameIDProbe::shouldProbe() {
    std::lock_guard guard(lock_);
    // With a known row each picture is read. Without one, only one picture in kSearchEvery gets
    // the costlier search.
    if (rowHint_) return true;
    if (framesUntilProbe_ <= 0) {
        framesUntilProbe_ = kSearchEvery - 1;
        return true;
    }
    --framesUntilProbe_;
    return false;
}

bool PerformanceLabFrameIDProbe::searchingAgain() const {
    std::lock_guard guard(lock_);
    return searchingAgain_;
}

PerformanceLabFrameIDTally PerformanceLabFrameIDProbe::tally() const {
    std::lock_guard guard(lock_);
    return tracker_.tally;
}

// The caller holds lock_. The countdown restarts, so the next search comes only after kSearchEvery
// - 1 pictures have been passed over.
void PerformanceLabFrameIDProbe::loseStripLocked() {
    rowHint_.reset();
    misses_ = 0;
    framesUntilProbe_ = kSearchEvery - 1;
    tracker_.forgetSequence();
    searchingAgain_ = true;
}

void PerformanceLabFrameIDProbe::observe(const PerformanceLabLumaRows& rows, StreamDiagnosticsRecorder& recorder,
                                         double nowMs) {
    std::optional<int> hint;
    std::vector<uint8_t> buffer;
    {
        std::lock_guard guard(lock_);
        hint = rowHint_;
        // Taking the buffer out lets the rows be read without the lock and still reuses its
        // memory; an overlapping call just finds an empty one and fills its own.
        buffer.swap(buffer_);
    }
    std::optional<Found> found;
    if (hint) {
        if (auto reading = readAtHint(rows, *hint, buffer)) found = Found{*reading, *hint};
    } else {
        found = search(rows, buffer);
    }
    std::unique_lock guard(lock_);
    buffer_.swap(buffer);
    if (!found) {
        // A vain search says nothing about a strip that was never seen, so it is counted only
        // after a loss.
        if (!hint) {
            const bool again = searchingAgain_;
            guard.unlock();
            if (again) recorder.addCount(DiagnosticsCounter::frameIDUnexamined, 1, nowMs);
            return;
        }
        tracker_.record(std::nullopt, nowMs);
        // Only misses in a row count, since a good reading sets misses_ back to 0; a single
        // damaged picture need not cost the known row.
        if (++misses_ >= kMissesToLose) loseStripLocked();
        guard.unlock();
        recorder.addCount(DiagnosticsCounter::frameIDUnreadable, 1, nowMs);
        return;
    }
    rowHint_ = found->row;
    misses_ = 0;
    searchingAgain_ = false;
    const auto outcome = tracker_.record(found->reading, nowMs);
    guard.unlock();
    using Kind = PerformanceLabFrameIDTracker::Outcome::Kind;
    recorder.addCount(DiagnosticsCounter::frameIDRead, 1, nowMs);
    switch (outcome.kind) {
        // Repeats and jumps end here, so they count as read but not as unique.
        case Kind::duplicate: recorder.addCount(DiagnosticsCounter::frameIDDuplicate, 1, nowMs); return;
        case Kind::discontinuity: recorder.addCount(DiagnosticsCounter::frameIDDiscontinuity, 1, nowMs); return;
        case Kind::unreadable: return;
        case Kind::first:
        case Kind::unique: break;
    }
    recorder.addCount(DiagnosticsCounter::frameIDUnique, 1, nowMs);
    // The skipped frames are added on top of the unique one that revealed the gap.
    if (outcome.skipped > 0) recorder.addCount(DiagnosticsCounter::frameIDSkipped, outcome.skipped, nowMs);
    if (recorder.enabled()) recorder.markFrameIDUnique(nowMs);
}

}  // namespace velkora
