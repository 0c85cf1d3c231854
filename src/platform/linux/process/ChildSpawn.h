#pragma once
// Starts a program as a child process: by its path with an argument vector (never through a shell),
// standard input and outputs on the descriptors given (-1: /dev/null), the descriptors `inherited` as 3,
// 4, ... in their order, every other descriptor closed, no signal blocked and every signal at its default. With `ownGroup` it leads a process
// group of its own, so that it and the helpers it starts can be signalled together.
#include <sys/types.h>

#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora::platform {

struct ChildOutputs {
    int out = -1;
    int err = -1;
    int in = -1;
    std::vector<int> inherited;
};

// `argv` starts with the program's path; `environment` as execve takes it. The child's pid.
Result<pid_t> spawnChild(const std::vector<std::string>& argv, ChildOutputs outputs, bool ownGroup, char* const* environment);

}  // namespace velkora::platform
