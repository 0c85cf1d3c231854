#pragma once
// A private X server for tests that capture, query or drive a display: Xvfb for fixed screens, Xorg with
// the dummy video driver where a test changes the screen (RandR monitors, a framebuffer that grows), or
// Xephyr in a window of another server, whose pointer there is a real input device of its own (a dummy
// Xorg can have one too: the server's own test input driver, moved through a socket). The
// server is asked for a display number drawn at random, tells when it listens (-displayfd), listens only
// on its local socket, and is stopped by the destructor. `display()` is empty when the server could not be started; tests assert on it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velkora::testing {

class TestXServer {
public:
    enum class Kind { xvfb, dummyXorg, xephyr };

    // Xvfb with one screen of `width` x `height` at 24 bits.
    static TestXServer xvfb(int width = 1280, int height = 800) { return TestXServer(Kind::xvfb, width, height); }
    // Xorg on the dummy driver, starting at `width` x `height`, with room to grow to 7680 x 4320.
    static TestXServer dummyXorg(int width = 1920, int height = 1080) {
        return TestXServer(Kind::dummyXorg, width, height);
    }
    // As `dummyXorg`, its one mode refreshing at exactly `refreshHz` as RandR reports it.
    static TestXServer dummyXorgAt(int width, int height, int refreshHz) {
        return TestXServer(Kind::dummyXorg, width, height, {}, {}, refreshHz);
    }
    // As `dummyXorg`, with an absolute pointer that is a real input device of the server (not an XTEST
    // one): it follows what is written to the socket at `pointerSocket` (see OwnPointer.h).
    static TestXServer dummyXorgWithPointer(int width, int height, const std::string& pointerSocket) {
        return TestXServer(Kind::dummyXorg, width, height, {}, pointerSocket);
    }
    // Xephyr with one screen of `width` x `height`, in a window on the server `host` (":N").
    static TestXServer xephyr(const std::string& host, int width, int height) {
        return TestXServer(Kind::xephyr, width, height, host);
    }

    TestXServer(TestXServer&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)), folder_(std::move(other.folder_)) {}
    TestXServer& operator=(TestXServer&&) = delete;
    ~TestXServer() { stop(); }

    // ":N", or empty when the server did not come up.
    const std::string& display() const { return display_; }
    // The server's process, for benchmarks that read its CPU time; -1 when it is not running.
    pid_t pid() const { return pid_; }

    // Kills the server outright, as a crash would: its clients see their connections drop and nothing
    // before it (a server told to end destroys every window first, and says so to whoever listens).
    void crash() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            folder_.clear();
        }
    }

private:
    TestXServer(Kind kind, int width, int height, const std::string& host = {}, const std::string& pointerSocket = {},
                int refreshHz = 0) {
        if (kind == Kind::xephyr && host.empty()) return;
        char pattern[] = "/tmp/velkora-x-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        // Each try asks for a number of its own, drawn far above the ones servers that pick the lowest free
        // number take; a number already held makes the server exit, and the next try draws another.
        std::random_device entropy;
        std::uniform_int_distribution<int> draw(kFirstNumber, kLastNumber);
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt)
            if (!start(kind, width, height, host, pointerSocket, refreshHz, draw(entropy))) break;
    }

    // Numbers a server is asked to take. A server that ends closes its abstract socket, the one that holds
    // its number, before it unlinks its socket file by path: a server that took the freed number in
    // between (the lowest free one, as -displayfd alone picks) lost its socket file, and a program in
    // another network namespace, which reaches the server only through that file, could no longer connect.
    static constexpr int kFirstNumber = 1000;
    static constexpr int kLastNumber = 59000;

    // Starts the server asked to take display `asking` and sets the display once the server listens.
    // Whether another number is worth a try: the server ended at once, as it does when the number is held.
    bool start(Kind kind, int width, int height, const std::string& host, const std::string& pointerSocket, int refreshHz,
               int asking) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> argv;
        const std::string fd = std::to_string(fds[1]);
        const std::string asked = ":" + std::to_string(asking);
        if (kind == Kind::xvfb) {
            argv = {"/usr/bin/Xvfb", asked, "-displayfd", fd, "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                    "-nolisten", "tcp", "-noreset", "+extension", "RANDR"};
        } else if (kind == Kind::xephyr) {
            argv = {"/usr/bin/Xephyr", asked, "-displayfd", fd, "-screen", std::to_string(width) + "x" + std::to_string(height),
                    "-nolisten", "tcp", "-noreset", "-no-host-grab"};
        } else {
            const auto config = folder_ / "xorg.conf";
            writeDummyConfig(config, width, height, pointerSocket, refreshHz);
            argv = {"/usr/lib/xorg/Xorg", asked, "-displayfd", fd, "-config", config.string(), "-configdir", folder_.string(),
                    "-logfile", (folder_ / "xorg.log").string(), "-nolisten", "tcp", "-noreset", "-novtswitch",
                    "-sharevts", "+extension", "RANDR"};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end must survive exec: dup2 onto itself clears FD_CLOEXEC.
        posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // Xephyr opens its window on the server named by DISPLAY.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (host.empty() || std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
        if (!host.empty()) env.push_back("DISPLAY=" + host);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const bool spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
        if (!spawned) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[32];
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) {
                ended = true;
                break;
            }
            number.append(chunk, static_cast<size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        ::close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (!number.empty()) {
            display_ = ":" + number;
        } else if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return spawned && ended && display_.empty();
    }

    // 60 Hz where the dummy driver's pixel clock (at most 300 MHz) allows it, else 30 Hz (3840x2160).
    static int refreshRate(int width, int height) { return int64_t(width + 24) * (height + 3) * 60 <= 300'000'000 ? 60 : 30; }

    // The mode's pixel clock in MHz: an exact `refreshHz` (else the standard rate) over the modeline's
    // totals, so that the screen refreshes as often as RandR says and a scene drawn at that rate is.
    static std::string pixelClock(int width, int height, int refreshHz) {
        if (refreshHz <= 0) refreshHz = refreshRate(width, height);
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", double(width + 24) * double(height + 3) * refreshHz / 1e6);
        return text;
    }

    static void writeDummyConfig(const std::filesystem::path& path, int width, int height, const std::string& pointerSocket,
                                 int refreshHz) {
        std::ofstream out(path);
        out << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoAddGPU\" \"false\"\n"
               "  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
               "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
               "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n"
               "  Modeline \"" << width << "x" << height << "\" " << pixelClock(width, height, refreshHz) << " " << width << " "
            << width + 8 << " " << width + 16 << " " << width + 24 << " " << height << " " << height + 1 << " " << height + 2
            << " " << height + 3 << "\nEndSection\n"
               "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n  DefaultDepth 24\n"
               "  SubSection \"Display\"\n    Depth 24\n    Modes \"" << width << "x" << height << "\"\n    Virtual 7680 4320\n"
               "  EndSubSection\nEndSection\n";
        if (pointerSocket.empty()) return;
        out << "Section \"InputDevice\"\n  Identifier \"own pointer\"\n  Driver \"inputtest\"\n"
               "  Option \"SocketPath\" \"" << pointerSocket << "\"\n  Option \"DeviceType\" \"PointerAbsolute\"\nEndSection\n"
               "Section \"ServerLayout\"\n  Identifier \"layout\"\n  Screen \"screen\"\n"
               "  InputDevice \"own pointer\" \"CorePointer\"\nEndSection\n";
    }

    pid_t pid_ = -1;
    std::string display_;
    std::filesystem::path folder_;
};

}  // namespace velkora::testing
