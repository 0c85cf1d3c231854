/*
 * Describes the child's descriptors, signals and process group as posix_spawn file actions and
 * attributes, which take effect in the child before the program runs. File actions run in the
 * order they are added, so the order of the calls matters. The caller's own descriptors are left
 * as they are and stay its to close.
 */
#include "platform/linux/process/ChildSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace velkora::platform {

Result<pid_t> spawnChild(const std::vector<std::string>& argv, ChildOutputs outputs, bool ownGroup, char* const* environment) {
    if (argv.empty()) return failure("no program to start", EINVAL);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (outputs.in < 0) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, outputs.in, STDIN_FILENO);
    for (const auto& [from, to] : {std::pair{outputs.out, STDOUT_FILENO}, std::pair{outputs.err, STDERR_FILENO}}) {
        if (from < 0) posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
        else posix_spawn_file_actions_adddup2(&actions, from, to);
    }
    // The passed descriptors go out of the way first, then onto 3, 4, ...: no one overwrites another, and
    // each copy made by dup2 leaves close-on-exec behind.
    constexpr int kAside = 1000;
    // With `inherited` {4, 3}, copying 4 straight onto 3 would lose the old 3 before its turn.
    // Instead 4 goes to 1000 and 3 to 1001, then 1000 to 3 and 1001 to 4.
    for (size_t i = 0; i < outputs.inherited.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, outputs.inherited[i], kAside + int(i));
    int next = STDERR_FILENO + 1;
    for (size_t i = 0; i < outputs.inherited.size(); ++i) posix_spawn_file_actions_adddup2(&actions, kAside + int(i), next++);
    // Must come last: with two inherited descriptors `next` is 5, so this closes 5 and up, the
    // copies at 1000 and 1001 among them.
    posix_spawn_file_actions_addclosefrom_np(&actions, next);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked mask and ignored signals would otherwise pass from the caller through exec into
    // the program.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Group 0 means a new group numbered by the child's own pid, so the returned pid names the
        // group too.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    // posix_spawn takes non-const pointers, so they point into this copy, which must stay
    // unchanged until the call.
    std::vector<std::string> owned = argv;
    std::vector<char*> pointers;
    for (auto& argument : owned) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, without a PATH search; the error comes as the return value, not
    // in errno.
    const int failed = ::posix_spawn(&pid, pointers.front(), &actions, &attributes, pointers.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return failure(std::strerror(failed), failed);
    return pid;
}

}  // namespace velkora::platform
