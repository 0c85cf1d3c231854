#pragma once
// How far this process's peak resident size rises during some work, and a helper that runs a command
// line tool to compare with, its output thrown away.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace velkora::bench {

// A field of /proc/self/status (or of process `pid`'s) in KiB: "VmHWM:" (the peak resident size) or
// "VmRSS:" (the current one); 0 when it cannot be read.
inline long statusKiB(const char* field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Starts the peak resident size over from the current one.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `argv` (found on PATH) with its output to /dev/null and waits for it; false when it cannot start.
inline bool runQuietly(const char* const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return true;
}

}  // namespace velkora::bench
