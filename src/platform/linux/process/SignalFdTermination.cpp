/*
 * Turns SIGTERM into a readable descriptor: the signal is blocked, so it stays pending instead of
 * ending the process, and a signalfd reports it.
 */
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/session/TerminationSignal.h"

namespace velkora::platform {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

class SignalFdTermination final : public TerminationSignal {
public:
    explicit SignalFdTermination(int fd) : fd_(fd) {}
    ~SignalFdTermination() override { ::close(fd_); }
    int fd() const override { return fd_; }
    // Reads until the non-blocking descriptor is empty, so that it stops being readable.
    bool consume() override {
        bool any = false;
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
        return any;
    }

private:
    int fd_;
};

}  // namespace

Status holdTerminationSignal() {
    sigset_t set = terminationSet();
    // The mask belongs to the calling thread and is inherited by threads it creates later; a
    // thread left without it would take SIGTERM with its default action.
    if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) return failure("could not hold SIGTERM", err);
    return {};
}

Result<std::unique_ptr<TerminationSignal>> openTerminationSignal() {
    if (auto held = holdTerminationSignal(); !held) return failure(held.error().message, held.error().code);
    sigset_t set = terminationSet();
    int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return failure("signalfd failed", errno);
    return std::unique_ptr<TerminationSignal>(new SignalFdTermination(fd));
}

}  // namespace velkora::platform
