#pragma once
// Which programs play sound now, named by their process IDs as the sound server knows them. Any thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class AudioApplications {
public:
    virtual ~AudioApplications() = default;
    // The process IDs of the programs with a playing stream, in the server's order, each once; `done`
    // once, on any thread.
    virtual void listProcesses(std::function<void(Result<std::vector<int32_t>>)> done) = 0;
};

}  // namespace velkora
