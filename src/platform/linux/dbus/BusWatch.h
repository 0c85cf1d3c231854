#pragma once
// Drives one sd-bus connection from a serial queue without polling: waits on the connection's descriptor
// (for reading, or writing while sd-bus has output queued) and on its next deadline, processes what is
// there, runs `afterProcessing`, and waits again. Everything runs on the queue. The watch ends with
// `stop`, its destruction, or the connection's failure (then `afterProcessing` runs once more).
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>

namespace velkora {

class SerialQueue;

class BusWatch {
public:
    // Starts watching `bus` (kept by the caller, open for the watch's life) on `queue`; none when its
    // descriptor cannot be watched. It processes what waits at once, `afterProcessing` included. Call on
    // `queue`.
    static std::unique_ptr<BusWatch> start(SerialQueue& queue, sd_bus* bus, std::function<void()> afterProcessing);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Processes what waits now and waits again, as after the descriptor woke it (after a call made on
    // the connection, whose sending sd-bus may have queued). Call on the queue.
    void kick();
    void stop();
    bool failed() const;

    struct Core;

private:
    explicit BusWatch(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
