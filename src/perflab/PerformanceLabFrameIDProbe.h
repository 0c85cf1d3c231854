#pragma once
// The receiver's frame-ID probe: follows the fixture's frame-ID strip through the decoded pictures of a
// stream and counts what it reads into the receiver's diagnostics recorder ("receiver.frame_id.*" and the
// interval between new IDs). It searches one picture in 30 until it finds the strip, then reads every
// picture on that row (confirmed by a row nearby); 30 misses in a row lose the strip, and while it searches
// again the pictures it does not read count as unexamined.
//
// Thread-safe: one lock guards the probe's state; rows are read outside it, and the recorder is called
// only after it is released.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "perflab/PerformanceLabFrameIDReader.h"
#include "perflab/PerformanceLabFrameIDTracker.h"

namespace velkora {

class StreamDiagnosticsRecorder;

class PerformanceLabFrameIDProbe {
public:
    static constexpr int kSearchEvery = 30;
    static constexpr int kMissesToLose = 30;

    // The program's probe, fed by the receiver's decoded pictures.
    static PerformanceLabFrameIDProbe& shared();

    struct Found {
        PerformanceLabFrameIDReading reading;
        int row = 0;
    };

    // One decoded picture of the stream `generation` reported into `recorder`, at `nowMs`: the whole step
    // the presenter takes for each picture while diagnostics are on.
    void handlePicture(StreamDiagnosticsRecorder& recorder, std::optional<uint64_t> generation,
                       const PerformanceLabLumaRows& rows, double nowMs);

    // A new recorder or stream generation forgets the last ID read; the tally and the row carry over.
    void setStream(const StreamDiagnosticsRecorder* recorder, std::optional<uint64_t> generation);
    // Whether this picture is to be read: always while following the strip, one in 30 while searching.
    bool shouldProbe();
    bool searchingAgain() const;
    void observe(const PerformanceLabLumaRows& rows, StreamDiagnosticsRecorder& recorder, double nowMs);

    PerformanceLabFrameIDTally tally() const;

    // The strip's reading on row `row`, confirmed by an agreeing row at 1, 2 or 4 rows from it.
    static std::optional<PerformanceLabFrameIDReading> readAtHint(const PerformanceLabLumaRows& rows, int row,
                                                                 std::vector<uint8_t>& buffer);
    // The first confirmed reading of a scan down the picture (about 96 rows).
    static std::optional<Found> search(const PerformanceLabLumaRows& rows, std::vector<uint8_t>& buffer);

private:
    struct StreamKey {
        const StreamDiagnosticsRecorder* recorder = nullptr;
        std::optional<uint64_t> generation;
        bool operator==(const StreamKey&) const = default;
    };
    void loseStripLocked();

    mutable std::mutex lock_;
    PerformanceLabFrameIDTracker tracker_;
    std::optional<int> rowHint_;
    int framesUntilProbe_ = 0;
    int misses_ = 0;
    bool searchingAgain_ = false;
    std::vector<uint8_t> buffer_;
    std::optional<StreamKey> stream_;
};

}  // namespace velkora
