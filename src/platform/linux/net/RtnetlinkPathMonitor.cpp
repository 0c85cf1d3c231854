#include "platform/linux/net/RtnetlinkPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <cstring>

#include "foundation/AsioQueue.h"
#include "foundation/Log.h"

namespace velkora {

struct RtnetlinkPathMonitor::State : std::enable_shared_from_this<State> {
    State() : strand(asio::make_strand(sharedIoContext())), descriptor(strand) {}
    asio::strand<asio::io_context::executor_type> strand;  // every use of `descriptor` runs here
    std::mutex mutex;  // guards `handler` and `cancelled`; never held while the handler runs
    ChangeHandler handler;
    bool cancelled = false;
    asio::posix::stream_descriptor descriptor;

    void wait() {
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](const std::error_code& ec) {
            if (ec) return;
            if (self->drain()) self->report();
            {
                std::lock_guard lock(self->mutex);
                if (self->cancelled) return;
            }
            self->wait();
        });
    }

    // Reads every waiting message; true when one of them came from the kernel.
    bool drain() {
        bool fromKernel = false;
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(descriptor.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR) continue;
                // ENOBUFS: the kernel dropped messages; something changed all the same.
                if (errno == ENOBUFS) fromKernel = true;
                return fromKernel;
            }
            if (n == 0) return fromKernel;
            if (fromLength == sizeof from && from.nl_pid == 0) fromKernel = true;
        }
    }

    void report() {
        ChangeHandler copy;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            copy = handler;
        }
        if (copy) copy();
    }
};

RtnetlinkPathMonitor::RtnetlinkPathMonitor() : state_(std::make_shared<State>()) {}

RtnetlinkPathMonitor::~RtnetlinkPathMonitor() { cancel(); }

void RtnetlinkPathMonitor::start(ChangeHandler onChange) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled || state_->handler) return;
        state_->handler = std::move(onChange);
    }
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        log(std::string("ERROR: network change monitor unavailable: ") + std::strerror(errno));
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log(std::string("ERROR: network change monitor unavailable: ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    asio::post(state_->strand, [state = state_, fd] {
        std::error_code ec;
        state->descriptor.assign(fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        state->wait();
    });
}

void RtnetlinkPathMonitor::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        state_->handler = nullptr;
    }
    // The descriptor is closed on its strand so that it never races the pending wait.
    asio::post(state_->strand, [state = state_] {
        std::error_code ec;
        state->descriptor.close(ec);
    });
}

std::unique_ptr<PathMonitor> makeSystemPathMonitor() { return std::make_unique<RtnetlinkPathMonitor>(); }

}  // namespace velkora
