#include "platform/linux/x11/capture/XWindowCaptureConnection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/AsioQueue.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

struct XWindowCaptureConnection::Impl {
    // The connection's own socket, released before it closes. It is given to the reactor only while it is
    // watched: once there, every write of the server would wake a pool thread, waited for or not.
    std::unique_ptr<asio::posix::stream_descriptor> socket;
    int fd = -1;
};

std::shared_ptr<XWindowCaptureConnection> XWindowCaptureConnection::make(std::string display) {
    return std::shared_ptr<XWindowCaptureConnection>(new XWindowCaptureConnection(std::move(display)));
}

XWindowCaptureConnection::XWindowCaptureConnection(std::string display)
    : display_(std::move(display)),
      queue_(std::make_shared<SerialQueue>("capture.x11.windows")),
      impl_(std::make_unique<Impl>()) {}

XWindowCaptureConnection::~XWindowCaptureConnection() {
    if (timer_) timer_->cancel();
    if (impl_->socket && impl_->socket->is_open()) {
        impl_->socket->cancel();
        impl_->socket->release();
    }
    if (connection_) xcb_disconnect(connection_);
}

std::optional<Error> XWindowCaptureConnection::open() {
    if (lost_.load()) return Error{"the X server connection was lost", 0};
    if (connection_) return std::nullopt;
    int screenNumber = 0;
    std::string problem;
    xcb_connection_t* connection = connectToXServer(display_, &screenNumber, &problem);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return Error{problem, 0};
    }
    auto fail = [&](std::string why) {
        xcb_disconnect(connection);
        return Error{std::move(why), 0};
    };
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    auto* shm = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool shmUsable = shm && (shm->major_version > 1 || shm->minor_version >= 2);
    free(shm);
    if (!shmUsable) return fail("the X server has no MIT-SHM 1.2");
    const auto* damageData = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damageData || !damageData->present) return fail("the X server has no DAMAGE extension");
    const uint8_t damageEvent = damageData->first_event;
    free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    auto* composite =
        xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr);
    const bool compositeUsable = composite && (composite->major_version > 0 || composite->minor_version >= 2);
    free(composite);
    if (!compositeUsable) return fail("the X server has no Composite 0.2");

    connection_ = connection;
    root_ = root;
    damageEvent_ = damageEvent;
    impl_->socket = std::make_unique<asio::posix::stream_descriptor>(strandOf(*queue_));
    impl_->fd = xcb_get_file_descriptor(connection);
    watchSocket();
    return std::nullopt;
}

void XWindowCaptureConnection::watchSocket() {
    if (!impl_->socket || lost_.load() || socketWatched_) return;
    // Only a capture with no tick coming waits on the socket to hear of its window.
    bool needed = false;
    for (const auto& [about, listener] : routes_)
        if (!ticks_.contains(listener)) {
            needed = true;
            break;
        }
    if (!needed) {
        if (impl_->socket->is_open()) impl_->socket->release();
        return;
    }
    if (!impl_->socket->is_open()) {
        std::error_code error;
        impl_->socket->assign(impl_->fd, error);
        if (error) {
            // Unwatched, a capture with no tick coming would never hear of its window again. The captures
            // told may let the connection go: it stays until this is over.
            const auto keep = shared_from_this();
            return loseConnection();
        }
    }
    socketWatched_ = true;
    impl_->socket->async_wait(asio::posix::stream_descriptor::wait_read,
                              [weak = weak_from_this()](const std::error_code& error) {
                                  if (error) return;
                                  if (auto self = weak.lock()) {
                                      self->socketWatched_ = false;
                                      self->round();
                                  }
                              });
    // What came before the wait was set reaches no readiness of its own: read it now. A capture told of
    // it may stop, the last one with the connection: it stays until the round is over.
    const auto keep = shared_from_this();
    ++rounds_;
    dispatch(&xcb_poll_for_event);
    endRound();
}

// The socket became readable, or the timer fired. The socket is not watched while every capture has a
// tick coming: what came meanwhile is read first either way.
void XWindowCaptureConnection::round() {
    if (!connection_ || lost_.load()) return;
    ++rounds_;
    dispatch(&xcb_poll_for_event);
    if (xcb_connection_has_error(connection_)) {
        loseConnection();
        return endRound();
    }
    runDueTicks();
    endRound();
}

void XWindowCaptureConnection::endRound() {
    // Still within the round: the events read in with the reply are handed on with the round's others.
    if (rounds_ == 1 && awaitServer_) catchUpWithServer();
    if (--rounds_ > 0) return;
    // The ticks the round asked for are all in: the timer is set once, for the earliest of them.
    armTimer();
    // What the round's ticks asked of the server goes out in one write.
    if (connection_ && !lost_.load()) xcb_flush(connection_);
    std::vector<std::pair<std::shared_ptr<Executor>, Task>> jobs;
    jobs.swap(roundJobs_);
    while (!jobs.empty()) {
        // One job per executor, running that executor's jobs in the order they came.
        const std::shared_ptr<Executor> executor = jobs.front().first;
        std::vector<Task> batch;
        std::vector<std::pair<std::shared_ptr<Executor>, Task>> others;
        for (auto& [target, job] : jobs) {
            if (target == executor) batch.push_back(std::move(job));
            else others.emplace_back(std::move(target), std::move(job));
        }
        jobs.swap(others);
        if (batch.size() == 1) {
            executor->post(std::move(batch.front()));
        } else {
            executor->post([batch = std::move(batch)] {
                for (const auto& job : batch) job();
            });
        }
    }
    if (!lost_.load()) watchSocket();
}

void XWindowCaptureConnection::post(const std::shared_ptr<Executor>& executor, Task job) {
    if (rounds_ == 0) return executor->post(std::move(job));
    roundJobs_.emplace_back(executor, std::move(job));
}

void XWindowCaptureConnection::awaitServerBeforeJobs() {
    awaitServer_ = true;
    if (rounds_ == 0) catchUpWithServer();
}

void XWindowCaptureConnection::catchUpWithServer() {
    awaitServer_ = false;
    if (!connection_ || lost_.load()) return;
    // The server answers a request only after it has run every one sent before it on this connection.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (xcb_connection_has_error(connection_)) return loseConnection();
    dispatchQueued();
}

void XWindowCaptureConnection::dispatchQueued() {
    if (connection_ && !lost_.load()) dispatch(&xcb_poll_for_queued_event);
}

void XWindowCaptureConnection::dispatch(xcb_generic_event_t* (*next)(xcb_connection_t*)) {
    while (auto* event = next(connection_)) {
        handOn(*event);
        free(event);
    }
}

void XWindowCaptureConnection::handOn(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7f;
    uint32_t about = 0;
    if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        about = reinterpret_cast<const xcb_damage_notify_event_t&>(event).damage;
    } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_MAP_NOTIFY ||
               type == XCB_REPARENT_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
        // Each of these names, right after its sequence number, the window whose structure was watched.
        about = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event;
    } else {
        return;  // errors of requests sent without a check, of windows that went meanwhile
    }
    auto [first, last] = routes_.equal_range(about);
    std::vector<Listener*> told;
    for (auto it = first; it != last; ++it) told.push_back(it->second);
    for (Listener* listener : told) {
        // One told before may have stopped, and with it this one's route.
        auto [from, to] = routes_.equal_range(about);
        if (std::any_of(from, to, [&](const auto& route) { return route.second == listener; }))
            listener->windowEvent(event);
    }
}

void XWindowCaptureConnection::watchWindow(xcb_window_t window, Listener* listener) {
    routes_.emplace(window, listener);
    if (watchCounts_[window]++ == 0) {
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
    }
}

void XWindowCaptureConnection::unwatchWindow(xcb_window_t window, Listener* listener) {
    auto [first, last] = routes_.equal_range(window);
    for (auto it = first; it != last; ++it)
        if (it->second == listener) {
            routes_.erase(it);
            break;
        }
    auto count = watchCounts_.find(window);
    if (count == watchCounts_.end() || --count->second > 0) return;
    watchCounts_.erase(count);
    if (lost_.load() || xcb_connection_has_error(connection_)) return;
    const uint32_t none = 0;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &none);
}

void XWindowCaptureConnection::redirect(xcb_window_t window) {
    if (redirectCounts_[window]++ == 0)
        xcb_composite_redirect_window(connection_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
}

void XWindowCaptureConnection::unredirect(xcb_window_t window) {
    auto count = redirectCounts_.find(window);
    if (count == redirectCounts_.end() || --count->second > 0) return;
    redirectCounts_.erase(count);
    if (lost_.load() || xcb_connection_has_error(connection_)) return;
    xcb_composite_unredirect_window(connection_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
}

uint32_t XWindowCaptureConnection::createDamage(xcb_drawable_t drawable, Listener* listener) {
    const uint32_t damage = xcb_generate_id(connection_);
    xcb_damage_create(connection_, damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    routes_.emplace(damage, listener);
    return damage;
}

void XWindowCaptureConnection::destroyDamage(uint32_t damage) {
    routes_.erase(damage);
    if (lost_.load() || xcb_connection_has_error(connection_)) return;
    xcb_damage_destroy(connection_, damage);
}

void XWindowCaptureConnection::requestTick(Listener* listener, Instant due, Duration slack) {
    ticks_.erase(listener);
    // Join a tick already asked for a moment later, so that one wake-up serves both.
    Instant at = due;
    std::optional<Instant> joined;
    for (const auto& [other, when] : ticks_)
        if (when >= due && when <= due + slack && (!joined || when < *joined)) joined = when;
    if (joined) at = *joined;
    ticks_[listener] = at;
    armTimer();
}

void XWindowCaptureConnection::cancelTick(Listener* listener) {
    ticks_.erase(listener);
    if (rounds_ == 0) watchSocket();
}

void XWindowCaptureConnection::remove(Listener* listener) {
    ticks_.erase(listener);
    std::erase_if(routes_, [&](const auto& route) { return route.second == listener; });
}

void XWindowCaptureConnection::armTimer() {
    // Within a round the ticks still to run there are due already: armed now, the timer would fire at
    // once for a round with nothing left to do. The round's end arms it.
    if (rounds_ > 0 || ticks_.empty() || lost_.load()) return;
    Instant earliest = ticks_.begin()->second;
    for (const auto& [listener, when] : ticks_) earliest = std::min(earliest, when);
    if (timer_ && timerDue_ && *timerDue_ <= earliest) return;
    if (timer_) timer_->cancel();
    timerDue_ = earliest;
    const uint64_t generation = ++timerGeneration_;
    timer_ = queue_->schedule(std::max(Duration::zero(), earliest - ContinuousClock::now()),
                              [weak = weak_from_this(), generation] {
                                  // A timer replaced while its job was on its way is not this one.
                                  if (auto self = weak.lock(); self && self->timerGeneration_ == generation) {
                                      self->timer_.reset();
                                      self->timerDue_.reset();
                                      self->round();
                                  }
                              });
}

void XWindowCaptureConnection::runDueTicks() {
    const Instant now = ContinuousClock::now();
    std::vector<std::pair<Listener*, Instant>> due;
    for (const auto& [listener, when] : ticks_)
        if (when <= now) due.emplace_back(listener, when);
    for (const auto& [listener, when] : due) {
        // An earlier tick may have stopped this listener, or it asked anew.
        auto still = ticks_.find(listener);
        if (still == ticks_.end() || still->second != when) continue;
        ticks_.erase(still);
        listener->tickDue(when);
        if (lost_.load()) return;
    }
    if (connection_ && xcb_connection_has_error(connection_)) return loseConnection();
    // Events read in with the ticks' replies wait for no new readiness of the socket.
    dispatchQueued();
}

void XWindowCaptureConnection::loseConnection() {
    if (lost_.exchange(true)) return;
    if (timer_) timer_->cancel();
    timer_.reset();
    std::vector<Listener*> listeners;
    for (const auto& [about, listener] : routes_)
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
    for (const auto& [listener, when] : ticks_)
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
    for (Listener* listener : listeners) listener->connectionLost();
    routes_.clear();
    ticks_.clear();
}

}  // namespace velkora
