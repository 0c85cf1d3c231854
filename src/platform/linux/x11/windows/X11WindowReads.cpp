#include "platform/linux/x11/windows/X11WindowReads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include <xcb/res.h>

namespace velkora {

ListingAtoms internListingAtoms(xcb_connection_t* c) {
    static constexpr const char* kNames[] = {
        "UTF8_STRING", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN", "_NET_CLIENT_LIST",
        "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
        "_NET_WM_WINDOW_OPACITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_ICON"};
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
    made.icon = atoms[24];
    // Client IDs, and with them the process of a local client, came with version 1.2 of X-Resource.
    if (const auto* extension = xcb_get_extension_data(c, &xcb_res_id); extension && extension->present) {
        auto* version = xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr);
        made.serverTellsProcesses = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
        free(version);
    }
    return made;
}
namespace {

// A property reply held while it is read.
struct PropertyReply {
    xcb_get_property_reply_t* reply = nullptr;
    explicit PropertyReply(xcb_get_property_reply_t* r) : reply(r) {}
    PropertyReply(const PropertyReply&) = delete;
    ~PropertyReply() { free(reply); }
    std::optional<x11::PropertyValue> value() const {
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        return x11::PropertyValue{reply->type, reply->format,
                                  std::string_view(bytes, size_t(xcb_get_property_value_length(reply)))};
    }
};

PropertyReply listingProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) { return PropertyReply(xcb_get_property_reply(c, cookie, nullptr)); }

// The process of each window's owner as the X server knows it, for the windows whose owner did not say
// (_NET_WM_PID): many programs of the toolkits before EWMH never do. Only a client on this computer has a
// process the server knows; the others keep 0. One request per window, all sent before the first reply.
void fillProcessesFromServer(xcb_connection_t* c, std::vector<ListedWindow>& windows) {
    std::vector<std::pair<size_t, xcb_res_query_client_ids_cookie_t>> asked;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].processID != 0) continue;
        const xcb_res_client_id_spec_t spec{windows[i].windowID, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        asked.emplace_back(i, xcb_res_query_client_ids(c, 1, &spec));
    }
    for (const auto& [index, cookie] : asked) {
        auto* reply = xcb_res_query_client_ids_reply(c, cookie, nullptr);
        if (!reply) continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0; xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || xcb_res_client_id_value_value_length(it.data) < 1) continue;
            const uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0 && pid <= uint32_t(INT32_MAX)) windows[index].processID = int32_t(pid);
            break;
        }
        free(reply);
    }
}

std::vector<xcb_window_t> windowListValue(const PropertyReply& reply) {
    std::vector<xcb_window_t> windows;
    const auto value = reply.value();
    if (!value || value->format != 32) return windows;
    windows.resize(value->bytes.size() / 4);
    memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
    return windows;
}

}  // namespace

// Reads every window of the manager's lists in one pass: all requests are sent before the first reply is
// waited for, so a listing costs a few round trips however many windows there are.
void readListedWindows(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_window_t>& stacking, const ListingAtoms& atoms,
                 ShareableContentSnapshot& snapshot) {
    auto clientCookie = xcb_get_property(c, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, 16384);
    auto activeCookie = xcb_get_property(c, 0, root, atoms.activeWindow, XCB_ATOM_WINDOW, 0, 1);
    const std::vector<xcb_window_t> clients = windowListValue(listingProperty(c, clientCookie));
    const auto active = x11::firstCardinal(listingProperty(c, activeCookie).value());

    struct Cookies {
        xcb_get_property_cookie_t pid, wmClass, netName, wmName, type, state, opacity, transient, hints;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
    };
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
            xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
            xcb_get_window_attributes(c, window),
            xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, root, 0, 0),
        });
    }
    std::vector<ListedWindow> read;  // the windows that still exist
    std::vector<bool> inStacking;    // of each of `read`: whether the stacking named it
    read.reserve(windows.size());
    inStacking.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const Cookies& asked = cookies[i];
        ListedWindow window;
        window.windowID = windows[i];
        const auto pid = x11::firstCardinal(listingProperty(c, asked.pid).value());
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
        window.transientFor = x11::firstCardinal(transient.value()).value_or(0);
        window.kind = x11::windowKind(listingProperty(c, asked.type).value(), window.transientFor != 0, atoms.property);
        window.groupLeader = x11::windowGroup(listingProperty(c, asked.hints).value()).value_or(0);
        const PropertyReply state = listingProperty(c, asked.state);
        window.above = x11::listsAtom(state.value(), atoms.property.stateAbove);
        const bool hidden = x11::listsAtom(state.value(), atoms.property.stateHidden);
        window.minimised = hidden;
        window.opacity = x11::windowOpacity(listingProperty(c, asked.opacity).value());
        auto* attributes = xcb_get_window_attributes_reply(c, asked.attributes, nullptr);
        window.onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        free(attributes);
        auto* geometry = xcb_get_geometry_reply(c, asked.geometry, nullptr);
        auto* place = xcb_translate_coordinates_reply(c, asked.place, nullptr);
        if (geometry && place) window.frame = PixelRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
        const bool exists = geometry != nullptr;
        free(geometry);
        free(place);
        window.active = active && *active == window.windowID;
        // A window destroyed while it was read is left out.
        if (!exists) continue;
        read.push_back(std::move(window));
        inStacking.push_back(i < stacking.size());
    }
    if (atoms.serverTellsProcesses) fillProcessesFromServer(c, read);
    std::map<uint32_t, int32_t> existing;
    std::vector<ListedWindow> listed;
    listed.reserve(read.size());
    for (size_t i = 0; i < read.size(); ++i) {
        if (std::find(clients.begin(), clients.end(), read[i].windowID) != clients.end()) existing[read[i].windowID] = read[i].processID;
        if (inStacking[i]) listed.push_back(std::move(read[i]));
    }
    snapshot.windows = std::move(listed);
    if (!existing.empty()) snapshot.existing = std::move(existing);
}


}  // namespace velkora
