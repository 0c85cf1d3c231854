#pragma once
// A desktop whose pointer is told apart from made-up input: Xephyr ("inner") in a window of a private Xvfb
// ("outer"). A program runs on the inner server. A click made through XTEST on the outer server reaches
// the inner one from its "Xephyr virtual mouse", a real input device there: the owner's own hand. A click
// made through XTEST on the inner server comes from that server's XTEST pointer: input another program (or
// a device's remote pointer) made up. Both servers stop with this object.
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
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
        buttonWatch_ = xcb_connect(inner_.display().c_str(), nullptr);
        watchButtons();
    }
    ~NestedXServer() {
        if (buttonWatch_) xcb_disconnect(buttonWatch_);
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
               !xcb_connection_has_error(innerConnection_) && xinputOpcode_ != 0;
    }
    // The inner server, for the program under test (":N").
    const std::string& display() const { return inner_.display(); }
    const std::string& outerDisplay() const { return outer_.display(); }

    // A click at (x, y) of the inner screen by this computer's own pointer, once the inner server has taken
    // both its press and its release in (from then on the window there has them); false when Xephyr's
    // window cannot be found on the outer server or the click never reached the inner one.
    bool ownClick(int x, int y) const {
        const auto xephyr = xephyrWindow();
        if (!xephyr) return false;
        // Xephyr follows the outer pointer only as it moves, and a made-up click on the inner server may
        // have moved the inner one: a step beside the target first makes the outer pointer move onto it.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(outerConnection_)).data->root;
        takeButtons();
        xcb_test_fake_input(outerConnection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(xephyr->x + x + 1),
                            int16_t(xephyr->y + y), 0);
        clickOn(outerConnection_, xephyr->x + x, xephyr->y + y);
        return waitForClickInside(xephyr->window);
    }
    // This computer's own pointer, a step at a time: the left button pressed at (x, y) of the inner
    // screen, the pointer moved to (x, y) with the button held, the button let go. A press or release is
    // true once the inner server took it in; false when Xephyr's window cannot be found or it never did.
    bool ownPress(int x, int y) const {
        const auto xephyr = xephyrWindow();
        if (!xephyr) return false;
        takeButtons();
        ownMoveTo(x + 1, y);
        ownMoveTo(x, y);
        xcb_test_fake_input(outerConnection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, outerRoot(), 0, 0, 0);
        roundTrip(outerConnection_);
        return waitForButtonsInside(xephyr->window, 1, 0);
    }
    bool ownMoveTo(int x, int y) const {
        const auto xephyr = xephyrWindow();
        if (!xephyr) return false;
        xcb_test_fake_input(outerConnection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, outerRoot(), int16_t(xephyr->x + x),
                            int16_t(xephyr->y + y), 0);
        roundTrip(outerConnection_);
        return true;
    }
    bool ownRelease() const {
        const auto xephyr = xephyrWindow();
        if (!xephyr) return false;
        takeButtons();
        xcb_test_fake_input(outerConnection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, outerRoot(), 0, 0, 0);
        roundTrip(outerConnection_);
        return waitForButtonsInside(xephyr->window, 0, 1);
    }
    // A drag by the same pointer: pressed at (fromX, fromY), held still for `hold`, moved to (toX, toY)
    // in steps of a few pixels as a hand moves it, and let go there.
    bool ownDrag(int fromX, int fromY, int toX, int toY, std::chrono::milliseconds hold) const {
        if (!ownPress(fromX, fromY)) return false;
        std::this_thread::sleep_for(hold);
        const int steps = std::max(1, std::max(std::abs(toX - fromX), std::abs(toY - fromY)) / 8);
        for (int i = 1; i <= steps; ++i) {
            if (!ownMoveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return ownRelease();
    }
    // The title of the window on top at (x, y) of the inner screen once it is `title`, for up to 20 s; the
    // title on top there when it stopped waiting. A click at (x, y) lands in that window.
    std::string waitForOnTop(int x, int y, const std::string& title) const { return waitForOnTopAt(innerConnection_, x, y, title); }
    // A click at (x, y) of the inner screen made up through XTEST there.
    void injectedClick(int x, int y) const { clickOn(innerConnection_, x, y); }
    // A key of this computer's own keyboard (an X keycode) pressed or let go: made on the outer server,
    // it reaches the inner one through Xephyr's window, where the outer pointer is, from Xephyr's own
    // keyboard device, a real one there.
    bool ownKey(uint8_t keycode, bool down) const {
        const auto xephyr = xephyrWindow();
        if (!xephyr) return false;
        xcb_test_fake_input(outerConnection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        roundTrip(outerConnection_);
        roundTrip(innerConnection_);
        return true;
    }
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
    xcb_window_t outerRoot() const { return xcb_setup_roots_iterator(xcb_get_setup(outerConnection_)).data->root; }
    static void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    static void clickOn(xcb_connection_t* c, int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        roundTrip(c);
    }

    // Xephyr's one top-level window on the outer server and where the inner screen's top-left corner is there.
    struct HostWindow {
        xcb_window_t window;
        int x, y;
    };
    std::optional<HostWindow> xephyrWindow() const {
        xcb_connection_t* c = outerConnection_;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<HostWindow> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown) continue;
            if (auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, children[i], root, 0, 0), nullptr)) {
                found = HostWindow{children[i], at->dst_x, at->dst_y};
                std::free(at);
            }
        }
        std::free(tree);
        return found;
    }

    // The inner server reports every button press and release of any device to `buttonWatch_` as raw
    // events, as it takes them in: before it hands them to the window under the pointer.
    void watchButtons() {
        if (!buttonWatch_ || xcb_connection_has_error(buttonWatch_)) return;
        const auto* extension = xcb_get_extension_data(buttonWatch_, &xcb_input_id);
        if (!extension || !extension->present) return;
        auto* version = xcb_input_xi_query_version_reply(buttonWatch_, xcb_input_xi_query_version(buttonWatch_, 2, 2), nullptr);
        const bool two = version && version->major_version >= 2;
        std::free(version);
        if (!two) return;
        struct Mask {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(buttonWatch_)).data->root;
        xcb_generic_error_t* error =
            xcb_request_check(buttonWatch_, xcb_input_xi_select_events_checked(buttonWatch_, root, 1, &mask.head));
        std::free(error);
        if (!error) xinputOpcode_ = extension->major_opcode;
    }
    // The left-button presses and releases the inner server took in since the last call.
    std::pair<int, int> takeButtons() const {
        roundTrip(buttonWatch_);
        std::pair<int, int> taken{0, 0};
        while (auto* event = xcb_poll_for_event(buttonWatch_)) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && raw->extension == xinputOpcode_ && raw->detail == 1) {
                if (raw->event_type == XCB_INPUT_RAW_BUTTON_PRESS) ++taken.first;
                if (raw->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) ++taken.second;
            }
            std::free(event);
        }
        return taken;
    }
    // Waits up to 10 s until the inner server took in the press and the release made on the outer one.
    // Under load a click sent to Xephyr may sit there unhandled until something more comes its way (seen:
    // a press that reached the program a minute late, just after the program next drew): while it has
    // not arrived, each look asks the inner server something, and an event no one else reads goes to
    // Xephyr's window on the outer server.
    bool waitForClickInside(xcb_window_t host) const { return waitForButtonsInside(host, 1, 1); }
    // Waits the same way until the inner server took in `presses` presses and `releases` releases.
    bool waitForButtonsInside(xcb_window_t host, int presses, int releases) const {
        std::pair<int, int> arrived{0, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            const auto taken = takeButtons();
            arrived.first += taken.first;
            arrived.second += taken.second;
            if (arrived.first >= presses && arrived.second >= releases) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            xcb_client_message_event_t nudge{};
            nudge.response_type = XCB_CLIENT_MESSAGE;
            nudge.format = 32;
            nudge.window = host;
            xcb_send_event(outerConnection_, 0, host, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&nudge));
            roundTrip(outerConnection_);
        }
    }

    TestXServer outer_;
    TestXServer inner_;
    xcb_connection_t* outerConnection_ = nullptr;
    xcb_connection_t* innerConnection_ = nullptr;
    xcb_connection_t* buttonWatch_ = nullptr;
    uint8_t xinputOpcode_ = 0;
};

}  // namespace velkora::testing
