#pragma once
// A desktop of windows for tests of what lists, watches or captures them: Xvfb with openbox managing it,
// real X clients (xterm, xclock, xeyes, xmessage) started on it, and test windows made over xcb with the
// properties a window listing reads (title, class, owner pid, size, opacity, type, state, transient
// parent), optionally of one solid colour. The test then iconifies, maps, unmaps, moves and raises them
// as a user or a pager would; each of those waits until the manager has done it. Everything is stopped
// with the object. Tests that use it link xcb.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestOpenbox.h"
#include "support/TestXServer.h"

namespace velkora::testing {

class WindowDesktop {
public:
    // What a test window is made with. Empty strings and absent values leave the property unset.
    struct Window {
        std::string title;             // _NET_WM_NAME (UTF-8) and WM_NAME
        std::string instance;          // WM_CLASS instance
        std::string windowClass;       // WM_CLASS class
        std::optional<uint32_t> pid;   // _NET_WM_PID
        int x = 40, y = 40;
        uint16_t width = 320, height = 200;
        std::optional<double> opacity;  // _NET_WM_WINDOW_OPACITY, 0 to 1
        std::string type;               // a _NET_WM_WINDOW_TYPE atom, "_NET_WM_WINDOW_TYPE_DIALOG"
        std::vector<std::string> states;  // _NET_WM_STATE atoms at mapping, "_NET_WM_STATE_ABOVE"
        xcb_window_t transientFor = XCB_WINDOW_NONE;  // WM_TRANSIENT_FOR
        xcb_window_t groupLeader = XCB_WINDOW_NONE;   // WM_HINTS' window group
        std::optional<uint32_t> colour;  // a solid background, 0xRRGGBB
        bool overrideRedirect = false;   // a pop-up the manager leaves alone
        bool mapped = true;
    };

    // A client program running on the desktop, with its top-level window.
    struct Client {
        pid_t pid = -1;
        xcb_window_t window = XCB_WINDOW_NONE;
    };

    explicit WindowDesktop(int width = 1280, int height = 800) : WindowDesktop(TestXServer::xvfb(width, height)) {}
    // The desktop on a server of the test's choosing (the dummy Xorg where monitors are added and removed).
    explicit WindowDesktop(TestXServer server) : server_(std::move(server)) {
        if (server_.display().empty()) return;
        c_ = xcb_connect(server_.display().c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        openbox_ = std::make_unique<TestOpenbox>(server_.display(), c_);
        ready_ = openbox_->ready();
    }
    ~WindowDesktop() {
        clients_.clear();
        openbox_.reset();
        if (c_) xcb_disconnect(c_);
    }
    WindowDesktop(const WindowDesktop&) = delete;
    WindowDesktop& operator=(const WindowDesktop&) = delete;

    // Whether the server runs and openbox manages it.
    bool ready() const { return ready_; }
    // ":N" of the server.
    const std::string& display() const { return server_.display(); }
    // The desktop's own connection, for tests that read what the server says.
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    const TestOpenbox& manager() const { return *openbox_; }

    // Makes a test window; a mapped one is returned once the manager has framed and shown it (an
    // override-redirect one once it is viewable). XCB_WINDOW_NONE when that did not happen.
    xcb_window_t make(const Window& spec) {
        const xcb_window_t window = xcb_generate_id(c_);
        uint32_t mask = 0;
        std::vector<uint32_t> values;
        if (spec.colour) {
            mask |= XCB_CW_BACK_PIXEL;
            values.push_back(*spec.colour);
        }
        if (spec.overrideRedirect) {
            mask |= XCB_CW_OVERRIDE_REDIRECT;
            values.push_back(1);
        }
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, int16_t(spec.x), int16_t(spec.y), spec.width, spec.height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values.data());
        // The manager places a window where its size hints say the program asked.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2;  // USPosition, USSize
        hints[1] = uint32_t(spec.x);
        hints[2] = uint32_t(spec.y);
        hints[3] = spec.width;
        hints[4] = spec.height;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (!spec.title.empty()) setTitle(window, spec.title);
        if (!spec.instance.empty() || !spec.windowClass.empty()) {
            std::string value = spec.instance;
            value.push_back('\0');
            value += spec.windowClass;
            value.push_back('\0');
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(value.size()),
                                value.data());
        }
        if (spec.pid) set32(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, {*spec.pid});
        if (spec.opacity) {
            const double clamped = std::clamp(*spec.opacity, 0.0, 1.0);
            set32(window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, {uint32_t(clamped * 4294967295.0)});
        }
        if (!spec.type.empty()) set32(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom(spec.type)});
        if (!spec.states.empty()) {
            std::vector<uint32_t> atoms;
            for (const auto& state : spec.states) atoms.push_back(atom(state));
            set32(window, "_NET_WM_STATE", XCB_ATOM_ATOM, atoms);
        }
        if (spec.transientFor != XCB_WINDOW_NONE)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &spec.transientFor);
        if (spec.groupLeader != XCB_WINDOW_NONE) {
            // Flags (the window group hint alone), then input to icon mask unset, then the group.
            const std::vector<uint32_t> hints{1u << 6, 0, 0, 0, 0, 0, 0, 0, spec.groupLeader};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, uint32_t(hints.size()),
                                hints.data());
        }
        if (!spec.mapped) {
            xcb_flush(c_);
            return window;
        }
        xcb_map_window(c_, window);
        xcb_flush(c_);
        const bool shown = spec.overrideRedirect ? waitFor([&] { return viewable(window); }) : waitFor([&] { return shownByManager(window); });
        return shown ? window : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Starts `argv` (a program on PATH or a path) on the desktop and waits until a new managed window of
    // WM_CLASS class `windowClass` appears; its window is XCB_WINDOW_NONE when none did.
    Client run(const std::vector<std::string>& argv, const std::string& windowClass) {
        const std::vector<xcb_window_t> before = clientList();
        std::vector<std::string> command = argv;
        if (!command.empty() && command.front().find('/') == std::string::npos) command.front() = "/usr/bin/" + command.front();
        auto process = std::make_unique<ChildProcess>(command, std::map<std::string, std::string>{{"DISPLAY", display()}}, false);
        Client client{process->pid(), XCB_WINDOW_NONE};
        clients_.push_back(std::move(process));
        if (client.pid <= 0) return client;
        waitFor([&] {
            for (const xcb_window_t window : clientList())
                if (std::find(before.begin(), before.end(), window) == before.end() && classOf(window) == windowClass && viewable(window)) {
                    client.window = window;
                    return true;
                }
            return false;
        });
        return client;
    }

    // What a click on the window's minimise button does (ICCCM WM_CHANGE_STATE to IconicState); true once
    // the manager has taken it off the screen.
    bool iconify(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_CHANGE_STATE");
        event.data.data32[0] = 3;  // IconicState
        sendToRoot(event);
        return waitFor([&] { return !viewable(window); });
    }
    // Maps the window (an iconified one is restored); true once it is shown.
    bool map(xcb_window_t window) {
        xcb_map_window(c_, window);
        xcb_flush(c_);
        return waitFor([&] { return overrideRedirect(window) ? viewable(window) : shownByManager(window); });
    }
    // Withdraws the window as a program hiding it does (unmap, and the synthetic UnmapNotify ICCCM asks);
    // true once the manager no longer lists it.
    bool unmap(xcb_window_t window) {
        xcb_unmap_window(c_, window);
        xcb_unmap_notify_event_t event{};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = root_;
        event.window = window;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
        return waitFor([&] {
            const auto listed = clientList();
            return !viewable(window) && std::find(listed.begin(), listed.end(), window) == listed.end();
        });
    }
    // Asks for the window's outer frame (the window itself when unmanaged) to be at (x, y) of the root;
    // true once it is.
    bool move(xcb_window_t window, int x, int y) {
        const uint32_t values[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(c_);
        return waitFor([&] {
            const auto frame = framePosition(window);
            return frame && frame->first == x && frame->second == y;
        });
    }
    // Where the window's own top-left corner lies on the root.
    std::optional<std::pair<int, int>> rootPosition(xcb_window_t window) const {
        auto* reply = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        if (!reply) return std::nullopt;
        const std::pair<int, int> at{reply->dst_x, reply->dst_y};
        std::free(reply);
        return at;
    }
    // Puts the pointer at (x, y) of the root, as a mouse moved there would (no motion event tells of it).
    void warpPointer(int x, int y) {
        xcb_warp_pointer(c_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
        sync();
    }
    // What a click on the window's task-bar entry does: the manager raises and focuses it; true once it
    // is the active window and above every ordinary window in the manager's stacking order (its own
    // dialogs, windows kept above the others, docks and the like stay over it).
    bool raise(xcb_window_t window) {
        openbox_->activate(window);
        return waitFor([&] {
            const auto order = stacking();
            const auto at = std::find(order.begin(), order.end(), window);
            if (at == order.end() || activeWindow() != window) return false;
            return std::all_of(std::next(at), order.end(),
                               [&](xcb_window_t above) { return !ordinary(above) || transientFor(above) == window; });
        });
    }
    // The manager's _NET_ACTIVE_WINDOW.
    xcb_window_t activeWindow() const {
        const auto active = windows("_NET_ACTIVE_WINDOW");
        return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active.front();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(c_, window);
        sync();
    }
    // Sets the title as UTF-8 (_NET_WM_NAME) and as WM_NAME.
    void setTitle(xcb_window_t window, const std::string& title) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, uint32_t(title.size()),
                            title.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
        sync();
    }
    // Sets any property of the window to raw bytes of `format` bits, for tests of what a listing makes
    // of odd values.
    void setProperty(xcb_window_t window, const std::string& name, xcb_atom_t type, uint8_t format, const std::string& bytes) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, uint32_t(bytes.size() * 8 / format), bytes.data());
        sync();
    }

    // The manager's _NET_CLIENT_LIST (mapping order) and _NET_CLIENT_LIST_STACKING (bottom first).
    std::vector<xcb_window_t> clientList() const { return windows("_NET_CLIENT_LIST"); }
    std::vector<xcb_window_t> stacking() const { return windows("_NET_CLIENT_LIST_STACKING"); }
    // Whether the window is viewable (mapped and its ancestors too).
    // Whether the window's WM_STATE reads Iconic, as the window manager sets it for a minimized window.
    bool iconic(xcb_window_t window) const {
        const xcb_atom_t state = atom("WM_STATE");
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, state, state, 0, 2), nullptr);
        bool iconified = false;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            iconified = static_cast<const uint32_t*>(xcb_get_property_value(reply))[0] == 3;
        std::free(reply);
        return iconified;
    }
    // Whether `done` came true within `limit`, asked every 50 ms.
    static bool within(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        return waitFor(done, limit);
    }
    bool viewable(xcb_window_t window) const {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }
    // The root position of the window's top-level ancestor (the manager's frame), if the window exists.
    std::optional<std::pair<int, int>> framePosition(xcb_window_t window) const {
        const auto outer = frameRect(window);
        if (!outer) return std::nullopt;
        return std::pair<int, int>{outer->x, outer->y};
    }
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    // The window with the manager's decorations around it, on the root window.
    std::optional<Rect> frameRect(xcb_window_t window) const {
        xcb_window_t top = window;
        for (int depth = 0; depth < 8; ++depth) {
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
            if (!tree) return std::nullopt;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == XCB_WINDOW_NONE) break;
            top = parent;
        }
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top), nullptr);
        if (!geometry) return std::nullopt;
        const int border = 2 * geometry->border_width;
        Rect at{geometry->x, geometry->y, geometry->width + border, geometry->height + border};
        std::free(geometry);
        return at;
    }
    // The manager's work area of the first desktop (_NET_WORKAREA): the screen less its panels.
    std::optional<Rect> workArea() const {
        const auto cookie = xcb_get_property(c_, 0, root_, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4);
        auto* reply = xcb_get_property_reply(c_, cookie, nullptr);
        if (!reply) return std::nullopt;
        std::optional<Rect> area;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            area = Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }
        std::free(reply);
        return area;
    }
    // The window's WM_CLASS class, empty when it has none.
    std::string classOf(xcb_window_t window) const {
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string value;
        if (reply) value.assign(static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        const size_t split = value.find('\0');
        if (split == std::string::npos) return {};
        std::string result = value.substr(split + 1);
        while (!result.empty() && result.back() == '\0') result.pop_back();
        return result;
    }
    xcb_atom_t atom(const std::string& name) const {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // Waits until the server has done every request sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool overrideRedirect(xcb_window_t window) const {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool value = attributes && attributes->override_redirect;
        std::free(attributes);
        return value;
    }
    // A window of the manager's ordinary layer: an ordinary window or dialog not kept above the others.
    bool ordinary(xcb_window_t window) const {
        const auto types = atoms(window, "_NET_WM_WINDOW_TYPE");
        const bool plain = types.empty() || types.front() == atom("_NET_WM_WINDOW_TYPE_NORMAL") ||
                           types.front() == atom("_NET_WM_WINDOW_TYPE_DIALOG");
        const auto states = atoms(window, "_NET_WM_STATE");
        return plain && std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")) == states.end();
    }
    xcb_window_t transientFor(xcb_window_t window) const {
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t parent = XCB_WINDOW_NONE;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            parent = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return parent;
    }
    std::vector<xcb_atom_t> atoms(xcb_window_t window, const std::string& property) const {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
        std::vector<xcb_atom_t> list;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            list.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return list;
    }
    bool shownByManager(xcb_window_t window) const {
        const auto listed = clientList();
        return viewable(window) && std::find(listed.begin(), listed.end(), window) != listed.end();
    }
    void set32(xcb_window_t window, const std::string& name, xcb_atom_t type, const std::vector<uint32_t>& values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32, uint32_t(values.size()), values.data());
    }
    void sendToRoot(const xcb_client_message_event_t& event) {
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }
    std::vector<xcb_window_t> windows(const std::string& property) const {
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, atom(property), XCB_ATOM_WINDOW, 0, 4096), nullptr);
        std::vector<xcb_window_t> list;
        if (reply && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            list.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return list;
    }

    TestXServer server_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::unique_ptr<TestOpenbox> openbox_;
    std::vector<std::unique_ptr<ChildProcess>> clients_;
    bool ready_ = false;
};

}  // namespace velkora::testing
