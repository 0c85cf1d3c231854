/*
 * Wraps xcb-ewmh and xcb-icccm calls so that callers get plain values or optionals and never own a
 * reply. open() must succeed before anything else, since the other methods use the atoms and the
 * screen index it stores. Reads wait for their reply, copy what they need and then release it.
 * Requests are messages to the window manager followed by sync(), so they return once the server
 * has processed them, whatever the manager does afterwards. The connection is borrowed and must
 * outlive the object.
 */
#include "platform/linux/x11/windows/EwmhProperties.h"

#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>

namespace velkora {

std::unique_ptr<EwmhProperties> EwmhProperties::open(xcb_connection_t* c, xcb_window_t root) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<EwmhProperties> properties(new EwmhProperties());
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &properties->ewmh_);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&properties->ewmh_, cookies, nullptr)) return nullptr;
    // Set only after all replies arrived, so the destructor wipes only a cache that was completely
    // initialised.
    properties->interned_ = true;
    // Finds the screen number that the root-window calls need; it stays 0 when no screen has this
    // root.
    for (int i = 0; i < properties->ewmh_.nb_screens; ++i)
        if (properties->ewmh_.screens[i]->root == root) properties->screen_ = i;
    return properties;
}

EwmhProperties::~EwmhProperties() {
    if (interned_) xcb_ewmh_connection_wipe(&ewmh_);
}

std::vector<xcb_window_t> EwmhProperties::clientListStacking() {
    xcb_ewmh_get_windows_reply_t list{};
    if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen_), &list, nullptr))
        return {};
    // The list points into the reply, so the ids are copied out before the wipe frees it.
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

std::optional<xcb_window_t> EwmhProperties::activeWindow() {
    xcb_window_t window = XCB_WINDOW_NONE;
    // A manager may set the property to window 0 when nothing has the focus; that is reported like
    // a missing property.
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &window, nullptr) ||
        window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

std::optional<uint32_t> EwmhProperties::processID(xcb_window_t window) {
    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr)) return std::nullopt;
    return pid;
}

std::optional<EwmhProperties::WindowClass> EwmhProperties::windowClass(xcb_window_t window) {
    xcb_icccm_get_wm_class_reply_t reply{};
    if (!xcb_icccm_get_wm_class_reply(ewmh_.connection, xcb_icccm_get_wm_class(ewmh_.connection, window), &reply, nullptr))
        return std::nullopt;
    // Either name may be null, and building a std::string from null is undefined, so null becomes
    // an empty string. Both are copied before the wipe.
    WindowClass found{reply.instance_name ? reply.instance_name : "", reply.class_name ? reply.class_name : ""};
    xcb_icccm_get_wm_class_reply_wipe(&reply);
    return found;
}

std::optional<uint32_t> EwmhProperties::currentDesktop() {
    uint32_t index = 0;
    if (!xcb_ewmh_get_current_desktop_reply(&ewmh_, xcb_ewmh_get_current_desktop(&ewmh_, screen_), &index, nullptr)) return std::nullopt;
    return index;
}

std::optional<uint32_t> EwmhProperties::numberOfDesktops() {
    uint32_t count = 0;
    if (!xcb_ewmh_get_number_of_desktops_reply(&ewmh_, xcb_ewmh_get_number_of_desktops(&ewmh_, screen_), &count, nullptr))
        return std::nullopt;
    return count;
}

std::optional<bool> EwmhProperties::showingDesktop() {
    uint32_t showing = 0;
    if (!xcb_ewmh_get_showing_desktop_reply(&ewmh_, xcb_ewmh_get_showing_desktop(&ewmh_, screen_), &showing, nullptr))
        return std::nullopt;
    return showing != 0;
}

void EwmhProperties::requestCurrentDesktop(uint32_t index) {
    xcb_ewmh_request_change_current_desktop(&ewmh_, screen_, index, XCB_CURRENT_TIME);
    // xcb buffers requests. Waiting for a reply here pushes the message out, which matters to
    // callers such as EwmhSystemGestures that let go of their connection right afterwards.
    sync();
}

void EwmhProperties::requestShowingDesktop(bool show) {
    xcb_ewmh_request_change_showing_desktop(&ewmh_, screen_, show ? 1 : 0);
    sync();
}

void EwmhProperties::requestActiveWindow(xcb_window_t window) {
    // The source type marks the request as coming from a pager, that is, from direct user action;
    // managers may refuse focus to requests marked as an application's own. The last argument says
    // that the requester has no active window itself.
    xcb_ewmh_request_change_active_window(&ewmh_, screen_, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                          XCB_WINDOW_NONE);
    sync();
}

xcb_atom_t EwmhProperties::atomNamed(const char* name) {
    // The 0 creates the atom if the server does not know it yet, so XCB_ATOM_NONE is returned only
    // when no reply came.
    auto* reply = xcb_intern_atom_reply(ewmh_.connection, xcb_intern_atom(ewmh_.connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::optional<bool> EwmhProperties::takesDeleteWindow(xcb_window_t window) {
    // Interned at first use and kept. After a failure it is still XCB_ATOM_NONE, so the next call
    // tries again.
    if (deleteWindow_ == XCB_ATOM_NONE) deleteWindow_ = atomNamed("WM_DELETE_WINDOW");
    auto* reply = xcb_get_property_reply(ewmh_.connection,
                                         xcb_get_property(ewmh_.connection, 0, window, ewmh_.WM_PROTOCOLS, XCB_ATOM_ATOM, 0, 64), nullptr);
    // No reply means an error, such as a window that is gone. A window that merely lacks
    // WM_PROTOCOLS does send a reply, with type none and format 0, and so ends as false rather
    // than nullopt.
    if (!reply) return std::nullopt;
    bool found = false;
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four, so 8 bytes hold two atoms. The read asked
        // for at most 64 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) found = deleteWindow_ != XCB_ATOM_NONE && atoms[i] == deleteWindow_;
    }
    std::free(reply);
    return found;
}

void EwmhProperties::requestCloseWindow(xcb_window_t window) {
    xcb_ewmh_request_close_window(&ewmh_, screen_, window, XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    sync();
}

void EwmhProperties::requestIconic(xcb_window_t window) {
    if (changeState_ == XCB_ATOM_NONE) changeState_ = atomNamed("WM_CHANGE_STATE");
    // Zeroed so that the unused fields go out as 0; xcb_send_event copies a full 32-byte event
    // from this address.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = changeState_;
    event.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    // The message is about the window but goes to the root with the substructure masks, because
    // that is where the window manager listens. Sent to the window itself it would not reach the
    // manager.
    xcb_send_event(ewmh_.connection, 0, ewmh_.screens[screen_]->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    sync();
}

std::optional<EwmhProperties::Area> EwmhProperties::workArea() {
    const auto desktop = currentDesktop().value_or(0);
    xcb_ewmh_get_workarea_reply_t reply{};
    if (!xcb_ewmh_get_workarea_reply(&ewmh_, xcb_ewmh_get_workarea(&ewmh_, screen_), &reply, nullptr)) return std::nullopt;
    std::optional<Area> area;
    if (reply.workarea_len > 0) {
        // Some managers list fewer areas than desktops. With one area and current desktop 2, the
        // check 2 < 1 fails and entry 0 is used; an unreadable current desktop counts as 0.
        const auto& g = reply.workarea[desktop < reply.workarea_len ? desktop : 0];
        area = Area{int(g.x), int(g.y), int(g.width), int(g.height)};
    }
    xcb_ewmh_get_workarea_reply_wipe(&reply);
    return area;
}

std::optional<EwmhProperties::Extents> EwmhProperties::frameExtents(xcb_window_t window) {
    xcb_ewmh_get_extents_reply_t reply{};
    if (!xcb_ewmh_get_frame_extents_reply(&ewmh_, xcb_ewmh_get_frame_extents(&ewmh_, window), &reply, nullptr))
        return std::nullopt;
    // The extents are plain numbers copied into the struct, so there is no reply to wipe.
    return Extents{int(reply.left), int(reply.right), int(reply.top), int(reply.bottom)};
}

// The partial strut wins when it is set, since it also says which stretch of each edge is
// reserved. The fields are filled by position, so their order must match ReservedEdges.
std::optional<ReservedEdges> EwmhProperties::reservedEdges(xcb_window_t window, int rootWidth, int rootHeight) {
    xcb_ewmh_wm_strut_partial_t partial{};
    if (xcb_ewmh_get_wm_strut_partial_reply(&ewmh_, xcb_ewmh_get_wm_strut_partial(&ewmh_, window), &partial, nullptr))
        return ReservedEdges{int(partial.left),         int(partial.right),      int(partial.top),
                             int(partial.bottom),       int(partial.left_start_y), int(partial.left_end_y),
                             int(partial.right_start_y), int(partial.right_end_y), int(partial.top_start_x),
                             int(partial.top_end_x),    int(partial.bottom_start_x), int(partial.bottom_end_x)};
    xcb_ewmh_get_extents_reply_t whole{};
    if (!xcb_ewmh_get_wm_strut_reply(&ewmh_, xcb_ewmh_get_wm_strut(&ewmh_, window), &whole, nullptr)) return std::nullopt;
    // The plain strut has no ranges, so each runs along the whole edge with both ends included: on
    // a 1920 by 1080 root, 0 to 1079 for left and right and 0 to 1919 for top and bottom.
    return ReservedEdges{int(whole.left), int(whole.right), int(whole.top), int(whole.bottom),
                         0, rootHeight - 1, 0, rootHeight - 1, 0, rootWidth - 1, 0, rootWidth - 1};
}

bool EwmhProperties::fullScreen(xcb_window_t window) {
    xcb_ewmh_get_atoms_reply_t reply{};
    // A window whose state cannot be read counts as not full screen.
    if (!xcb_ewmh_get_wm_state_reply(&ewmh_, xcb_ewmh_get_wm_state(&ewmh_, window), &reply, nullptr)) return false;
    bool found = false;
    for (uint32_t i = 0; i < reply.atoms_len; ++i) found = found || reply.atoms[i] == ewmh_._NET_WM_STATE_FULLSCREEN;
    xcb_ewmh_get_atoms_reply_wipe(&reply);
    return found;
}

void EwmhProperties::requestMoveResize(xcb_window_t window, int x, int y, int width, int height) {
    // The flags tell the manager which of the four values to honour; one left out would be
    // ignored.
    const auto flags = xcb_ewmh_moveresize_window_opt_flags_t(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y |
        XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    // Coordinates may be negative, on a frame partly off the left or top. The cast keeps the bits,
    // so -4 travels as 0xFFFFFFFC and reads as -4 again when taken as signed.
    xcb_ewmh_request_moveresize_window(&ewmh_, screen_, window, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                       flags, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
    sync();
}

// A round trip: the requests before it have reached the server.
void EwmhProperties::sync() { std::free(xcb_get_input_focus_reply(ewmh_.connection, xcb_get_input_focus(ewmh_.connection), nullptr)); }

}  // namespace velkora
