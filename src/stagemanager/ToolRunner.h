#pragma once
// Runs a command-line tool as a child process, with an argument vector (never through a shell), standard
// input on /dev/null and both outputs read while it runs, so a tool that prints much never blocks. A tool
// that outlives its time limit is asked to end (SIGTERM), then killed 2 s later (SIGKILL); it runs in a
// process group of its own and the whole group is signalled, so helpers it started end with it. Once the
// tool has ended, its outputs are read for at most 2 s more: a helper left holding a pipe cannot keep the
// caller waiting, and that output then reads as empty.
//
// Threads: blocks its caller for up to the time limit and 5 s more; never call it on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct ToolRun {
    int32_t status = 0;  // the exit status or ending signal; -1: it could not start; -2: it timed out
    std::string output;       // standard output as UTF-8, invalid bytes replaced
    std::string errorOutput;  // standard error likewise; why it could not start, when it could not
    bool operator==(const ToolRun&) const = default;
};

namespace ToolRunner {

inline constexpr int32_t kCouldNotStart = -1;
inline constexpr int32_t kTimedOut = -2;

ToolRun run(const std::string& path, const std::vector<std::string>& arguments, double timeLimitSeconds);
// The first line that is not empty once spaces and tabs are trimmed, cut to 159 characters and "…" when
// longer than 160; none when there is none.
std::optional<std::string> summary(std::string_view text);

}  // namespace ToolRunner

}  // namespace velkora
