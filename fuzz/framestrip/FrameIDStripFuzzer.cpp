// Any bytes as rows of luma: the first two bytes give the width, the rest are rows of exactly that many
// bytes (each in an allocation of its own size, so a read past its end is caught). Each row reads as a
// code or nothing; a code read decodes again to its own cells. The rows also go through the probe as one
// picture, and every reading through a tracker, whose counts stay consistent.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "perflab/PerformanceLabFrameIDReader.h"
#include "perflab/PerformanceLabFrameIDTracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    if (size < 2) return 0;
    const size_t width = size_t(data[0]) | size_t(data[1] & 0x0F) << 8;
    data += 2;
    size -= 2;
    if (width == 0) return 0;
    PerformanceLabFrameIDTracker tracker;
    double now = 0;
    const size_t rows = size / width;
    for (size_t y = 0; y < rows; ++y) {
        auto row = std::make_unique<uint8_t[]>(width);
        std::copy(data + y * width, data + (y + 1) * width, row.get());
        const auto reading = PerformanceLabFrameIDReader::readFrameID(std::span<const uint8_t>(row.get(), width));
        if (reading) {
            if (reading->frameID >= PerformanceLabFrameIDCode::kCounterModulus || reading->segmentNibble > 15) std::abort();
            if (PerformanceLabFrameIDCode::decode(PerformanceLabFrameIDCode::bits(reading->frameID, reading->segmentNibble)) != reading)
                std::abort();
        }
        tracker.record(reading, now += 16);
        const auto& t = tracker.tally;
        if (t.read != t.unique + t.duplicate + t.discontinuities || t.skipped < 0 || t.unreadable < 0 ||
            t.read + t.unreadable != int64_t(y + 1))
            std::abort();
    }
    if (rows == 0) return 0;
    // The whole input as one picture, in a buffer of exactly its rows.
    std::vector<uint8_t> plane(data, data + rows * width);
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::receiver, on, 0);
    PerformanceLabFrameIDProbe probe;
    const PerformanceLabLumaRows picture{plane.data(), int(width), int(rows), int(width), false};
    for (int frame = 0; frame < 3; ++frame) probe.handlePicture(recorder, 1, picture, now += 16);
    const auto bgraWidth = width / 4;
    if (bgraWidth > 0) {
        const PerformanceLabLumaRows bgra{plane.data(), int(bgraWidth), int(rows), int(width), true};
        probe.handlePicture(recorder, 2, bgra, now += 16);
    }
    return 0;
}
