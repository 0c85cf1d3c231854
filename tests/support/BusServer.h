#pragma once
// Serves one sd-bus connection from a thread of its own: calls to its objects are answered there, and a
// test's own steps with the connection run there too (an sd-bus connection is used from one thread only).
// Tests that use it link libsystemd.
#include <systemd/sd-bus.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::testing {

class BusServer {
public:
    BusServer() = default;
    BusServer(const BusServer&) = delete;
    BusServer& operator=(const BusServer&) = delete;
    ~BusServer() { stop(); }

    // Serves `connection`, set up with its objects and names, until `stop`; then closes it.
    void start(sd_bus* connection) {
        connection_ = connection;
        thread_ = std::thread([this] {
            while (!stop_) {
                runQueuedSteps();
                if (sd_bus_process(connection_, nullptr) > 0) continue;
                sd_bus_wait(connection_, 20'000);
            }
        });
    }

    // Runs `step` with the connection on the serving thread and returns once it ran.
    void run(std::function<void(sd_bus*)> step) {
        std::unique_lock lock(stepsLock_);
        steps_.push_back(std::move(step));
        const uint64_t mine = ++queued_;
        stepsDone_.wait(lock, [&] { return ran_ >= mine; });
    }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        connection_ = sd_bus_flush_close_unref(connection_);
    }

private:
    void runQueuedSteps() {
        std::vector<std::function<void(sd_bus*)>> steps;
        {
            std::lock_guard lock(stepsLock_);
            steps.swap(steps_);
        }
        for (auto& step : steps) step(connection_);
        std::lock_guard lock(stepsLock_);
        ran_ += steps.size();
        stepsDone_.notify_all();
    }

    sd_bus* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex stepsLock_;
    std::condition_variable stepsDone_;
    std::vector<std::function<void(sd_bus*)>> steps_;
    uint64_t queued_ = 0;
    uint64_t ran_ = 0;
};

}  // namespace velkora::testing
