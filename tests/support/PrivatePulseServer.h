#pragma once
// A PulseAudio server of the test's own: a private runtime folder and native socket, no configuration of
// the system or the user, one null sink (48 kHz stereo) as the default. While it lives PULSE_SERVER names
// its socket; `record` captures the null sink's monitor with parec, and a `MonitorClock` tells when each
// recorded frame was played.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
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

// When each recorded frame of the monitor was played, on CLOCK_MONOTONIC seconds: the file's growth is
// watched every millisecond, and a frame n seen at time t among N frames was played no later than
// t - (N - 1 - n) / rate; the earliest such bound is taken.
class MonitorClock {
public:
    explicit MonitorClock(std::filesystem::path file) : file_(std::move(file)) {
        watcher_ = std::thread([this] {
            while (!stop_) {
                std::error_code ec;
                const auto bytes = std::filesystem::file_size(file_, ec);
                const double at = secondsOf(std::chrono::steady_clock::now());
                if (!ec && bytes >= 8) {
                    std::lock_guard guard(mutex_);
                    if (seen_.empty() || seen_.back().second != bytes / 8) seen_.push_back({at, bytes / 8});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~MonitorClock() { stopWatching(); }
    static double secondsOf(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    }
    void stopWatching() {
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
    }
    double playedAt(size_t frame) const {
        std::lock_guard guard(mutex_);
        double best = 1e18;
        for (const auto& [at, frames] : seen_)
            if (frames > frame) best = std::min(best, at - double(frames - 1 - frame) / 48'000.0);
        return best;
    }

private:
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<std::pair<double, uintmax_t>> seen_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// The first frame of each click in a recording: a sample above 0.2 after at least 0.3 s of quiet.
inline std::vector<size_t> clickStarts(const std::vector<float>& heard) {
    std::vector<size_t> found;
    size_t quietSince = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (std::fabs(heard[i]) <= 0.2f) continue;
        if (i - quietSince >= size_t(0.3 * 48'000)) found.push_back(i);
        quietSince = i;
    }
    return found;
}

}  // namespace velkora::testing
