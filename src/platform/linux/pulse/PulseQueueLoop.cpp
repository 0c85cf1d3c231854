#include "platform/linux/pulse/PulseQueueLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>

#include "foundation/AsioQueue.h"

namespace velkora {

namespace {

// The library marks a time on its monotonic clock with bit 30 of the microseconds, which a real
// microsecond count never sets; an unmarked time is on the wall clock (what it uses with a loop not its own).
constexpr suseconds_t kMonotonicMark = suseconds_t(1) << 30;

// How long from now until `when`, on the clock the library meant.
std::chrono::microseconds untilTime(const timeval& when) {
    const bool monotonic = (when.tv_usec & kMonotonicMark) != 0;
    const int64_t due = int64_t(when.tv_sec) * 1'000'000 + int64_t(when.tv_usec & ~kMonotonicMark);
    timespec now{};
    clock_gettime(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &now);
    const int64_t nowMicros = int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    return std::chrono::microseconds(due > nowMicros ? due - nowMicros : 0);
}

}  // namespace

// An event stays alive while a wait for it is pending; `freed` marks one the library gave back (or the loop
// dropped), whose pending waits then end without calling anything. Each keeps the loop's core, so a
// library that gives an event back late still finds it.
struct IoWatch : std::enable_shared_from_this<IoWatch> {
    IoWatch(Strand& strand) : descriptor(strand) {}
    std::shared_ptr<PulseQueueLoop::Core> core;
    asio::posix::stream_descriptor descriptor;  // a duplicate: closing it leaves the library's own open
    int fd = -1;                                // the library's, as handed back to it
    pa_io_event_flags_t wanted = PA_IO_EVENT_NULL;
    pa_io_event_cb_t callback = nullptr;
    pa_io_event_destroy_cb_t destroy = nullptr;
    void* user = nullptr;
    uint64_t generation = 0;  // a change of the flags cancels the waits of the ones before
    bool waitingRead = false, waitingWrite = false;
    bool posted = false;  // a hand-over of what was ready is on its way
    bool freed = false;

    pa_io_event* handle() { return reinterpret_cast<pa_io_event*>(this); }
    static IoWatch* of(pa_io_event* e) { return reinterpret_cast<IoWatch*>(e); }

    pa_io_event_flags_t ready() const;
    void arm();
    void deliver();
    void fired(asio::posix::stream_descriptor::wait_type kind, uint64_t at, const asio::error_code& error);
    void enable(pa_io_event_flags_t flags) {
        wanted = flags;
        ++generation;
        asio::error_code ignored;
        descriptor.cancel(ignored);
        waitingRead = waitingWrite = false;
        arm();
    }
    void release() {
        freed = true;
        asio::error_code ignored;
        descriptor.cancel(ignored);
        descriptor.close(ignored);
    }
};

struct TimeWatch : std::enable_shared_from_this<TimeWatch> {
    TimeWatch(Strand& strand) : timer(strand) {}
    std::shared_ptr<PulseQueueLoop::Core> core;
    asio::steady_timer timer;
    timeval due{};
    pa_time_event_cb_t callback = nullptr;
    pa_time_event_destroy_cb_t destroy = nullptr;
    void* user = nullptr;
    uint64_t generation = 0;
    bool freed = false;

    pa_time_event* handle() { return reinterpret_cast<pa_time_event*>(this); }
    static TimeWatch* of(pa_time_event* e) { return reinterpret_cast<TimeWatch*>(e); }

    void restart(const timeval* when);
    void release() {
        freed = true;
        timer.cancel();
    }
};

struct DeferWatch : std::enable_shared_from_this<DeferWatch> {
    std::shared_ptr<PulseQueueLoop::Core> core;
    pa_defer_event_cb_t callback = nullptr;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    void* user = nullptr;
    bool enabled = false;
    bool posted = false;
    bool freed = false;

    pa_defer_event* handle() { return reinterpret_cast<pa_defer_event*>(this); }
    static DeferWatch* of(pa_defer_event* e) { return reinterpret_cast<DeferWatch*>(e); }

    void post();
    void release() { freed = true; }
};

struct PulseQueueLoop::Core : std::enable_shared_from_this<Core> {
    explicit Core(SerialQueue& queue) : strand(strandOf(queue)) {}
    Strand strand;
    pa_mainloop_api api{};
    // The events the library holds; a freed one leaves at once, a pending wait keeps it alive until it ends.
    std::set<std::shared_ptr<IoWatch>> ios;
    std::set<std::shared_ptr<TimeWatch>> times;
    std::set<std::shared_ptr<DeferWatch>> defers;

    template <class Watch>
    static void forget(std::set<std::shared_ptr<Watch>>& from, Watch* watch) {
        for (auto it = from.begin(); it != from.end(); ++it)
            if (it->get() == watch) {
                from.erase(it);
                return;
            }
    }
};

// The library expects the level of a descriptor (it may leave part of what waits unread), while the
// queue's waits see only what changes: what is ready already is handed over at once, the rest waited for.
pa_io_event_flags_t IoWatch::ready() const {
    pollfd probe{fd, 0, 0};
    if (wanted & PA_IO_EVENT_INPUT) probe.events |= POLLIN;
    if (wanted & PA_IO_EVENT_OUTPUT) probe.events |= POLLOUT;
    if (::poll(&probe, 1, 0) <= 0) return PA_IO_EVENT_NULL;
    int flags = PA_IO_EVENT_NULL;
    if (probe.revents & POLLIN) flags |= PA_IO_EVENT_INPUT;
    if (probe.revents & POLLOUT) flags |= PA_IO_EVENT_OUTPUT;
    if (probe.revents & POLLHUP) flags |= PA_IO_EVENT_HANGUP;
    if (probe.revents & (POLLERR | POLLNVAL)) flags |= PA_IO_EVENT_ERROR;
    return pa_io_event_flags_t(flags);
}

void IoWatch::arm() {
    if (freed || wanted == PA_IO_EVENT_NULL) return;
    if (ready() != PA_IO_EVENT_NULL) {
        if (posted) return;
        posted = true;
        asio::post(core->strand, [self = shared_from_this()] {
            self->posted = false;
            self->deliver();
        });
        return;
    }
    const auto wait = [this](asio::posix::stream_descriptor::wait_type kind) {
        descriptor.async_wait(kind, [self = shared_from_this(), kind, at = generation](const asio::error_code& error) {
            self->fired(kind, at, error);
        });
    };
    if ((wanted & PA_IO_EVENT_INPUT) && !waitingRead) {
        waitingRead = true;
        wait(asio::posix::stream_descriptor::wait_read);
    }
    if ((wanted & PA_IO_EVENT_OUTPUT) && !waitingWrite) {
        waitingWrite = true;
        wait(asio::posix::stream_descriptor::wait_write);
    }
}

void IoWatch::fired(asio::posix::stream_descriptor::wait_type kind, uint64_t at, const asio::error_code& error) {
    if (freed || at != generation) return;  // given back, or its flags changed since this wait began
    (kind == asio::posix::stream_descriptor::wait_read ? waitingRead : waitingWrite) = false;
    if (error) {
        auto keep = shared_from_this();  // the callback may give the event back
        callback(&core->api, handle(), fd, PA_IO_EVENT_ERROR, user);
        return;
    }
    deliver();
}

void IoWatch::deliver() {
    if (freed) return;
    const pa_io_event_flags_t happened = ready();
    if (happened != PA_IO_EVENT_NULL) {
        auto keep = shared_from_this();  // the callback may give the event back
        callback(&core->api, handle(), fd, happened, user);
    }
    arm();
}

void TimeWatch::restart(const timeval* when) {
    ++generation;
    timer.cancel();
    if (freed || !when) return;  // no time: the event rests until it is given one
    due = *when;
    timer.expires_after(untilTime(due));
    timer.async_wait([self = shared_from_this(), at = generation](const asio::error_code& error) {
        if (error == asio::error::operation_aborted || self->freed || at != self->generation) return;
        const timeval when = self->due;
        self->callback(&self->core->api, self->handle(), &when, self->user);  // fires once until restarted
    });
}

void DeferWatch::post() {
    if (posted || freed || !enabled) return;
    posted = true;
    // A deferred event runs once each time round the loop while it stays enabled.
    asio::post(core->strand, [self = shared_from_this()] {
        self->posted = false;
        if (self->freed || !self->enabled) return;
        self->callback(&self->core->api, self->handle(), self->user);
        self->post();
    });
}

namespace {

PulseQueueLoop::Core& coreOf(pa_mainloop_api* api) { return *static_cast<PulseQueueLoop::Core*>(api->userdata); }

pa_io_event* ioNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t callback, void* user) {
    auto& core = coreOf(api);
    const int watched = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) return nullptr;
    auto watch = std::make_shared<IoWatch>(core.strand);
    asio::error_code error;
    watch->descriptor.assign(watched, error);
    if (error) {
        ::close(watched);
        return nullptr;
    }
    watch->core = core.shared_from_this();
    watch->fd = fd;
    watch->callback = callback;
    watch->user = user;
    core.ios.insert(watch);
    watch->enable(events);
    return watch->handle();
}

void ioEnable(pa_io_event* e, pa_io_event_flags_t events) { IoWatch::of(e)->enable(events); }

void ioFree(pa_io_event* e) {
    auto* watch = IoWatch::of(e);
    watch->release();
    if (watch->destroy) watch->destroy(&watch->core->api, e, watch->user);
    PulseQueueLoop::Core::forget(watch->core->ios, watch);
}

void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t callback) { IoWatch::of(e)->destroy = callback; }

pa_time_event* timeNew(pa_mainloop_api* api, const timeval* when, pa_time_event_cb_t callback, void* user) {
    auto& core = coreOf(api);
    auto watch = std::make_shared<TimeWatch>(core.strand);
    watch->core = core.shared_from_this();
    watch->callback = callback;
    watch->user = user;
    core.times.insert(watch);
    watch->restart(when);
    return watch->handle();
}

void timeRestart(pa_time_event* e, const timeval* when) { TimeWatch::of(e)->restart(when); }

void timeFree(pa_time_event* e) {
    auto* watch = TimeWatch::of(e);
    watch->release();
    if (watch->destroy) watch->destroy(&watch->core->api, e, watch->user);
    PulseQueueLoop::Core::forget(watch->core->times, watch);
}

void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t callback) { TimeWatch::of(e)->destroy = callback; }

pa_defer_event* deferNew(pa_mainloop_api* api, pa_defer_event_cb_t callback, void* user) {
    auto& core = coreOf(api);
    auto watch = std::make_shared<DeferWatch>();
    watch->core = core.shared_from_this();
    watch->callback = callback;
    watch->user = user;
    watch->enabled = true;  // a new deferred event starts enabled
    core.defers.insert(watch);
    watch->post();
    return watch->handle();
}

void deferEnable(pa_defer_event* e, int enable) {
    auto* watch = DeferWatch::of(e);
    watch->enabled = enable != 0;
    watch->post();
}

void deferFree(pa_defer_event* e) {
    auto* watch = DeferWatch::of(e);
    watch->release();
    if (watch->destroy) watch->destroy(&watch->core->api, e, watch->user);
    PulseQueueLoop::Core::forget(watch->core->defers, watch);
}

void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t callback) { DeferWatch::of(e)->destroy = callback; }

void quit(pa_mainloop_api*, int) {}  // the queue is not the library's to end

}  // namespace

PulseQueueLoop::PulseQueueLoop(SerialQueue& queue) : core_(std::make_shared<Core>(queue)) {
    auto& api = core_->api;
    api.userdata = core_.get();
    api.io_new = ioNew;
    api.io_enable = ioEnable;
    api.io_free = ioFree;
    api.io_set_destroy = ioSetDestroy;
    api.time_new = timeNew;
    api.time_restart = timeRestart;
    api.time_free = timeFree;
    api.time_set_destroy = timeSetDestroy;
    api.defer_new = deferNew;
    api.defer_enable = deferEnable;
    api.defer_free = deferFree;
    api.defer_set_destroy = deferSetDestroy;
    api.quit = quit;
}

PulseQueueLoop::~PulseQueueLoop() {
    for (const auto& watch : core_->ios) watch->release();
    for (const auto& watch : core_->times) watch->release();
    for (const auto& watch : core_->defers) watch->release();
    // Each event holds the core: dropping them here ends the cycle.
    core_->ios.clear();
    core_->times.clear();
    core_->defers.clear();
}

pa_mainloop_api* PulseQueueLoop::api() { return &core_->api; }

}  // namespace velkora
