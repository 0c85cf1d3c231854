#pragma once
// A private D-Bus system bus and an avahi-daemon for tests of local-link announcements and browsing. The
// daemon runs in network and mount namespaces of its own with only a multicast-enabled loopback, so
// nothing leaves this machine and no system daemon is touched. While it runs, DBUS_SYSTEM_BUS_ADDRESS
// points at the private bus, so Avahi clients of this process and of its children use it. The D-Bus
// library keeps the first system bus address a process used: start one per process (or per suite).
//
// The first form can start the bus alone and the daemon later, and stop and start the daemon again.
//
// The other form is one side of a pair of network namespaces joined by a link: the daemon runs in that
// side's namespace on its end of the link alone, on that side's own private system bus (which its programs
// use as theirs), under a host name of its own, with its runtime folder on a tmpfs of its own mount
// namespace, so that one daemon on each side of the link runs without clashing with the other.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivateBus.h"

extern char** environ;

namespace velkora::testing {

class PrivateAvahi {
public:
    // The daemon is started with the bus, or later by `startDaemon()`.
    enum class Daemon { withBus, later };

    // Starts both daemons (or with `Daemon::later` the bus alone) with their files in `dir`; `error()` says
    // what failed when `up()` is false.
    explicit PrivateAvahi(std::filesystem::path dir, Daemon daemon = Daemon::withBus) : dir_(std::move(dir)) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_);
        std::ofstream(dir_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                              "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                                              "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus_ = std::make_unique<PrivateBus>(dir_, PrivateBus::Type::system);
        if (!bus_->up()) {
            error_ = "the private bus did not start (dbus-daemon, package dbus-daemon, must be installed)";
            return;
        }
        systemBus_ = std::make_unique<SystemBusAddress>(*bus_);
        if (daemon == Daemon::withBus) startDaemon();
        else up_ = true;
    }

    // Starts avahi-daemon on the private bus of the first form, which its Avahi clients see appear, and
    // waits until it serves; false (with `error()`) when it did not come up.
    bool startDaemon() {
        up_ = false;
        avahi_ = spawn({"unshare", "--net", "--mount", "sh", "-c",
                        // IPv4 only: the services tests announce listen on 127.0.0.1, and a resolution
                        // must not answer with the namespace's ::1 instead.
                        "{ echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6; } 2>/dev/null; "
                        "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                        "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                            (dir_ / "avahi.conf").string() + "'"},
                       dir_ / "avahi.log");
        waitForStartup();
        return up_;
    }

    // Stops avahi-daemon and the helpers started on it; the bus stays.
    void stopDaemon() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopProcess(*it);
        children_.clear();
        stopProcess(avahi_);
        avahi_ = -1;
    }

    // One side of a link between network namespaces.
    struct OnLink {
        std::string netns;       // the side's namespace
        std::string link;        // its end of the link, the one interface announced and browsed on
        std::string busAddress;  // the side's system bus, which the daemon serves
        std::string hostName;    // announced for the side's addresses; unique on the link
    };
    PrivateAvahi(std::filesystem::path dir, const OnLink& side) : dir_(std::move(dir)) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_);
        // No AAAA records over IPv4 either: a resolution must answer with the side's IPv4 address.
        std::ofstream(dir_ / "avahi.conf") << "[server]\nhost-name=" << side.hostName
                                           << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" << side.link
                                           << "\nratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                                              "[publish]\npublish-hinfo=no\npublish-workstation=no\npublish-aaaa-on-ipv4=no\n";
        avahi_ = spawn({"ip", "netns", "exec", side.netns, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + side.busAddress, "unshare",
                        "--mount", "sh", "-c",
                        "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                            (dir_ / "avahi.conf").string() + "'"},
                       dir_ / "avahi.log");
        waitForStartup();
    }

    ~PrivateAvahi() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopProcess(*it);
        stopProcess(avahi_);
        systemBus_.reset();
        bus_.reset();
    }
    PrivateAvahi(const PrivateAvahi&) = delete;
    PrivateAvahi& operator=(const PrivateAvahi&) = delete;

    bool up() const { return up_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Starts a helper (avahi-publish and the like) on the private bus; it is stopped with the daemons.
    pid_t startChild(const std::vector<std::string>& argv, const std::string& logName) {
        pid_t pid = spawn(argv, dir_ / logName);
        if (pid > 0) children_.push_back(pid);
        return pid;
    }

    // `avahi-browse -rpt <type>`: one line per record, resolved ones start with "=;".
    static std::string browse(const std::string& type) { return run("timeout 10 avahi-browse -rpt " + type + " 2>&1"); }

    // The first resolved record of `type` that holds `needle`, waiting up to 20 s; empty when none came.
    static std::string resolvedRecord(const std::string& type, const std::string& needle = "") {
        std::string found;
        eventually(
            [&] {
                std::string all = browse(type);
                for (size_t at = 0; at < all.size();) {
                    size_t end = all.find('\n', at);
                    std::string line = all.substr(at, end - at);
                    at = end == std::string::npos ? all.size() : end + 1;
                    if (line.rfind("=;", 0) == 0 && line.find(needle) != std::string::npos) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        return found;
    }

    static std::string run(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    static pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        int rv = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rv == 0 ? pid : -1;
    }

    static void stopProcess(pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            usleep(10'000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void waitForStartup() {
        if (avahi_ <= 0 || !eventually([&] { return readFile(dir_ / "avahi.log").find("Server startup complete") != std::string::npos; },
                                       std::chrono::seconds(15))) {
            error_ = "avahi-daemon did not come up in its own namespaces: " + readFile(dir_ / "avahi.log");
            return;
        }
        up_ = true;
    }

    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    std::filesystem::path dir_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<SystemBusAddress> systemBus_;
    pid_t avahi_ = -1;
    std::vector<pid_t> children_;
    bool up_ = false;
    std::string error_;
};

}  // namespace velkora::testing
