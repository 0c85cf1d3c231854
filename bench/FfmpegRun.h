#pragma once
// Runs ffmpeg beside a benchmark: its arguments after the program name, standard input and output on
// /dev/null, what it writes on standard error kept. Waits for it to end and gives its exit, the CPU it
// used and its log, or nothing when it could not be started.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace velkora::bench {

struct FfmpegRun {
    bool exitedCleanly = false;  // status 0
    rusage usage{};
    double cpuMs = 0;  // user and system
    std::string log;
    // The last "frame=" count of its progress lines; none without one.
    std::optional<double> frames() const {
        const auto at = log.rfind("frame=");
        if (at == std::string::npos) return std::nullopt;
        return std::strtod(log.c_str() + at + 6, nullptr);
    }
};

inline std::optional<FfmpegRun> runFfmpeg(std::vector<std::string> args) {
    char logPath[] = "/tmp/velkora-bench-ffmpeg-XXXXXX";
    const int logFd = mkstemp(logPath);
    if (logFd < 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), "ffmpeg");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(logFd);
    if (spawned != 0) {
        unlink(logPath);
        return std::nullopt;
    }
    int status = 0;
    FfmpegRun run;
    wait4(pid, &status, 0, &run.usage);
    std::ifstream report(logPath);
    run.log.assign(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
    unlink(logPath);
    run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpuMs = double(run.usage.ru_utime.tv_sec + run.usage.ru_stime.tv_sec) * 1000 +
                double(run.usage.ru_utime.tv_usec + run.usage.ru_stime.tv_usec) / 1000;
    return run;
}

}  // namespace velkora::bench
