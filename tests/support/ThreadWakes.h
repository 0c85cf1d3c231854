#pragma once
// How often a running process went to sleep and was woken: the voluntary context switches of all its
// threads, read from /proc. A thread that ends between two readings takes its switches with it; one that
// starts counts all of its own.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace velkora::testing {

using ThreadSwitches = std::map<std::string, uint64_t>;  // thread id -> its voluntary switches

inline ThreadSwitches voluntarySwitches(pid_t pid) {
    ThreadSwitches found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            const std::string key = "voluntary_ctxt_switches:";
            if (line.rfind(key, 0) == 0) found[task.path().filename().string()] = std::stoull(line.substr(key.size()));
        }
    }
    return found;
}

// The wake-ups between two readings of one process.
inline uint64_t wakesBetween(const ThreadSwitches& before, const ThreadSwitches& after) {
    uint64_t wakes = 0;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        wakes += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return wakes;
}

// The wake-ups of a running process over `span`; the most there can be when it ended meanwhile.
inline uint64_t wakesOver(pid_t pid, std::chrono::milliseconds span) {
    const auto before = voluntarySwitches(pid);
    std::this_thread::sleep_for(span);
    const auto after = voluntarySwitches(pid);
    return after.empty() ? UINT64_MAX : wakesBetween(before, after);  // an ended process counts as never asleep
}

// The wake-ups of a process left alone for 10 s, once 3 s have let the work it was doing end.
inline uint64_t wakesWhileIdle(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return wakesOver(pid, std::chrono::seconds(10));
}

}  // namespace velkora::testing
