#pragma once
// CPU time of the whole process (every thread of both ends of a loopback benchmark), to tell the work
// itself from waiting for a busy machine's scheduler.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

namespace velkora::bench {

inline double processCpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU seconds the process spent per gigabyte carried, sending and receiving ends together.
inline double cpuSecondsPerGigabyte(double cpuMillis, double bytes) { return bytes > 0 ? cpuMillis / 1e3 / (bytes / 1e9) : 0; }

// While it lives, a profiler started with `perf record -D -1 --control=fifo:PATH` and VELKORA_PERF_CONTROL=PATH
// in the environment records: the profile then holds the measured part alone, not the set-up.
class ProfiledSpan {
public:
    ProfiledSpan() { tell("enable"); }
    ~ProfiledSpan() { tell("disable"); }
    ProfiledSpan(const ProfiledSpan&) = delete;
    ProfiledSpan& operator=(const ProfiledSpan&) = delete;

private:
    static void tell(const char* command) {
        if (const char* path = std::getenv("VELKORA_PERF_CONTROL")) std::ofstream(path) << command << std::endl;
    }
};

}  // namespace velkora::bench
