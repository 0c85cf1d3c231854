#include "discovery/TailscaleCLI.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/linux/process/ChildSpawn.h"

namespace velkora {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = TailscaleCLI::Outcome::Kind;

bool rootAlone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 60'000));
}

// Spawns the tool with its output on a pipe; the child's pid and the pipe's reading end, or none.
std::optional<std::pair<pid_t, int>> spawn(const std::filesystem::path& tool) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    char* environment[] = {nullptr};
    const auto spawned = platform::spawnChild({tool.string(), "status", "--json"}, {pipe[1], -1}, false, environment);
    ::close(pipe[1]);
    if (!spawned) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    return std::pair{*spawned, pipe[0]};
}

TailscaleCLI::Outcome run(const std::filesystem::path& tool, std::chrono::milliseconds timeLimit) {
    const auto deadline = Clock::now() + timeLimit;
    auto child = spawn(tool);
    if (!child) return {Kind::unavailable, std::nullopt};
    const auto [pid, output] = *child;
    std::string buffer;
    bool reading = true, exited = false, tooLong = false;
    while (!exited && Clock::now() < deadline) {
        // Drains the pipe while waiting, so that the tool never blocks on a full one.
        if (reading) {
            pollfd ready{output, POLLIN, 0};
            const int polled = ::poll(&ready, 1, std::min(millisecondsLeft(deadline), 20));
            if (polled > 0) {
                char chunk[TailscaleCLI::kReadChunk];
                const ssize_t got = ::read(output, chunk, sizeof chunk);
                if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
                    reading = false;
                } else if (got > 0 && buffer.size() + size_t(got) > TailscaleStatus::kMaxBytes) {
                    ::kill(pid, SIGKILL);
                    reading = false;
                    tooLong = true;
                } else if (got > 0) {
                    buffer.append(chunk, size_t(got));
                }
            }
        } else {
            ::poll(nullptr, 0, std::min(millisecondsLeft(deadline), 10));
        }
        int ignored = 0;
        const pid_t waited = ::waitpid(pid, &ignored, WNOHANG);
        exited = waited == pid || (waited < 0 && errno == ECHILD);
    }
    // Whatever the tool wrote before it ended is still in the pipe.
    while (exited && reading) {
        char chunk[TailscaleCLI::kReadChunk];
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) break;
        const ssize_t got = ::read(output, chunk, sizeof chunk);
        if (got <= 0) break;
        if (buffer.size() + size_t(got) > TailscaleStatus::kMaxBytes) {
            tooLong = true;
            break;
        }
        buffer.append(chunk, size_t(got));
    }
    ::close(output);
    if (!exited) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        return {Kind::unavailable, std::nullopt};
    }
    // Output over the limit is cut off: what was read of it says nothing.
    if (tooLong) return {Kind::unavailable, std::nullopt};
    auto status = TailscaleStatus::parse(buffer);
    if (!status || !status->running) return {Kind::unavailable, std::nullopt};
    return {Kind::status, std::move(status)};
}

}  // namespace

const std::vector<std::filesystem::path>& TailscaleCLI::standardCandidates() {
    static const std::vector<std::filesystem::path> candidates{"/usr/bin/tailscale", "/usr/sbin/tailscale",
                                                              "/usr/local/bin/tailscale"};
    return candidates;
}

bool TailscaleCLI::isTrusted(const std::filesystem::path& resolved) {
    struct stat st;
    if (!resolved.is_absolute() || ::lstat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootAlone(st))
        return false;
    for (auto folder = resolved.parent_path();; folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootAlone(st)) return false;
        if (folder == folder.root_path()) return true;
    }
}

TailscaleCLI::Outcome TailscaleCLI::status(std::chrono::milliseconds timeLimit,
                                           const std::vector<std::filesystem::path>& candidates) {
    bool seen = false;
    for (const auto& candidate : candidates) {
        if (!isExecutableFile(candidate)) continue;
        std::error_code error;
        const auto resolved = std::filesystem::canonical(candidate, error);
        if (error || !isExecutableFile(resolved) || !isTrusted(resolved)) {
            seen = true;
            continue;
        }
        return run(resolved, timeLimit);
    }
    return {seen ? Kind::untrusted : Kind::notInstalled, std::nullopt};
}

}  // namespace velkora
