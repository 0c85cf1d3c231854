/*
 * Ties an sd-bus connection to an asio strand: pump drains and flushes the bus, runs the owner's
 * callback, and wait arms the descriptor and the timer that lead back to pump. A bus error sets
 * failed, lets the callback run once more and ends in stop. The handlers hold only weak
 * references, so a pending wait does not keep a dropped watch alive.
 */
#include "platform/linux/dbus/BusWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "foundation/AsioQueue.h"

namespace velkora {

struct BusWatch::Core : std::enable_shared_from_this<Core> {
    explicit Core(Strand strand) : descriptor(strand), deadline(strand) {}

    asio::posix::stream_descriptor descriptor;  // a duplicate of the connection's: closing it leaves sd-bus's open
    asio::steady_timer deadline;
    sd_bus* bus = nullptr;
    std::function<void()> afterProcessing;
    bool stopped = false;
    bool failed = false;

    void pump() {
        if (stopped) return;
        int r;
        // Each call handles at most one message. Those sd-bus has already read in would not wake
        // the descriptor again, so all are drained before waiting.
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r >= 0) r = sd_bus_flush(bus);
        if (r < 0) failed = true;
        if (afterProcessing) afterProcessing();
        if (failed) return stop();
        if (!stopped) wait();
    }

    // Cancels the earlier pair of waits first: when one of them woke pump, the other is still
    // pending and would pile up.
    void wait() {
        asio::error_code ignored;
        descriptor.cancel(ignored);
        deadline.cancel();
        const int events = sd_bus_get_events(bus);
        if (events < 0) {
            failed = true;
            if (afterProcessing) afterProcessing();
            return stop();
        }
        const auto kind = (events & POLLOUT) ? asio::posix::stream_descriptor::wait_write
                                             : asio::posix::stream_descriptor::wait_read;
        descriptor.async_wait(kind, [weak = weak_from_this()](const asio::error_code& error) {
            if (error == asio::error::operation_aborted) return;
            if (auto self = weak.lock()) self->pump();
        });
        // sd-bus gives its deadline as absolute CLOCK_MONOTONIC microseconds, UINT64_MAX meaning
        // none. With now at 12,500,000 and due at 12,800,000 the timer runs 300,000 microseconds;
        // a past deadline gives 0 and fires at once.
        uint64_t due = UINT64_MAX;
        if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowMicros = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
        deadline.expires_after(std::chrono::microseconds(due > nowMicros ? due - nowMicros : 0));
        deadline.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            if (error == asio::error::operation_aborted) return;
            if (auto self = weak.lock()) self->pump();
        });
    }

    // Can be called repeatedly. Dropping the callback also releases whatever it captured.
    void stop() {
        stopped = true;
        afterProcessing = nullptr;
        asio::error_code ignored;
        descriptor.cancel(ignored);
        descriptor.close(ignored);
        deadline.cancel();
    }
};

std::unique_ptr<BusWatch> BusWatch::start(SerialQueue& queue, sd_bus* bus, std::function<void()> afterProcessing) {
    const int own = bus ? sd_bus_get_fd(bus) : -1;
    const int watched = own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 0) : -1;
    if (watched < 0) return nullptr;
    auto core = std::make_shared<Core>(strandOf(queue));
    asio::error_code error;
    core->descriptor.assign(watched, error);
    // A failed assign leaves the duplicate unowned, so it is closed by hand.
    if (error) {
        ::close(watched);
        return nullptr;
    }
    core->bus = bus;
    core->afterProcessing = std::move(afterProcessing);
    // The callback may thus run before the caller has the returned pointer, and the watch may come
    // back already failed.
    core->pump();  // what sd-bus read in before the watch
    return std::unique_ptr<BusWatch>(new BusWatch(std::move(core)));
}

BusWatch::~BusWatch() { core_->stop(); }

void BusWatch::kick() { core_->pump(); }

void BusWatch::stop() { core_->stop(); }

bool BusWatch::failed() const { return core_->failed; }

}  // namespace velkora
