#pragma once
// A PulseAudio server of the test's own: a private runtime folder and native socket, no configuration of
// the system or the user, one null sink (48 kHz stereo) as the default. While it lives PULSE_SERVER names
// its socket; `record` captures the null sink's monitor with parec.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace velkora::testing {

class PrivatePulseServer {
public:
    static constexpr const char* kSink = "velkoratest";

    explicit PrivatePulseServer(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_ / "config");
        socket_ = (folder_ / "native").string();
        std::ofstream script(folder_ / "server.pa");
        script << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n"
               << "load-module module-null-sink sink_name=" << kSink << " rate=48000 channels=2\n"
               << "set-default-sink " << kSink << "\n";
        script.close();
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disable-shm=yes", "--use-pid-file=no", "--system=no",
                                     "-F", (folder_ / "server.pa").string()},
            environment(), false);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(socket_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready_ = std::filesystem::exists(socket_);
        if (const char* saved = getenv("PULSE_SERVER")) savedServer_ = saved;
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    }
    ~PrivatePulseServer() {
        recorder_.reset();
        if (savedServer_) setenv("PULSE_SERVER", savedServer_->c_str(), 1);
        else unsetenv("PULSE_SERVER");
        server_.reset();
    }
    bool ready() const { return ready_; }

    // Starts recording the sink's monitor as 48 kHz stereo float samples; true once samples arrive.
    bool record() {
        recorder_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec /usr/bin/parec -d " + std::string(kSink) +
                                         ".monitor --raw --format=float32le --rate=48000 --channels=2 "
                                         "--latency-msec=10 > '" + (folder_ / "monitor.raw").string() + "' 2> '" + (folder_ / "parec.log").string() + "'"},
            environment(), false);
        auto file = folder_ / "monitor.raw";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            if (std::filesystem::file_size(file, ec) > 0 && !ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Where the recording grows while it runs (48 kHz stereo float frames).
    std::filesystem::path monitorFile() const { return folder_ / "monitor.raw"; }
    // Stops the recording and answers its left channel.
    std::vector<float> stopRecording() {
        if (recorder_) {
            recorder_->signal(SIGTERM);
            recorder_->waitForExit(std::chrono::seconds(5));
            recorder_.reset();
        }
        std::ifstream in(folder_ / "monitor.raw", std::ios::binary);
        std::vector<float> interleaved;
        float pair[2];
        while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) interleaved.push_back(pair[0]);
        return interleaved;
    }

private:
    std::map<std::string, std::string> environment() const {
        return {{"HOME", folder_.string()},
                {"XDG_RUNTIME_DIR", folder_.string()},
                {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                {"PULSE_SERVER", "unix:" + socket_}};
    }

    std::filesystem::path folder_;
    std::string socket_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> recorder_;
    std::optional<std::string> savedServer_;
    bool ready_ = false;
};

}  // namespace velkora::testing
