#include "stagemanager/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/text/Graphemes.h"
#include "foundation/text/Utf8Text.h"
#include "stagemanager/TextLines.h"
#include "platform/linux/process/ChildSpawn.h"

extern char** environ;

namespace velkora {

namespace {

using SteadyClock = std::chrono::steady_clock;

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 1000));
}

// One output of the tool: its pipe's reading end until end of file, and what came through it.
struct Stream {
    int fd = -1;
    std::string bytes;
    bool ended = false;

    void read() {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, size_t(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            ended = true;
        }
    }
};

// Reads whatever the streams have until `deadline`, or until `done` says to stop.
template <typename Done>
void pump(std::array<Stream, 2>& streams, SteadyClock::time_point deadline, Done done) {
    while (!done() && SteadyClock::now() < deadline) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        std::array<Stream*, 2> polled{};
        for (auto& stream : streams) {
            if (stream.ended) continue;
            fds[count] = {stream.fd, POLLIN, 0};
            polled[count++] = &stream;
        }
        // While a stream is open its data and its end wake the poll; once both are done the exit is
        // looked for every 10 ms.
        const int wait = std::min(millisecondsUntil(deadline), count ? 20 : 10);
        const int ready = ::poll(count ? fds.data() : nullptr, count, wait);
        for (nfds_t i = 0; ready > 0 && i < count; ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) polled[i]->read();
    }
}

}  // namespace

ToolRun ToolRunner::run(const std::string& path, const std::vector<std::string>& arguments, double timeLimitSeconds) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {kCouldNotStart, {}, std::strerror(errno)};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        return {kCouldNotStart, {}, std::strerror(error)};
    }
    // Its own process group, so that a tool past its time is ended with the helpers it started.
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto spawned = platform::spawnChild(argv, {out[1], err[1]}, true, environ);
    ::close(out[1]);
    ::close(err[1]);
    std::array<Stream, 2> streams;
    streams[0].fd = out[0];
    streams[1].fd = err[0];
    if (!spawned) {
        for (auto& stream : streams) ::close(stream.fd);
        return {kCouldNotStart, {}, spawned.error().message};
    }
    const pid_t pid = *spawned;

    int waitStatus = 0;
    bool exited = false;
    const auto reaped = [&] {
        if (!exited) {
            const pid_t waited = ::waitpid(pid, &waitStatus, WNOHANG);
            exited = waited == pid;
        }
        return exited;
    };
    const auto limit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(std::max(0.0, timeLimitSeconds)));
    pump(streams, SteadyClock::now() + limit, reaped);
    const bool timedOut = !exited;
    if (timedOut) {
        ::killpg(pid, SIGTERM);
        pump(streams, SteadyClock::now() + std::chrono::seconds(2), reaped);
    }
    if (!exited) {
        ::killpg(pid, SIGKILL);
        pump(streams, SteadyClock::now() + std::chrono::seconds(1), reaped);
        // Killed: it ends at once, and is reaped here whatever the wait above saw.
        while (!exited && ::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {}
        exited = true;
    }
    // What it wrote before it ended is still in the pipes; a helper of its own may hold them open longer.
    pump(streams, SteadyClock::now() + std::chrono::seconds(2), [&] { return streams[0].ended && streams[1].ended; });
    for (auto& stream : streams) ::close(stream.fd);

    ToolRun result;
    if (timedOut) {
        result.status = kTimedOut;
    } else if (WIFEXITED(waitStatus)) {
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.status = WTERMSIG(waitStatus);
    }
    result.output = streams[0].ended ? repairedUtf8(streams[0].bytes) : std::string();
    result.errorOutput = streams[1].ended ? repairedUtf8(streams[1].bytes) : std::string();
    return result;
}

std::optional<std::string> ToolRunner::summary(std::string_view text) {
    for (const std::string_view line : textLines(text)) {
        const std::string_view trimmed = trimmedBlanks(line);
        if (trimmed.empty()) continue;
        // Only the first 160 characters are counted, however long the line.
        std::string shown = firstGraphemes(trimmed, 160);
        if (shown.size() == trimmed.size()) return shown;
        return firstGraphemes(trimmed, 159) + "\u2026";
    }
    return std::nullopt;
}

}  // namespace velkora
