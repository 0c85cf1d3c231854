#pragma once
// CPU time of the whole process (every thread of both ends of a loopback benchmark), to tell the work
// itself from waiting for a busy machine's scheduler.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velkora::bench {

inline double processCpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU time another process has used so far (user and system, from /proc), in milliseconds; 0 when it is gone.
inline double childProcessCpuMillis(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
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
