#pragma once
// This computer's tailnet status for the settings pages, read off the main thread: each read runs the
// Tailscale tool on the reader's own serial queue with the 3-second limit, and hands the outcome back on
// the main thread. Reads wait for one another, so at most one thread of the shared pool waits on the tool.
#include <filesystem>
#include <functional>
#include <vector>

#include "discovery/TailscaleCLI.h"
#include "foundation/Executor.h"

namespace velkora {

class TailscaleStatusReader {
public:
    static constexpr std::chrono::seconds kTimeLimit{3};

    // `candidates`: where the tool is looked for.
    explicit TailscaleStatusReader(Executor& main,
                                   std::vector<std::filesystem::path> candidates = TailscaleCLI::standardCandidates())
        : main_(main), candidates_(std::move(candidates)) {}

    // `done` runs on `main` once the tool ended or was stopped; `main` must outlive the read.
    void read(std::function<void(TailscaleCLI::Outcome)> done);

private:
    Executor& main_;
    const std::vector<std::filesystem::path> candidates_;
    SerialQueue queue_{"tailscale"};
};

}  // namespace velkora
