/*
 * Turns window questions and requests into X traffic over one shared connection. Public calls take
 * lock_ first and then pass through connected(), which may replace connection_, ewmh_ and atoms_,
 * so none of the three may be touched before both steps. lock_ is not recursive, so one public
 * method must not call another. Without a connection the answer is empty, false or
 * CloseAsk::failed. The activate, close, minimise and frame requests report only that the request
 * was sent, not that the window manager acted on it.
 */
#include "platform/linux/x11/windows/EwmhHostWindows.h"

#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x11/windows/EwmhProperties.h"
#include "platform/linux/x11/windows/WindowPropertyReplies.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

EwmhHostWindows::EwmhHostWindows(std::string display) : display_(std::move(display)) {}

EwmhHostWindows::~EwmhHostWindows() {
    ewmh_.reset();  // before the connection it reads
}

// Reuses the open connection until xcb reports an error on it, then drops everything and tries
// once to open anew. A failed attempt leaves both pointers null, so the next call tries again.
bool EwmhHostWindows::connected() {
    if (connection_ && ewmh_ && !xcb_connection_has_error(connection_->get())) return true;
    // ewmh_ goes first because its destructor still works on data set up with the connection.
    ewmh_.reset();
    connection_.reset();
    auto opened = XServerConnection::open(display_);
    if (!opened) return false;
    auto ewmh = EwmhProperties::open((*opened)->get(), (*opened)->root());
    if (!ewmh) return false;
    // The members are filled only after both openings succeeded, so connection_ and ewmh_ are
    // either both set or both null.
    connection_ = std::move(opened).value();
    ewmh_ = std::move(ewmh);
    // Atom numbers belong to one server run, so they are interned again for every new connection.
    atoms_ = internListingAtoms(connection_->get());
    return true;
}

std::optional<std::vector<ListedWindow>> EwmhHostWindows::stacking() {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    const auto windows = ewmh_->clientListStacking();
    // An empty list counts as no answer, because clientListStacking() returns the same for a
    // failed read and for a manager that sets no list.
    if (windows.empty()) return std::nullopt;
    ShareableContentSnapshot snapshot;
    readListedWindows(connection_->get(), connection_->root(), windows, atoms_, snapshot);
    return std::move(snapshot.windows);
}

std::optional<ListedWindow> EwmhHostWindows::describe(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    ShareableContentSnapshot snapshot;
    readListedWindows(connection_->get(), connection_->root(), {window}, atoms_, snapshot);
    // Only a window the manager manages: a frame or a child of one is not a window of the desktop.
    if (snapshot.windows.empty() || !snapshot.existing || !snapshot.existing->contains(window)) return std::nullopt;
    return std::move(snapshot.windows.front());
}

std::optional<uint32_t> EwmhHostWindows::activeWindow() {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    return ewmh_->activeWindow();
}

bool EwmhHostWindows::showAgain(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    // A minimised client goes back to its normal state when mapped again.
    const auto cookie = xcb_map_window_checked(connection_->get(), window);
    if (auto* error = xcb_request_check(connection_->get(), cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool EwmhHostWindows::activate(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    ewmh_->requestActiveWindow(window);
    return true;
}

HostWindows::CloseAsk EwmhHostWindows::askToClose(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return CloseAsk::failed;
    // Three outcomes are kept apart: an unreadable window gives failed, a readable one without
    // WM_DELETE_WINDOW gives noCloseButton, and only a client that lists it is sent the request.
    const auto takes = ewmh_->takesDeleteWindow(window);
    if (!takes) return CloseAsk::failed;
    // A program without the polite request would only be killed by its manager: that is no close button.
    if (!*takes) return CloseAsk::noCloseButton;
    ewmh_->requestCloseWindow(window);
    return CloseAsk::sent;
}

bool EwmhHostWindows::minimise(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    ewmh_->requestIconic(window);
    return true;
}

std::optional<WindowIconImage> EwmhHostWindows::icon(uint32_t window, int side) {
    // A few sizes of a large icon come to well under this many values; a list longer than that is cut.
    constexpr uint32_t kMostValues = 1u << 20;
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    // A zero atom means the icon property's name was not interned, so there is nothing to ask for.
    if (atoms_.icon == 0) return std::nullopt;
    xcb_connection_t* c = connection_->get();
    // The length is counted in 32-bit units, so the limit of 1 << 20 values lets through up to 4
    // MiB.
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atoms_.icon, XCB_ATOM_CARDINAL, 0, kMostValues), nullptr);
    if (!reply) return std::nullopt;
    // This value only points into the reply. windowIcon() copies the chosen pixels into its own
    // vector, so the reply must be freed after that call and not before.
    const x11::PropertyValue value{reply->type, reply->format,
                                   {static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply))}};
    auto found = x11::windowIcon(value, side);
    std::free(reply);
    return found;
}

// Collects the monitors first, then works out the usable part of each from the work area and the
// panels' reservations. bounds and found are filled in step, so index i means the same monitor in
// both.
std::vector<FrameScreen> EwmhHostWindows::screens() {
    std::lock_guard guard(lock_);
    if (!connected()) return {};
    xcb_connection_t* c = connection_->get();
    auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), nullptr);
    if (!reply) return {};
    std::vector<FrameScreen> found;
    std::vector<PixelRect> bounds;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        FrameScreen screen;
        // The first output's id serves as the display id; a monitor without outputs falls back to
        // its name atom.
        screen.displayID = xcb_randr_monitor_info_outputs_length(info) > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        screen.bounds = {info->x, info->y, info->width, info->height};
        bounds.push_back(screen.bounds);
        found.push_back(screen);
    }
    std::free(reply);
    std::optional<PixelRect> workArea;
    if (const auto area = ewmh_->workArea()) workArea = PixelRect{area->x, area->y, area->width, area->height};
    std::vector<ReservedEdges> reserved;
    auto* root = xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root()), nullptr);
    // If the root geometry cannot be read, both sizes are 0 and the calculation goes on with that.
    const int rootWidth = root ? root->width : 0, rootHeight = root ? root->height : 0;
    std::free(root);
    // Only several monitors need the panels' own reservations.
    if (found.size() > 1)
        for (const xcb_window_t window : ewmh_->clientListStacking())
            if (const auto edges = ewmh_->reservedEdges(window, rootWidth, rootHeight)) reserved.push_back(*edges);
    // The loop below reads usable[i] for each monitor, so monitorWorkAreas must return at least as
    // many entries as bounds has.
    const auto usable = monitorWorkAreas(bounds, workArea, reserved, rootWidth, rootHeight);
    for (size_t i = 0; i < found.size(); ++i) found[i].usable = usable[i];
    return found;
}

std::optional<WindowSizing> EwmhHostWindows::sizing(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!connected()) return std::nullopt;
    xcb_connection_t* c = connection_->get();
    // The geometry itself is not used: the read proves that the window exists. Without it a
    // vanished window would come back as a WindowSizing full of defaults instead of nullopt.
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return std::nullopt;
    std::free(geometry);
    WindowSizing sizing;
    if (const auto extents = ewmh_->frameExtents(window)) {
        sizing.left = extents->left;
        sizing.right = extents->right;
        sizing.top = extents->top;
        sizing.bottom = extents->bottom;
    }
    xcb_size_hints_t hints{};
    if (xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, window), &hints, nullptr)) {
        // A hint field means something only when its flag is set, so the other fields of sizing
        // keep their defaults.
        if (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) {
            sizing.minWidth = hints.min_width;
            sizing.minHeight = hints.min_height;
        }
        if (hints.flags & XCB_ICCCM_SIZE_HINT_P_MAX_SIZE) {
            sizing.maxWidth = hints.max_width;
            sizing.maxHeight = hints.max_height;
        }
        if (hints.flags & XCB_ICCCM_SIZE_HINT_BASE_SIZE) {
            sizing.baseWidth = hints.base_width;
            sizing.baseHeight = hints.base_height;
        }
        if (hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC) {
            sizing.widthStep = hints.width_inc;
            sizing.heightStep = hints.height_inc;
        }
    }
    sizing.fullScreen = ewmh_->fullScreen(window);
    return sizing;
}

bool EwmhHostWindows::requestFrame(uint32_t window, const PixelRect& frame, const WindowSizing& sizing) {
    std::lock_guard guard(lock_);
    if (!connected()) return false;
    // The request places the decorations' corner while the size is the client's, so only the
    // position is shifted. With frame.x 100, frame.y 80, left 4 and top 24 it asks for 96, 56 and
    // leaves width and height alone.
    ewmh_->requestMoveResize(window, frame.x - sizing.left, frame.y - sizing.top, frame.width, frame.height);
    return true;
}

}  // namespace velkora
