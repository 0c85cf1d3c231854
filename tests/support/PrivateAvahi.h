#pragma once
// A private Avahi for announcement tests: its own D-Bus system bus (pointed at by DBUS_SYSTEM_BUS_ADDRESS
// while it runs) and an avahi-daemon in network and mount namespaces of its own with only a
// multicast-enabled loopback, so nothing leaves this machine and no system daemon is touched.
// `avahi-browse` run from the test sees what the program announces.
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
    // Starts both daemons under `dir`; `error` says why when it answers false.
    bool start(const std::filesystem::path& dir, std::string& error) {
        dir_ = dir;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << (dir / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(dir / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                             "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                                             "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus_ = spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork"}, dir / "bus.log");
        if (bus_ <= 0 || !eventually([&] { return std::filesystem::exists(dir / "bus"); }, std::chrono::seconds(10))) {
            error = "dbus-daemon did not start: " + readFile(dir / "bus.log");
            return false;
        }
        const char* saved = getenv("DBUS_SYSTEM_BUS_ADDRESS");
        savedBus_ = saved ? saved : "";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
        avahi_ = spawn({"unshare", "--net", "--mount", "sh", "-c",
                        "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                        "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                            (dir / "avahi.conf").string() + "'"},
                       dir / "avahi.log");
        if (avahi_ <= 0 || !eventually([&] { return readFile(dir / "avahi.log").find("Server startup complete") != std::string::npos; },
                                       std::chrono::seconds(15))) {
            error = "avahi-daemon did not come up in its own namespaces: " + readFile(dir / "avahi.log");
            return false;
        }
        return true;
    }

    ~PrivateAvahi() {
        stopProcess(avahi_);
        stopProcess(bus_);
        if (bus_ > 0) {
            if (savedBus_.empty())
                unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            else
                setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus_.c_str(), 1);
        }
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

    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
        auto limit = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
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
    static std::string run(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    std::filesystem::path dir_;
    pid_t bus_ = -1;
    pid_t avahi_ = -1;
    std::string savedBus_;
};

}  // namespace velkora::testing
