#include "foundation/StageTrace.h"

#ifdef VELKORA_STAGE_TRACE
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#endif

namespace velkora::stagetrace {

#ifdef VELKORA_STAGE_TRACE
namespace {

// Marks are written out a quarter of a second apart (and as the program exits), so that marking costs the
// stages it times next to nothing.
struct Record {
    std::mutex lock;
    std::FILE* file = nullptr;
    double flushedAt = 0;
    Record() {
        if (const char* path = std::getenv("VELKORA_STAGE_TRACE"); path && *path) file = std::fopen(path, "w");
        if (file) std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    }
};

Record& record() {
    static Record shared;
    return shared;
}

}  // namespace

void mark(const char* stage, uint64_t detail) {
    auto& r = record();
    if (!r.file) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard guard(r.lock);
    std::fprintf(r.file, "%s %.3f %" PRIu64 "\n", stage, ms, detail);
    if (ms - r.flushedAt < 250) return;
    r.flushedAt = ms;
    std::fflush(r.file);
}
#else
void mark(const char*, uint64_t) {}
#endif

}  // namespace velkora::stagetrace
