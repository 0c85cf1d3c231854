/*
 * Lists the monitors and windows of an X display and reports when the monitor setup changes. The
 * public methods post to one serial queue, and Core does the work there over two connections: one
 * for the question-and-answer traffic of a listing, one whose socket is watched for RandR events.
 * A listing gathers monitors, their details and then windows into one snapshot; a broken
 * connection is opened again by the next listing. stop() raises an atomic flag at once and leaves
 * the closing to a job on the queue.
 */
#include "platform/linux/x11/X11ShareableContent.h"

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
#include "platform/linux/x11/EwmhProperties.h"
#include "platform/linux/x11/RandrMonitorList.h"
#include "platform/linux/x11/RandrPointerScreen.h"
#include "platform/linux/x11/WindowPropertyReplies.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

// The atoms a listing reads by, besides those of EwmhProperties.
struct ListingAtoms {
    x11::PropertyAtoms property;
    xcb_atom_t clientList = 0, activeWindow = 0, pid = 0, name = 0, type = 0, state = 0, opacity = 0;
};

// Sends the 24 requests before it waits for the first reply, so the table costs about one round
// trip. Names and indices below belong together: a name put in the middle shifts the index of each
// one after it.
ListingAtoms internListingAtoms(xcb_connection_t* c) {
    static constexpr const char* kNames[] = {
        "UTF8_STRING", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN", "_NET_CLIENT_LIST",
        "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
        "_NET_WM_WINDOW_OPACITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};
    constexpr size_t count = sizeof kNames / sizeof kNames[0];
    xcb_intern_atom_cookie_t cookies[count];
    for (size_t i = 0; i < count; ++i) cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(kNames[i])), kNames[i]);
    xcb_atom_t atoms[count] = {};
    for (size_t i = 0; i < count; ++i) {
        auto* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        if (reply) atoms[i] = reply->atom;
        free(reply);
    }
    ListingAtoms made;
    made.property.utf8String = atoms[0];
    made.property.typeNormal = atoms[1];
    made.property.typeDialog = atoms[2];
    made.property.typeDock = atoms[3];
    made.property.typeDesktop = atoms[4];
    made.property.stateAbove = atoms[5];
    made.property.stateHidden = atoms[6];
    made.clientList = atoms[7];
    made.activeWindow = atoms[8];
    made.pid = atoms[9];
    made.name = atoms[10];
    made.type = atoms[11];
    made.state = atoms[12];
    made.opacity = atoms[13];
    for (size_t i = 0; i < 10; ++i) made.property.typeOthers[i] = atoms[14 + i];
    return made;
}

// The EDID product name and the mode's refresh rate of each monitor's first output.
void readDisplayDetails(xcb_connection_t* c, xcb_window_t root, ShareableContentSnapshot& snapshot) {
    auto* resources =
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!resources) return;
    // The output and mode arrays lie inside the reply, so it must stay allocated until the loop is
    // done.
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources);
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources);
    // Asked for only if it exists: when the server knows no such name the atom is none and product
    // names are left unset.
    auto* edidAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr);
    for (const MonitorDescription& monitor : snapshot.displays) {
        // A monitor's ID is its first output's, when it has one.
        const xcb_randr_output_t output = monitor.displayID;
        if (std::find(outputs, outputs + outputCount, output) == outputs + outputCount) continue;
        DisplayDetails details;
        auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr);
        if (info && info->crtc != XCB_NONE) {
            auto* crtc = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr);
            for (int i = 0; crtc && i < modeCount; ++i) {
                const xcb_randr_mode_info_t& mode = modes[i];
                if (mode.id != crtc->mode || mode.htotal == 0 || mode.vtotal == 0) continue;
                // Pixels per second divided by pixels per refresh: 148500000 / (2200 × 1125) gives
                // 60 Hz. An interlaced mode sends half the lines per field, so 74250000 / (2200 ×
                // 562.5) is 60 as well; double scan sends each line twice.
                double lines = double(mode.vtotal);
                if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
                if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
                details.refreshHz = double(mode.dot_clock) / (double(mode.htotal) * lines);
            }
            free(crtc);
        }
        free(info);
        if (edidAtom && edidAtom->atom != XCB_ATOM_NONE) {
            // 64 units of four bytes are 256 bytes, room for the 128-byte base block and one
            // extension.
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

// A property reply held while it is read.
struct PropertyReply {
    xcb_get_property_reply_t* reply = nullptr;
    explicit PropertyReply(xcb_get_property_reply_t* r) : reply(r) {}
    // A copy would free the reply twice. Returning one from listingProperty() still works, since
    // the object is built in place.
    PropertyReply(const PropertyReply&) = delete;
    ~PropertyReply() { free(reply); }
    // The bytes are a view into the reply, so the value must not be used after this object is
    // gone. A property that is not set has type none and gives no value, unlike one that is set
    // but empty.
    std::optional<x11::PropertyValue> value() const {
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        return x11::PropertyValue{reply->type, reply->format,
                                  std::string_view(bytes, size_t(xcb_get_property_value_length(reply)))};
    }
};

PropertyReply listingProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) { return PropertyReply(xcb_get_property_reply(c, cookie, nullptr)); }

// xcb packs 32-bit items in four bytes each, so 12 bytes are three windows. A missing property or
// another format gives an empty list.
std::vector<xcb_window_t> windowListValue(const PropertyReply& reply) {
    std::vector<xcb_window_t> windows;
    const auto value = reply.value();
    if (!value || value->format != 32) return windows;
    windows.resize(value->bytes.size() / 4);
    memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
    return windows;
}

// Reads every window of the manager's lists in one pass: all requests are sent before the first reply is
// waited for, so a listing costs a few round trips however many windows there are.
void readListedWindows(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_window_t>& stacking, const ListingAtoms& atoms,
                 ShareableContentSnapshot& snapshot) {
    auto clientCookie = xcb_get_property(c, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, 16384);
    auto activeCookie = xcb_get_property(c, 0, root, atoms.activeWindow, XCB_ATOM_WINDOW, 0, 1);
    const std::vector<xcb_window_t> clients = windowListValue(listingProperty(c, clientCookie));
    const auto active = x11::firstCardinal(listingProperty(c, activeCookie).value());

    struct Cookies {
        xcb_get_property_cookie_t pid, wmClass, netName, wmName, type, state, opacity, transient;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
    };
    // Stacked windows come first and clients missing from that list follow, so an index below
    // stacking.size() tells the two apart later. With stacking {A, B} and clients {B, C} the
    // windows A, B and C are read, A and B are listed, and `existing` can hold B and C.
    std::vector<xcb_window_t> windows = stacking;
    for (xcb_window_t window : clients)
        if (std::find(stacking.begin(), stacking.end(), window) == stacking.end()) windows.push_back(window);
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) {
        cookies.push_back(Cookies{
            xcb_get_property(c, 0, window, atoms.pid, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            xcb_get_property(c, 0, window, atoms.name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            xcb_get_property(c, 0, window, atoms.type, XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, window, atoms.state, XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, window, atoms.opacity, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            xcb_get_window_attributes(c, window),
            xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, root, 0, 0),
        });
    }
    std::map<uint32_t, int32_t> existing;
    std::vector<ListedWindow> listed;
    listed.reserve(windows.size());
    // Replies are taken in the order of `windows`, and each cookie is redeemed even for a window
    // that is gone; an unclaimed reply would stay in the connection's memory.
    for (size_t i = 0; i < windows.size(); ++i) {
        const Cookies& asked = cookies[i];
        ListedWindow window;
        window.windowID = windows[i];
        const auto pid = x11::firstCardinal(listingProperty(c, asked.pid).value());
        // A process ID that does not fit a positive int32 counts as unknown, the same 0 as a
        // window without one.
        window.processID = pid && *pid <= uint32_t(INT32_MAX) ? int32_t(*pid) : 0;
        if (auto names = x11::windowClassNames(listingProperty(c, asked.wmClass).value())) {
            window.wmInstance = std::move(names->instance);
            window.wmClass = std::move(names->className);
        }
        {
            const PropertyReply netName = listingProperty(c, asked.netName);
            const PropertyReply wmName = listingProperty(c, asked.wmName);
            window.title = x11::windowTitle(netName.value(), wmName.value(), atoms.property);
        }
        const PropertyReply transient = listingProperty(c, asked.transient);
        window.kind = x11::windowKind(listingProperty(c, asked.type).value(), x11::firstCardinal(transient.value()).value_or(0) != 0,
                                      atoms.property);
        const PropertyReply state = listingProperty(c, asked.state);
        window.above = x11::listsAtom(state.value(), atoms.property.stateAbove);
        const bool hidden = x11::listsAtom(state.value(), atoms.property.stateHidden);
        window.opacity = x11::windowOpacity(listingProperty(c, asked.opacity).value());
        auto* attributes = xcb_get_window_attributes_reply(c, asked.attributes, nullptr);
        // A minimised window may stay mapped under some managers, so the hidden state is tested as
        // well as the map state.
        window.onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        free(attributes);
        auto* geometry = xcb_get_geometry_reply(c, asked.geometry, nullptr);
        auto* place = xcb_translate_coordinates_reply(c, asked.place, nullptr);
        // The place is the window's own corner in root coordinates. The geometry's x and y count
        // from the parent, often the manager's frame, and would not do.
        if (geometry && place) window.frame = PixelRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
        const bool exists = geometry != nullptr;
        free(geometry);
        free(place);
        window.active = active && *active == window.windowID;
        // Recorded before the window is moved into the list. `existing` takes any client that
        // still has a geometry, stacked or not.
        if (std::find(clients.begin(), clients.end(), window.windowID) != clients.end() && exists)
            existing[window.windowID] = window.processID;
        // A window destroyed while it was read is left out.
        if (exists && i < stacking.size()) listed.push_back(std::move(window));
    }
    snapshot.windows = std::move(listed);
    // Stays unset when no client was found, which EwmhHostWindows::describe() treats as a window
    // that is not managed.
    if (!existing.empty()) snapshot.existing = std::move(existing);
}

// One X connection with what was read through it. It has no destructor of its own: whoever owns it
// must call close().
struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<EwmhProperties> ewmh;  // the atoms of this connection, interned at the first listing
    std::optional<ListingAtoms> atoms;     // the same for the window reads of a listing

    // Whether the connection is open; if not, `problem` says why.
    bool open(const std::string& display, std::string* problem = nullptr) {
        if (connection && !xcb_connection_has_error(connection)) return true;
        // Also clears what a broken connection left: a new server may give the same names other
        // atom numbers.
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
        atoms.reset();
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
    }
};

}  // namespace

// Used on the queue: jobs hold it by shared pointer, while it holds the queue weakly so that the
// two do not keep each other alive.
struct X11ShareableContent::Core : std::enable_shared_from_this<Core> {
    std::string display;
    std::weak_ptr<SerialQueue> queue;
    Connection lister;
    // On a connection of its own: the replies of a listing would otherwise read events in with
    // them, and the socket wait would not notice.
    Connection watcher;
    std::function<void()> onReconfigured;
    std::unique_ptr<asio::posix::stream_descriptor> events;  // the watcher's socket, owned by its connection
    std::atomic<bool> stopped{false};

    ~Core() {
        // A descriptor closes its socket when destroyed; letting go first leaves that to
        // xcb_disconnect.
        if (events) events->release();
    }

    // Monitors are read first because the display details are looked up per monitor. The EWMH
    // helper and the atoms are made at the first listing and reused until the connection is
    // closed.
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
        // The window reader takes a missing reply for a missing value. Without this last test a
        // connection lost halfway would pass for a desktop with few windows.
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
        // The selection waits in xcb's buffer until flushed, and no reply is awaited here that
        // would flush it.
        xcb_flush(watcher.connection);
        forgetEvents();
        events = std::make_unique<asio::posix::stream_descriptor>(strandOf(*q), xcb_get_file_descriptor(watcher.connection));
        drain();
    }

    // Waits until the X server writes to the watcher's connection.
    void waitForEvents() {
        if (!events || stopped) return;
        // One wait reports once; drain() arms the next. The weak pointer lets Core go while a wait
        // is pending, and a cancelled wait comes back as an error and ends the chain.
        events->async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const std::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) self->drain();
        });
    }

    // Reads the events waiting on the connection (also those read in with a reply) and waits for more.
    void drain() {
        if (stopped) return;
        int arrived = 0;
        // Read until nothing is left: xcb may take several events off the socket at once, and a
        // socket already emptied would not become readable for the rest.
        while (auto* event = xcb_poll_for_event(watcher.connection)) {
            ++arrived;
            free(event);
        }
        // One call per event, after the buffer is empty. The conditions are tested each time
        // because a callback may call stop().
        for (int i = 0; i < arrived && onReconfigured && !stopped; ++i) onReconfigured();
        // A broken connection's socket can stay readable, so waiting on it again could spin.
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

// `done` runs on the queue, with ECANCELED if stop() came before the job ran.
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

// The exchange makes a second call, such as the destructor's, do nothing. The job holds Core, so
// the connections can be closed on the queue after this object is gone.
void X11ShareableContent::stop() {
    if (core_->stopped.exchange(true)) return;
    queue_->post([core = core_] { core->close(); });
}

}  // namespace velkora
