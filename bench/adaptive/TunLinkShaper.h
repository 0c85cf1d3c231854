#pragma once
// A shaped link between two network namespaces made of two TUN devices and a thread that carries the
// packets between them: the sender's direction goes through a queue with a rate, a delay, a random loss and
// a packet limit (tail drop), as a netem qdisc on the sender's end would; the other direction passes as it
// comes. For kernels without netem. The link's settings can change while it runs; it counts the bytes the
// sender offered, carried or not.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkora::bench {

struct LinkShape {
    double rateBitsPerSecond = 20e6;
    double delayMs = 20;
    double loss = 0;    // fraction of packets dropped at random
    size_t limit = 1000;  // packets held at most
};

class TunLinkShaper {
public:
    using Clock = std::chrono::steady_clock;

    // Makes "<name>s" in `senderNetns` and "<name>r" in `receiverNetns` (both under /run/netns), the sender's
    // end at `senderAddress`, the receiver's at `receiverAddress`.
    TunLinkShaper(const std::string& name, const std::string& senderNetns, const std::string& receiverNetns,
                  const std::string& senderAddress, const std::string& receiverAddress) {
        sender_ = openIn(senderNetns, name + "s");
        receiver_ = openIn(receiverNetns, name + "r");
        if (sender_ < 0 || receiver_ < 0) return;
        auto up = [](const std::string& ns, const std::string& device, const std::string& local, const std::string& peer) {
            const std::string ip = "ip -n " + ns + " ";
            return std::system((ip + "addr add " + local + " peer " + peer + " dev " + device + " && " + ip + "link set " +
                                device + " mtu 1500 up")
                                   .c_str()) == 0;
        };
        ok_ = up(senderNetns, name + "s", senderAddress, receiverAddress) &&
              up(receiverNetns, name + "r", receiverAddress, senderAddress);
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~TunLinkShaper() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (sender_ >= 0) ::close(sender_);
        if (receiver_ >= 0) ::close(receiver_);
    }
    TunLinkShaper(const TunLinkShaper&) = delete;
    TunLinkShaper& operator=(const TunLinkShaper&) = delete;

    bool ok() const { return ok_; }
    void shape(const LinkShape& shape) {
        std::lock_guard guard(lock_);
        shape_ = shape;
    }
    // Bytes the sender offered to the link so far.
    uint64_t offeredBytes() const { return offered_.load(); }

private:
    struct Held {
        std::vector<uint8_t> packet;
        Clock::time_point due;
    };

    static int openIn(const std::string& netns, const std::string& device) {
        const int original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        int fd = -1;
        if (original >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
            fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
            ifreq request{};
            request.ifr_flags = IFF_TUN | IFF_NO_PI;
            std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
            if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &request) != 0) {
                ::close(fd);
                fd = -1;
            }
            setns(original, CLONE_NEWNET);
        }
        if (original >= 0) ::close(original);
        if (target >= 0) ::close(target);
        return fd;
    }

    bool dropAtRandom(double loss) {
        if (loss <= 0) return false;
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value) return false;
        return double(value) / 4294967296.0 < loss;
    }

    void run() {
        std::deque<Held> queue;
        Clock::time_point nextFree = Clock::now();
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            const auto now = Clock::now();
            while (!queue.empty() && queue.front().due <= now) {
                (void)!::write(receiver_, queue.front().packet.data(), queue.front().packet.size());
                queue.pop_front();
            }
            int wait = 5;
            if (!queue.empty())
                wait = int(std::clamp<int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - now).count(), 0, 5));
            pollfd fds[2] = {{sender_, POLLIN, 0}, {receiver_, POLLIN, 0}};
            if (::poll(fds, 2, wait) <= 0) continue;
            if (fds[1].revents & POLLIN)
                for (ssize_t n; (n = ::read(receiver_, buffer.data(), buffer.size())) > 0;)
                    (void)!::write(sender_, buffer.data(), size_t(n));
            if (fds[0].revents & POLLIN) {
                LinkShape shape;
                {
                    std::lock_guard guard(lock_);
                    shape = shape_;
                }
                for (ssize_t n; (n = ::read(sender_, buffer.data(), buffer.size())) > 0;) {
                    offered_ += uint64_t(n);
                    if (queue.size() >= shape.limit || dropAtRandom(shape.loss)) continue;
                    const auto at = Clock::now();
                    nextFree = std::max(nextFree, at) +
                               std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(double(n) * 8 / shape.rateBitsPerSecond));
                    const auto due = nextFree + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double, std::milli>(shape.delayMs));
                    queue.push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), due});
                }
            }
        }
    }

    int sender_ = -1, receiver_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> offered_{0};
    std::mutex lock_;
    LinkShape shape_;
    std::thread thread_;
};

}  // namespace velkora::bench
