// The program's side of the guard: starting it with this process's pidfd and a word channel, and lifting it.
#include "power/guard/PrivacyShieldGuard.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/process/ChildSpawn.h"

extern char** environ;

namespace velkora {
namespace {

// Guards that were lifted and may not have ended yet: reaped, without waiting, at the next start.
std::mutex endedLock;
std::vector<pid_t> lifted;

void reapLifted() {
    std::lock_guard guard(endedLock);
    std::erase_if(lifted, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

Result<std::unique_ptr<PrivacyShieldGuard>> PrivacyShieldGuard::start(const std::filesystem::path& program,
                                                                      const std::filesystem::path& coverRecord) {
    reapLifted();
    const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (self < 0) return failure(std::string("no pidfd for this process: ") + std::strerror(errno), errno);
    // A socket, not a pipe: telling a guard that already ended raises no SIGPIPE.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        const int error = errno;
        ::close(self);
        return failure(std::string("no channel to the guard: ") + std::strerror(error), error);
    }
    platform::ChildOutputs descriptors;
    descriptors.err = STDERR_FILENO;
    descriptors.in = channel[1];
    descriptors.inherited = {self};
    // A group of its own: what ends the program's group leaves the guard standing.
    auto spawned = platform::spawnChild({program.string(), kPrivacyShieldGuardOption, coverRecord.string()}, descriptors, true,
                                        environ);
    ::close(self);
    ::close(channel[1]);
    if (!spawned.ok()) {
        ::close(channel[0]);
        return failure("the guard did not start: " + spawned.error().message, spawned.error().code);
    }
    return std::unique_ptr<PrivacyShieldGuard>(new PrivacyShieldGuard(spawned.value(), channel[0]));
}

PrivacyShieldGuard::Word PrivacyShieldGuard::readWord() {
    char buffer[64];
    while (true) {
        const ssize_t n = ::recv(control_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            heard_.append(buffer, size_t(n));
            if (heard_.find(kPrivacyShieldGuardStanding) != std::string::npos) return Word::standing;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Word::notYet;
        return Word::ended;
    }
}

PrivacyShieldGuard::~PrivacyShieldGuard() {
    static constexpr char kLift[] = "lift\n";
    (void)::send(control_, kLift, sizeof kLift - 1, MSG_NOSIGNAL);
    ::close(control_);
    std::lock_guard guard(endedLock);
    lifted.push_back(pid_);
}

}  // namespace velkora
