#pragma once
// The one X connection the window captures of one X server share, with the serial queue every one of
// them runs on. Its socket is watched on that queue: nothing runs until the server sends something, and
// each event goes to the captures that watch the window it tells of (or own the damage it reports).
// Captures ask for a tick at a moment; the connection keeps one timer for all of them, set when a round
// is over for the earliest tick asked for then, and lets a tick wait a little to run with one already due
// then, so that captures at one rate come to tick together.
// While every capture has a tick coming the socket is not watched, nor known to the reactor at all: each
// round of ticks reads what came first, so windows drawn all the time cost one wake-up a round, not one
// more per event the server sends. The samples of one round go to each output executor in one job.
// Watching a window's structure and redirecting it are counted per window, so two captures of one window
// do not undo each other. When the server closes the connection every listener is told; the connection
// itself goes with the last capture that holds it.
#include <xcb/xcb.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/Result.h"

namespace velkora {

class XWindowCaptureConnection final : public std::enable_shared_from_this<XWindowCaptureConnection> {
public:
    // Told on the connection's queue.
    class Listener {
    public:
        virtual ~Listener() = default;
        // An event about a window this listener watches, or a damage it registered.
        virtual void windowEvent(const xcb_generic_event_t& event) = 0;
        // The tick asked for through `requestTick` is due.
        virtual void tickDue(Instant due) = 0;
        virtual void connectionLost() = 0;
    };

    // Not connected yet: `open` connects, on the queue.
    static std::shared_ptr<XWindowCaptureConnection> make(std::string display);
    ~XWindowCaptureConnection();
    XWindowCaptureConnection(const XWindowCaptureConnection&) = delete;
    XWindowCaptureConnection& operator=(const XWindowCaptureConnection&) = delete;

    const std::shared_ptr<SerialQueue>& queue() const { return queue_; }
    // True once the server closed the connection: a new capture needs a new one.
    bool lost() const { return lost_.load(); }

    // Everything below only on the queue.
    // Connects and checks the extensions the captures need; once connected, does nothing.
    std::optional<Error> open();
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    uint8_t damageEvent() const { return damageEvent_; }

    // Events of `window` (its structure: map, unmap, configure, reparent, destroy) go to `listener`.
    void watchWindow(xcb_window_t window, Listener* listener);
    void unwatchWindow(xcb_window_t window, Listener* listener);
    void redirect(xcb_window_t window);
    void unredirect(xcb_window_t window);
    // A damage of the listener's own; the connection creates and destroys it.
    uint32_t createDamage(xcb_drawable_t drawable, Listener* listener);
    void destroyDamage(uint32_t damage);
    // One tick for `listener` at `due` or within `slack` after it, replacing one asked for before.
    void requestTick(Listener* listener, Instant due, Duration slack);
    void cancelTick(Listener* listener);
    // Forgets every route and tick of `listener` (what it watched and redirected it gives back itself).
    void remove(Listener* listener);
    // Reads the events read in with a reply, without a read of the socket, and hands them on.
    void dispatchQueued();
    // Runs `job` on `executor`: at the end of the round of events or ticks under way, with the other
    // jobs of the round for that executor, in order; at once outside a round.
    void post(const std::shared_ptr<Executor>& executor, Task job);
    // The jobs of the round under way go out only once the server has run every request sent before
    // this: whoever they tell may act on the server through a connection of its own, and the server
    // keeps no order between two connections. One round trip at the round's end serves them all;
    // outside a round it is made at once.
    void awaitServerBeforeJobs();

private:
    explicit XWindowCaptureConnection(std::string display);
    void watchSocket();
    void round();
    void endRound();
    void catchUpWithServer();
    void dispatch(xcb_generic_event_t* (*next)(xcb_connection_t*));
    void handOn(const xcb_generic_event_t& event);
    void runDueTicks();
    void armTimer();
    void loseConnection();

    struct Impl;
    std::string display_;
    std::shared_ptr<SerialQueue> queue_;
    std::unique_ptr<Impl> impl_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
    std::atomic<bool> lost_{false};
    std::multimap<uint32_t, Listener*> routes_;  // window or damage: who is told
    std::map<xcb_window_t, int> watchCounts_, redirectCounts_;
    std::map<Listener*, Instant> ticks_;
    bool socketWatched_ = false;
    int rounds_ = 0;  // depth of the rounds under way
    bool awaitServer_ = false;  // the round's jobs wait for the server to run what was sent before them
    std::vector<std::pair<std::shared_ptr<Executor>, Task>> roundJobs_;
    Timer timer_;
    std::optional<Instant> timerDue_;
    uint64_t timerGeneration_ = 0;
};

}  // namespace velkora
