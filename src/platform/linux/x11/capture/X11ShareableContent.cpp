/*
 * Builds a snapshot of an X server's monitors and windows, and reports RandR changes. Listing,
 * watching and closing are posted to one serial queue, and each job holds the core that owns the
 * two connections. Each connection is opened at its first use and again when a later call finds it
 * broken. Watching alternates between a wait on the socket and a drain that empties the event
 * queue, calls back and waits again. Stopping raises a flag that listings and drains check, then
 * closes both connections from the queue.
 */
#include "platform/linux/x11/capture/X11ShareableContent.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "foundation/AsioQueue.h"
#include "platform/linux/x11/windows/EwmhProperties.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/windows/WindowPropertyReplies.h"
#include "platform/linux/x11/windows/X11WindowReads.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {


// The EDID product name and the mode's refresh rate of each monitor's first output.
void readDisplayDetails(xcb_connection_t* c, xcb_window_t root, ShareableContentSnapshot& snapshot) {
    // The "current" request returns what the server already knows instead of probing the outputs
    // again, which can be slow.
    auto* resources =
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!resources) return;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources);
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources);
    // The 1 asks for the atom only if it exists; a server that has never seen the name answers
    // with none, and the product names are then left out.
    auto* edidAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr);
    for (const MonitorDescription& monitor : snapshot.displays) {
        // A monitor's ID is its first output's, when it has one.
        const xcb_randr_output_t output = monitor.displayID;
        // A monitor whose ID is not an output of this server gets no entry in `displayDetails`.
        if (std::find(outputs, outputs + outputCount, output) == outputs + outputCount) continue;
        DisplayDetails details;
        auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr);
        // An output without a CRTC is driving no picture, so it has no current mode and the
        // refresh rate is left unset.
        if (info && info->crtc != XCB_NONE) {
            auto* crtc = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr);
            for (int i = 0; crtc && i < modeCount; ++i) {
                const xcb_randr_mode_info_t& mode = modes[i];
                // Zero totals would divide by zero below, so such a mode gives no rate.
                if (mode.id != crtc->mode || mode.htotal == 0 || mode.vtotal == 0) continue;
                double lines = double(mode.vtotal);
                if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
                if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
                // Pixels per second divided by pixels per frame: a clock of 148500000 with totals
                // of 2200 by 1125 gives 60 Hz. Interlaced at 74250000, the lines halve to 562.5
                // and the result is again 60, counted in fields.
                details.refreshHz = double(mode.dot_clock) / (double(mode.htotal) * lines);
            }
            free(crtc);
        }
        free(info);
        if (edidAtom && edidAtom->atom != XCB_ATOM_NONE) {
            // The length counts units of four bytes, so 64 asks for at most 256 bytes.
            auto* edid = xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, output, edidAtom->atom, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr);
            if (edid && edid->format == 8)
                details.productName = edidMonitorName(xcb_randr_get_output_property_data(edid),
                                                      size_t(xcb_randr_get_output_property_data_length(edid)));
            free(edid);
        }
        snapshot.displayDetails[monitor.displayID] = std::move(details);
    }
    free(edidAtom);
    free(resources);
}

// One connection with what was learned over it. The root and the cached atoms belong to the server
// it reached, so they are replaced along with it.
struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<EwmhProperties> ewmh;  // the atoms of this connection, interned at the first listing
    std::optional<ListingAtoms> atoms;     // the same for the window reads of a listing

    // Whether the connection is open; if not, `problem` says why.
    bool open(const std::string& display, std::string* problem = nullptr) {
        if (connection && !xcb_connection_has_error(connection)) return true;
        close();
        int screenNumber = 0;
        connection = connectToXServer(display, &screenNumber, problem);
        if (xcb_connection_has_error(connection)) {
            // A connection in error still has to be disconnected to free its memory.
            close();
            return false;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the screen the display name chose: ":0.1" gives screen number 1, so one step.
        // `rem` stops the walk at the last screens.
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root = screens.data->root;
        return true;
    }
    void close() {
        ewmh.reset();  // before the connection it reads
        atoms.reset();
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
    }
};

}  // namespace

// The state shared by the queued jobs. It is held by shared pointer so that a job posted before
// the owner went away still finds it.
struct X11ShareableContent::Core : std::enable_shared_from_this<Core> {
    std::string display;
    // Weak because queued jobs hold the core: a strong pointer back would tie the two into a
    // cycle.
    std::weak_ptr<SerialQueue> queue;
    Connection lister;
    Connection watcher;
    std::function<void()> onReconfigured;
    std::unique_ptr<asio::posix::stream_descriptor> events;  // the watcher's socket, owned by its connection
    std::atomic<bool> stopped{false};

    // Releases the socket without closing it; the descriptor's own destructor would close a file
    // that the connection owns.
    ~Core() {
        if (events) events->release();
    }

    Result<ShareableContentSnapshot> list() {
        if (std::string problem; !lister.open(display, &problem)) return failure(problem);
        xcb_connection_t* c = lister.connection;
        auto monitors = RandrMonitorList::read(c, lister.root);
        if (!monitors.ok()) return unexpected(monitors.error());
        RandrMonitorList::readPersistentIDs(c, lister.root, *monitors);
        ShareableContentSnapshot snapshot;
        snapshot.displays = std::move(*monitors);
        readDisplayDetails(c, lister.root, snapshot);
        if (!lister.ewmh) lister.ewmh = EwmhProperties::open(c, lister.root);
        if (!lister.ewmh) return failure("the X server did not answer");
        if (!lister.atoms) lister.atoms = internListingAtoms(c);
        readListedWindows(c, lister.root, lister.ewmh->clientListStacking(), *lister.atoms, snapshot);
        // After a lost connection replies come back null, which `readDisplayDetails` takes for
        // missing details. This last check turns such a partial snapshot into a failure.
        if (xcb_connection_has_error(c)) return failure("the X server connection was lost");
        return snapshot;
    }

    // A failure to connect is not reported to the caller; no events are watched then.
    void startWatching() {
        if (!watcher.open(display)) return;
        auto q = queue.lock();
        if (!q) return;
        xcb_randr_select_input(watcher.connection, watcher.root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
        xcb_flush(watcher.connection);
        // Drops the descriptor of an earlier call, so that two never wrap the same socket.
        forgetEvents();
        events = std::make_unique<asio::posix::stream_descriptor>(strandOf(*q), xcb_get_file_descriptor(watcher.connection));
        // Drains before the first wait: events xcb has already read into memory no longer make the
        // socket readable, so a wait alone could sleep over them.
        drain();
    }

    // Waits until the X server writes to the watcher's connection.
    void waitForEvents() {
        if (!events || stopped) return;
        // The wait holds the core only weakly, so a quiet server does not keep it alive.
        // Cancelling ends the wait with an error, which leaves the cycle.
        events->async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const std::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) self->drain();
        });
    }

    // Reads the events waiting on the connection (also those read in with a reply) and waits for more.
    void drain() {
        // `stop` raises the flag before the connections are closed, so a wait that had already
        // completed returns here without touching a closed connection.
        if (stopped) return;
        int arrived = 0;
        while (auto* event = xcb_poll_for_event(watcher.connection)) {
            ++arrived;
            free(event);
        }
        // Callbacks run after the queue is emptied, and the flag is read before each one, because
        // a callback may itself stop the source.
        for (int i = 0; i < arrived && onReconfigured && !stopped; ++i) onReconfigured();
        // A broken connection stays readable, so waiting on it again would spin.
        if (!xcb_connection_has_error(watcher.connection)) waitForEvents();
    }

    void forgetEvents() {
        if (!events) return;
        std::error_code ignored;
        events->cancel(ignored);
        events->release();  // the connection owns its socket
        events.reset();
    }

    // The descriptor goes first, while the socket it wraps is still open.
    void close() {
        forgetEvents();
        lister.close();
        watcher.close();
    }
};

X11ShareableContent::X11ShareableContent(std::string display)
    : queue_(std::make_shared<SerialQueue>("capture.listing")), core_(std::make_shared<Core>()) {
    core_->display = std::move(display);
    core_->queue = queue_;
}

X11ShareableContent::~X11ShareableContent() { stop(); }

void X11ShareableContent::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    queue_->post([core = core_, done = std::move(done)] {
        if (core->stopped) return done(failure("the listing has stopped", ECANCELED));
        done(core->list());
    });
}

void X11ShareableContent::watch(std::function<void()> onReconfigured) {
    queue_->post([core = core_, onReconfigured = std::move(onReconfigured)] {
        // Stored before watching starts, since the first drain may already report.
        core->onReconfigured = onReconfigured;
        core->startWatching();
    });
}

void X11ShareableContent::stop() {
    // The first call alone posts the close, so an explicit stop followed by the destructor closes
    // once.
    if (core_->stopped.exchange(true)) return;
    // Closed on the queue, so that a listing already running there finishes with its connection
    // intact.
    queue_->post([core = core_] { core->close(); });
}

}  // namespace velkora
