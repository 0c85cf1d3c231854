#pragma once
// A link like home Wi-Fi between two network namespaces, for tests and benchmarks on a kernel without
// netem: a TAP device in each namespace and one thread of this process that carries the Ethernet frames
// between them, each way under its own conditions: a delay with normal jitter, and a share of the frames
// lost at random. The jitter drifts rather than jumps, as a wireless link's queueing does: frames sent
// together (a video frame's packets) see about the same delay, frames far apart (a ping a second) delays
// drawn apart, each normal around the mean with the jitter as its standard deviation. Frames keep their
// order: one drawn to arrive before the frame ahead of it arrives right after that one. The conditions may
// change while the link runs; the random draws start from a fixed seed. The devices are made in the test's
// own network, moved into their namespaces, and go with the object.
#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

// What one way of the link does to each frame.
struct LinkConditions {
    double delayMs = 0;   // the mean one-way delay
    double jitterMs = 0;  // the standard deviation around it (a draw below zero counts as no delay)
    double loss = 0;      // the share of frames lost, 0...1
};

class ShapedLink {
public:
    // The two ends, each a device name and the namespace (as `ip netns` names it) it is moved into.
    struct End {
        std::string device, netns;
    };
    // Frames carried and lost one way since the link was made.
    struct Counts {
        uint64_t carried = 0, lost = 0;
    };

    ShapedLink(End a, End b, uint64_t seed = 1) : a_(std::move(a)), b_(std::move(b)), random_(seed) {
        fds_[0] = openTap(a_.device);
        fds_[1] = fds_[0] >= 0 ? openTap(b_.device) : -1;
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fds_[0] < 0 || fds_[1] < 0 || wake_ < 0) {
            if (error_.empty()) error_ = "no eventfd";
            return;
        }
        for (const End* end : {&a_, &b_})
            if (std::system(("ip link set " + end->device + " netns " + end->netns).c_str()) != 0) {
                error_ = "could not move " + end->device + " into " + end->netns;
                return;
            }
        thread_ = std::thread([this] { carry(); });
    }
    ~ShapedLink() {
        stop_ = true;
        if (wake_ >= 0) {
            const uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
        for (int fd : {fds_[0], fds_[1], wake_})
            if (fd >= 0) ::close(fd);
    }
    ShapedLink(const ShapedLink&) = delete;
    ShapedLink& operator=(const ShapedLink&) = delete;

    // Whether both devices are in their namespaces and carried; else `error` says why not.
    bool ok() const { return thread_.joinable(); }
    const std::string& error() const { return error_; }

    // From now on, for the frames that reach the link after the call.
    void set(const LinkConditions& aToB, const LinkConditions& bToA) {
        std::lock_guard guard(lock_);
        conditions_[0] = aToB;
        conditions_[1] = bToA;
    }
    void set(const LinkConditions& bothWays) { set(bothWays, bothWays); }

    Counts aToB() const { return {carried_[0].load(), lost_[0].load()}; }
    Counts bToA() const { return {carried_[1].load(), lost_[1].load()}; }

private:
    using Clock = std::chrono::steady_clock;
    // More frames than this waiting one way are lost, as at a full queue of a real link.
    static constexpr size_t kQueueLimit = 8192;
    // How long the jitter remembers its last value.
    static constexpr double kJitterMemoryMs = 10;

    struct Frame {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    int openTap(const std::string& name) {
        const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error_ = "no /dev/net/tun: " + std::string(std::strerror(errno));
            return -1;
        }
        ifreq request{};
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd, TUNSETIFF, &request) != 0) {
            error_ = "could not make TAP device " + name + ": " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The way out of the frame read on end `from`, under that way's conditions now.
    void take(int from, std::vector<uint8_t> bytes) {
        LinkConditions conditions;
        {
            std::lock_guard guard(lock_);
            conditions = conditions_[from];
        }
        auto& waiting = queues_[from];
        if (std::uniform_real_distribution<double>(0, 1)(random_) < conditions.loss || waiting.size() >= kQueueLimit) {
            ++lost_[from];
            return;
        }
        // The jitter goes on from its last value, as much as the time since lets it (a first-order
        // autoregression: correlation exp(-t / kJitterMemory), standard deviation `jitterMs` throughout).
        const auto now = Clock::now();
        auto& jitter = jitter_[from];
        const double since = std::chrono::duration<double, std::milli>(now - jitterAt_[from]).count();
        const double kept = std::exp(-since / kJitterMemoryMs);
        jitter = kept * jitter + std::sqrt(1 - kept * kept) * conditions.jitterMs * std::normal_distribution<double>(0, 1)(random_);
        jitterAt_[from] = now;
        const double delay = conditions.delayMs + jitter;
        auto due = now + std::chrono::microseconds(int64_t(std::max(0.0, delay) * 1000));
        if (!waiting.empty()) due = std::max(due, waiting.back().due);
        waiting.push_back({due, std::move(bytes)});
    }

    void carry() {
        // The link is not the computers' work: it may run on any core, whatever the test keeps itself to.
        cpu_set_t all;
        CPU_ZERO(&all);
        for (long cpu = 0, n = sysconf(_SC_NPROCESSORS_ONLN); cpu < n && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
        sched_setaffinity(0, sizeof all, &all);
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            const auto now = Clock::now();
            std::optional<Clock::time_point> next;
            for (int way = 0; way < 2; ++way) {
                auto& waiting = queues_[way];
                while (!waiting.empty() && waiting.front().due <= now) {
                    // A frame the other namespace does not take (its device went down) is lost there.
                    if (::write(fds_[1 - way], waiting.front().bytes.data(), waiting.front().bytes.size()) > 0) ++carried_[way];
                    else ++lost_[way];
                    waiting.pop_front();
                }
                if (!waiting.empty()) next = next ? std::min(*next, waiting.front().due) : waiting.front().due;
            }
            timespec timeout{1, 0};
            if (next) {
                const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now());
                const int64_t ns = std::max<int64_t>(0, wait.count());
                timeout = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            }
            std::array<pollfd, 3> watched{{{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {wake_, POLLIN, 0}}};
            if (::ppoll(watched.data(), watched.size(), &timeout, nullptr) <= 0) continue;
            for (int end = 0; end < 2; ++end) {
                if (!(watched[end].revents & POLLIN)) continue;
                for (;;) {
                    const ssize_t n = ::read(fds_[end], buffer.data(), buffer.size());
                    if (n <= 0) break;
                    take(end, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
                }
            }
        }
    }

    End a_, b_;
    std::string error_;
    int fds_[2] = {-1, -1};
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    LinkConditions conditions_[2];
    std::atomic<uint64_t> carried_[2] = {0, 0}, lost_[2] = {0, 0};
    // The carrying thread's own.
    std::mt19937_64 random_;
    std::deque<Frame> queues_[2];
    double jitter_[2] = {0, 0};
    Clock::time_point jitterAt_[2] = {};
    std::thread thread_;
};

}  // namespace velkora::testing
