#pragma once
// A desktop whose pointer is told apart from made-up input: Xephyr ("inner") in a window of a private Xvfb
// ("outer"). A program runs on the inner server. A click made through XTEST on the outer server reaches
// the inner one from its "Xephyr virtual mouse", a real input device there: the owner's own hand. A click
// made through XTEST on the inner server comes from that server's XTEST pointer: input another program (or
// a device's remote pointer) made up. Both servers stop with this object.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "support/TestXServer.h"
#include "support/WindowOnTop.h"

namespace velkora::testing {

class NestedXServer {
public:
    explicit NestedXServer(int width = 1280, int height = 800)
        : outer_(TestXServer::xvfb(width + 64, height + 64)),
          inner_(TestXServer::xephyr(outer_.display(), width, height)) {
        if (inner_.display().empty()) return;
        outerConnection_ = xcb_connect(outer_.display().c_str(), nullptr);
        innerConnection_ = xcb_connect(inner_.display().c_str(), nullptr);
    }
    ~NestedXServer() {
        if (innerConnection_) xcb_disconnect(innerConnection_);
        if (outerConnection_) xcb_disconnect(outerConnection_);
        inner_.stop();
        outer_.stop();
    }
    NestedXServer(const NestedXServer&) = delete;
    NestedXServer& operator=(const NestedXServer&) = delete;

    // Whether both servers run and answer.
    bool ok() const {
        return outerConnection_ && innerConnection_ && !xcb_connection_has_error(outerConnection_) &&
               !xcb_connection_has_error(innerConnection_);
    }
    // The inner server, for the program under test (":N").
    const std::string& display() const { return inner_.display(); }
    const std::string& outerDisplay() const { return outer_.display(); }

    // A click at (x, y) of the inner screen by this computer's own pointer; false when Xephyr's window
    // cannot be found on the outer server.
    bool ownClick(int x, int y) const {
        const auto origin = innerScreenOrigin();
        if (!origin) return false;
        // Xephyr follows the outer pointer only as it moves, and a made-up click on the inner server may
        // have moved the inner one: a step beside the target first makes the outer pointer move onto it.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(outerConnection_)).data->root;
        xcb_test_fake_input(outerConnection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(origin->first + x + 1),
                            int16_t(origin->second + y), 0);
        clickOn(outerConnection_, origin->first + x, origin->second + y);
        return true;
    }
    // The title of the window on top at (x, y) of the inner screen once it is `title`, for up to 20 s; the
    // title on top there when it stopped waiting. A click at (x, y) lands in that window.
    std::string waitForOnTop(int x, int y, const std::string& title) const { return waitForOnTopAt(innerConnection_, x, y, title); }
    // A click at (x, y) of the inner screen made up through XTEST there.
    void injectedClick(int x, int y) const { clickOn(innerConnection_, x, y); }
    // A key press and release made up through XTEST on the inner server (an X keycode).
    void injectedKey(uint8_t keycode) const {
        xcb_test_fake_input(innerConnection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(innerConnection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        roundTrip(innerConnection_);
    }

    // Gives the keyboard to the inner screen's top-level window titled `title`, as a window manager does
    // when its window is clicked; false when there is no such window.
    bool focusWindow(const std::string& title) const {
        xcb_connection_t* c = innerConnection_;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            found = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                        size_t(xcb_get_property_value_length(name))) == title;
            std::free(name);
            if (found) xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, children[i], XCB_CURRENT_TIME);
        }
        std::free(tree);
        roundTrip(c);
        return found;
    }

private:
    static void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    static void clickOn(xcb_connection_t* c, int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        roundTrip(c);
    }

    // Where the inner screen's top-left corner is on the outer screen: Xephyr's one top-level window.
    std::optional<std::pair<int, int>> innerScreenOrigin() const {
        xcb_connection_t* c = outerConnection_;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<std::pair<int, int>> origin;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !origin; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown) continue;
            if (auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, children[i], root, 0, 0), nullptr)) {
                origin = std::pair<int, int>(at->dst_x, at->dst_y);
                std::free(at);
            }
        }
        std::free(tree);
        return origin;
    }

    TestXServer outer_;
    TestXServer inner_;
    xcb_connection_t* outerConnection_ = nullptr;
    xcb_connection_t* innerConnection_ = nullptr;
};

}  // namespace velkora::testing
