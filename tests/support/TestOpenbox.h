#pragma once
// A window manager on a test X server, for tests of what a managed window does: openbox without a session
// manager, started at construction and stopped with the object, and the requests a pager or a desktop's
// key binding sends it. Tests that use it link xcb.
//
// Openbox announces itself on the root window before it has finished starting, and events it reads while
// starting wait in its queue until the next one arrives: a window mapped in that gap stays unmanaged, or
// is managed late. So it counts as ready once a small window of the test's own, with root property
// changes to wake the manager, is framed.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace velkora::testing {

class TestOpenbox {
public:
    // `connection`: the test's own connection to the server on `display`.
    TestOpenbox(const std::string& display, xcb_connection_t* connection)
        : connection_(connection), process_({"/usr/bin/openbox", "--sm-disable"}, {{"DISPLAY", display}}, false) {
        ready_ = process_.pid() > 0 && within(std::chrono::seconds(20), [this] { return announced(); }) && framesNewWindows();
    }

    // Whether it runs and frames the windows mapped from now on.
    bool ready() const { return ready_; }

    // What a pager or a desktop's full-screen key does: asks the manager to put `window` into full screen
    // (true) or take it out.
    void askForFullScreen(xcb_window_t window, bool fullScreen) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = fullScreen ? 1 : 0;  // add or remove
        event.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        event.data.data32[3] = 2;  // from a pager, as a user's request
        xcb_send_event(connection_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }
    // What a click on a window's task-bar entry does: asks the manager to give `window` the focus and
    // raise it.
    void activate(xcb_window_t window) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // from a pager
        xcb_send_event(connection_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }
    // Whether the manager says `window` is full screen (in its _NET_WM_STATE).
    bool saysFullScreen(xcb_window_t window) const {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (reply) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const xcb_atom_t fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || atoms[i] == fullScreen;
        }
        std::free(reply);
        return found;
    }
    // A client window titled `title` inside the manager's frames (or at the top, unmanaged), if one is
    // mapped.
    std::optional<xcb_window_t> clientTitled(const std::string& title) const { return search(root(), title, 3); }

private:
    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }
    static bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool announced() const {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool running = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return running;
    }
    bool framesNewWindows() const {
        const xcb_window_t probe = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root(), 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection_, probe);
        xcb_flush(connection_);
        const xcb_atom_t nudge = atom("VELKORA_TEST_NUDGE");
        uint32_t nudges = 0;
        const bool framed = within(std::chrono::seconds(20), [&] {
            auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, probe), nullptr);
            const bool reparented = tree && tree->parent != tree->root;
            std::free(tree);
            if (reparented) return true;
            ++nudges;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root(), nudge, XCB_ATOM_CARDINAL, 32, 1, &nudges);
            xcb_flush(connection_);
            return false;
        });
        xcb_destroy_window(connection_, probe);
        xcb_delete_property(connection_, root(), nudge);
        xcb_flush(connection_);
        return framed;
    }
    std::optional<xcb_window_t> search(xcb_window_t parent, const std::string& title, int depth) const {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
        if (!tree) return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* name = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            auto* attributes = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            if (mapped && name &&
                std::string(static_cast<const char*>(xcb_get_property_value(name)), size_t(xcb_get_property_value_length(name))) == title)
                found = children[i];
            std::free(name);
            std::free(attributes);
            if (!found && mapped && depth > 1) found = search(children[i], title, depth - 1);
        }
        std::free(tree);
        return found;
    }

    xcb_connection_t* connection_;
    ChildProcess process_;
    bool ready_ = false;
};

}  // namespace velkora::testing
