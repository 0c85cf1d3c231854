#pragma once
// This computer's tailnet status, from the Tailscale command-line tool run as "tailscale status --json".
// The tool is looked for in three fixed places only, and run only when nobody but root could have put or
// changed it there: the file its path resolves to is a regular file that root owns and alone may write,
// in folders of which the same holds up to "/". It runs with no environment, standard input and error on
// /dev/null, for at most the caller's time limit and 4 MiB of output; a tool over either is killed.
//
// Threads: blocks its caller for up to the time limit; never call it on the main thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "discovery/TailscaleStatus.h"

namespace velkora {

struct TailscaleCLI {
    struct Outcome {
        enum class Kind {
            status,        // the tool reports the tailnet running
            notInstalled,  // no candidate is an executable file
            unavailable,   // it did not start, did not finish in time, printed something unreadable or is not running
            untrusted,     // a candidate is there but fails the ownership rule or resolves to no executable file
        };
        Kind kind = Kind::unavailable;
        std::optional<TailscaleStatus> status;  // `status` only
        bool operator==(const Outcome&) const = default;
    };

    static constexpr size_t kReadChunk = 65'536;
    // "/usr/bin/tailscale", "/usr/sbin/tailscale", "/usr/local/bin/tailscale", in this order.
    static const std::vector<std::filesystem::path>& standardCandidates();

    static Outcome status(std::chrono::milliseconds timeLimit,
                          const std::vector<std::filesystem::path>& candidates = standardCandidates());
    // Whether `resolved` (no symbolic link in it) may be run: see above.
    static bool isTrusted(const std::filesystem::path& resolved);
};

}  // namespace velkora
