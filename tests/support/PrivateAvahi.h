#pragma once
// A private D-Bus system bus and an avahi-daemon for tests of local-link announcements and browsing. The
// daemon runs in network and mount namespaces of its own with only a multicast-enabled loopback, so
// nothing leaves this machine and no system daemon is touched. While it runs, DBUS_SYSTEM_BUS_ADDRESS
// points at the private bus, so Avahi clients of this process and of its children use it. The D-Bus
// library keeps the first system bus address a process used: start one per process (or per suite).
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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velkora::testing {

class PrivateAvahi {
public:
    // Starts both daemons with their files in `dir`; `error()` says what failed when `up()` is false.
    explicit PrivateAvahi(std::filesystem::path dir) : dir_(std::move(dir)) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_);
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << (dir_ / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(dir_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                              "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                                              "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus_ = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address"},
                     dir_ / "bus.log");
        if (bus_ <= 0) {
            error_ = "dbus-daemon (package dbus-daemon) must be installed";
            return;
        }
        // The address is printed once the bus accepts connections (its socket's file appears before that).
        if (!eventually([&] { return readFile(dir_ / "bus.log").find("unix:path=") != std::string::npos; },
                        std::chrono::seconds(10))) {
            error_ = "the private bus did not start: " + readFile(dir_ / "bus.log");
            return;
        }
        const char* saved = getenv("DBUS_SYSTEM_BUS_ADDRESS");
        savedBus_ = saved ? saved : "";
        hadBus_ = saved != nullptr;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir_ / "bus").string()).c_str(), 1);
        avahi_ = spawn({"unshare", "--net", "--mount", "sh", "-c",
                        // IPv4 only: the services tests announce listen on 127.0.0.1, and a resolution
                        // must not answer with the namespace's ::1 instead.
                        "{ echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6; } 2>/dev/null; "
                        "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                        "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                            (dir_ / "avahi.conf").string() + "'"},
                       dir_ / "avahi.log");
        if (avahi_ <= 0 || !eventually([&] { return readFile(dir_ / "avahi.log").find("Server startup complete") != std::string::npos; },
                                       std::chrono::seconds(15))) {
            error_ = "avahi-daemon did not come up in its own namespaces: " + readFile(dir_ / "avahi.log");
            return;
        }
        up_ = true;
    }

    ~PrivateAvahi() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopProcess(*it);
        stopProcess(avahi_);
        stopProcess(bus_);
        if (hadBus_) setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus_.c_str(), 1);
        else if (bus_ > 0) unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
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
    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    std::filesystem::path dir_;
    pid_t bus_ = -1;
    pid_t avahi_ = -1;
    std::vector<pid_t> children_;
    std::string savedBus_;
    bool hadBus_ = false;
    bool up_ = false;
    std::string error_;
};

}  // namespace velkora::testing
