/*
 * Pairs each sample's arrival with its decoding by the sample's address and writes one line per
 * pair. Both calls share one record, created on first use, and a lock guards its pending stamps.
 */
#include "receiver/media/DecodeTimingRecord.h"

#ifdef VELKORA_DECODE_TIMING
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace velkora::decodetiming {
namespace {

struct Stamps {
    double captureMs, encodedMs, arrivedMs;
};

double wallNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Record {
    std::mutex lock;
    std::FILE* file = nullptr;
    // Samples handed to the layer and not decoded yet (a flush drops some undecoded: bounded below).
    std::unordered_map<const CompressedVideoSample*, Stamps> pending;

    Record() {
        // An unset or empty variable, or a file that cannot be opened, leaves the file null, and
        // both calls then return early. Mode "w" empties an existing file.
        if (const char* path = std::getenv("VELKORA_DECODE_TIMES"); path && *path) file = std::fopen(path, "w");
    }
};

Record& record() {
    static Record shared;
    return shared;
}

}  // namespace

void noteArrival(const CompressedVideoSample* sample, std::optional<double> captureMs, std::optional<double> encodedMs) {
    auto& r = record();
    if (!r.file || !captureMs) return;
    const double now = wallNowMs();
    std::lock_guard guard(r.lock);
    if (r.pending.size() > 4096) r.pending.clear();
    // Overwrites stamps left under the same address by an earlier sample. A missing encode time is
    // replaced by the capture time.
    r.pending[sample] = {*captureMs, encodedMs.value_or(*captureMs), now};
}

void noteDecoded(const CompressedVideoSample* sample) {
    auto& r = record();
    if (!r.file) return;
    const double now = wallNowMs();
    std::lock_guard guard(r.lock);
    auto found = r.pending.find(sample);
    if (found == r.pending.end()) return;
    const auto& stamps = found->second;
    std::fprintf(r.file, "%.3f %.3f %.3f %.3f\n", stamps.captureMs, now, stamps.encodedMs, stamps.arrivedMs);
    // Flushed per line, so finished lines are not left in the stdio buffer if the process ends
    // abruptly.
    std::fflush(r.file);
    r.pending.erase(found);
}

}  // namespace velkora::decodetiming
#endif
