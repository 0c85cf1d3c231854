#pragma once
// A private PulseAudio daemon for sound-capture tests: its own runtime folder, no system start-up script,
// one null sink (the default sink, so its monitor is the default monitor), stopped by the destructor.
// While it lives, PULSE_SERVER points clients of this process at it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace velkora::testing {

class TestPulseServer {
public:
    TestPulseServer() {
        char pattern[] = "/tmp/velkora-pulse-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        const auto socket = folder_ / "native";
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/pulseaudio", "--daemonize=no", "-n", "--use-pid-file=false",
                                     "--exit-idle-time=-1", "--disable-shm=true", "--log-target=stderr", "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(), "-L",
                                     "module-null-sink sink_name=velkora_null"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", folder_.string()},
                                               {"HOME", folder_.string()},
                                               {"XDG_CONFIG_HOME", (folder_ / "config").string()}},
            false);
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(socket)) return;
        const char* previous = getenv("PULSE_SERVER");
        if (previous) savedServer_ = previous;
        server_ = "unix:" + socket.string();
        setenv("PULSE_SERVER", server_.c_str(), 1);
    }
    ~TestPulseServer() {
        if (!server_.empty()) {
            if (savedServer_.empty()) unsetenv("PULSE_SERVER");
            else setenv("PULSE_SERVER", savedServer_.c_str(), 1);
        }
        if (daemon_ && daemon_->signal(SIGTERM)) daemon_->waitForExit(std::chrono::seconds(5));
        daemon_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    TestPulseServer(const TestPulseServer&) = delete;
    TestPulseServer& operator=(const TestPulseServer&) = delete;

    // Ends the daemon now, as a sound server that quits or crashes under its clients; true once it has gone.
    bool end() {
        if (!daemon_ || !daemon_->signal(SIGKILL)) return false;
        return daemon_->waitForExit(std::chrono::seconds(5)).has_value();
    }

    // "unix:<socket>", or empty when the daemon did not come up.
    const std::string& server() const { return server_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string server_;
    std::string savedServer_;
};

}  // namespace velkora::testing
