#include "platform/linux/x11/X11ShareableContent.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "foundation/AsioQueue.h"
#include "platform/linux/x11/EwmhProperties.h"
#include "platform/linux/x11/RandrMonitorList.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<EwmhProperties> ewmh;  // the atoms of this connection, interned at the first listing

    // Whether the connection is open; if not, `problem` says why.
    bool open(const std::string& display, std::string* problem = nullptr) {
        if (connection && !xcb_connection_has_error(connection)) return true;
        close();
        int screenNumber = 0;
        connection = connectToXServer(display, &screenNumber, problem);
        if (xcb_connection_has_error(connection)) {
            close();
            return false;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root = screens.data->root;
        return true;
    }
    void close() {
        ewmh.reset();  // before the connection it reads
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
    }
};

}  // namespace

struct X11ShareableContent::Core : std::enable_shared_from_this<Core> {
    std::string display;
    std::weak_ptr<SerialQueue> queue;
    Connection lister;
    Connection watcher;
    std::function<void()> onReconfigured;
    std::unique_ptr<asio::posix::stream_descriptor> events;  // the watcher's socket, owned by its connection
    std::atomic<bool> stopped{false};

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
        if (!lister.ewmh) lister.ewmh = EwmhProperties::open(c, lister.root);
        if (!lister.ewmh) return failure("the X server did not answer");
        for (xcb_window_t window : lister.ewmh->clientListStacking()) {
            ListedWindow listed;
            listed.windowID = window;
            if (auto pid = lister.ewmh->processID(window)) listed.processID = int32_t(*pid);
            if (auto wmClass = lister.ewmh->windowClass(window)) {
                listed.wmInstance = wmClass->instance;
                listed.wmClass = wmClass->className;
            }
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, lister.root, 0, 0), nullptr);
            if (geometry && place) listed.frame = PixelRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
            free(geometry);
            free(place);
            snapshot.windows.push_back(std::move(listed));
        }
        if (xcb_connection_has_error(c)) return failure("the X server connection was lost");
        return snapshot;
    }

    void startWatching() {
        if (!watcher.open(display)) return;
        auto q = queue.lock();
        if (!q) return;
        xcb_randr_select_input(watcher.connection, watcher.root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
        xcb_flush(watcher.connection);
        forgetEvents();
        events = std::make_unique<asio::posix::stream_descriptor>(strandOf(*q), xcb_get_file_descriptor(watcher.connection));
        drain();
    }

    // Waits until the X server writes to the watcher's connection.
    void waitForEvents() {
        if (!events || stopped) return;
        events->async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const std::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) self->drain();
        });
    }

    // Reads the events waiting on the connection (also those read in with a reply) and waits for more.
    void drain() {
        if (stopped) return;
        int arrived = 0;
        while (auto* event = xcb_poll_for_event(watcher.connection)) {
            ++arrived;
            free(event);
        }
        for (int i = 0; i < arrived && onReconfigured && !stopped; ++i) onReconfigured();
        if (!xcb_connection_has_error(watcher.connection)) waitForEvents();
    }

    void forgetEvents() {
        if (!events) return;
        std::error_code ignored;
        events->cancel(ignored);
        events->release();  // the connection owns its socket
        events.reset();
    }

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
        core->onReconfigured = onReconfigured;
        core->startWatching();
    });
}

void X11ShareableContent::stop() {
    if (core_->stopped.exchange(true)) return;
    queue_->post([core = core_] { core->close(); });
}

}  // namespace velkora
