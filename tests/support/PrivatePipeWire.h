#pragma once
// A private PipeWire daemon and its session manager (pipewire, wireplumber) with their runtime folder in
// the test's folder and their session bus on a private bus; stopped with the object.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

namespace velkora::testing {

class PrivatePipeWire {
public:
    // `runtime` becomes the daemons' XDG_RUNTIME_DIR (made 0700); `bus` is their session bus.
    PrivatePipeWire(const std::filesystem::path& runtime, const PrivateBus& bus) : runtime_(runtime) {
        using namespace std::chrono_literals;
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        environment_ = {{"XDG_RUNTIME_DIR", runtime_.string()},
                        {"PIPEWIRE_RUNTIME_DIR", runtime_.string()},
                        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                        {"PIPEWIRE_DEBUG", "0"}};
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire"}, environment_, false);
        for (auto until = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < until && !reachable();)
            std::this_thread::sleep_for(20ms);
        manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wireplumber"}, environment_, false);
    }
    ~PrivatePipeWire() {
        if (manager_) manager_->signal(SIGTERM);
        if (manager_) manager_->waitForExit(std::chrono::seconds(5));
        if (daemon_) daemon_->signal(SIGTERM);
        if (daemon_) daemon_->waitForExit(std::chrono::seconds(5));
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    bool up() const { return reachable(); }
    const std::filesystem::path& runtime() const { return runtime_; }
    std::filesystem::path socket() const { return runtime_ / "pipewire-0"; }
    // What a client process needs to find these daemons.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    ChildProcess& daemon() { return *daemon_; }

    // A fresh connection to the daemon, as a compositor or a portal would hand one out; -1 when refused.
    int connect() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    bool reachable() const {
        const int fd = connect();
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    std::filesystem::path runtime_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> manager_;
};

}  // namespace velkora::testing
