// Full screen under a real window manager: the first window covers the screen when no choice is
// stored, and the user leaving full screen through the window manager is remembered for the next window.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last.
#include <QWidget>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* connection) { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

// Whether a window manager announced itself on the root window.
bool windowManagerRunning(xcb_connection_t* connection) {
    auto* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, rootOf(connection), atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool running = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return running;
}

// Openbox announces itself on the root window before it has finished starting, and events it reads while
// starting wait in its queue until the next one arrives: a window mapped in that gap stays unmanaged, or
// is managed late. A small window of our own, with root property changes to wake the manager, shows
// that it has reached its event loop and frames new windows.
bool windowManagerFramesNewWindows(xcb_connection_t* connection) {
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, rootOf(connection), 0, 0, 8, 8, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(connection, probe);
    xcb_flush(connection);
    const xcb_atom_t nudge = atom(connection, "VELKORA_TEST_NUDGE");
    uint32_t nudges = 0;
    const bool framed = spinUntil(
        [&] {
            auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
            const bool reparented = tree && tree->parent != tree->root;
            std::free(tree);
            return reparented;
        },
        [&] {
            ++nudges;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, rootOf(connection), nudge, XCB_ATOM_CARDINAL, 32, 1,
                                &nudges);
            xcb_flush(connection);
        });
    xcb_destroy_window(connection, probe);
    xcb_delete_property(connection, rootOf(connection), nudge);
    xcb_flush(connection);
    return framed;
}

// The size of `window` as the server has it.
QSize serverSize(xcb_connection_t* connection, uint32_t window) {
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) return {};
    QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

// What a pager or a key binding does: asks the window manager to take `window` out of full screen.
void leaveFullScreenThroughTheWindowManager(xcb_connection_t* connection, uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "_NET_WM_STATE");
    event.data.data32[0] = 0;  // remove
    event.data.data32[1] = atom(connection, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 2;  // from a pager, as a user's request
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

TEST(ReceiverVideoWindowFullScreen, TheFirstWindowCoversTheScreenAndLeavingItByHandIsRemembered) {
    auto* connection = displayEnvironment.connection();
    ChildProcess openbox({"/usr/bin/openbox", "--sm-disable"}, {{"DISPLAY", displayEnvironment.display()}}, false);
    ASSERT_GT(openbox.pid(), 0);
    ASSERT_TRUE(spinUntil([&] { return windowManagerRunning(connection); }, [] {}));
    ASSERT_TRUE(windowManagerFramesNewWindows(connection));

    ManualScheduler main;
    MemoryDefaults defaults;
    ReceiverVideoWindow window(main, defaults);
    window.setVideoSize(1920, 1080);
    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    const uint32_t id = uint32_t(window.window()->winId());
    ASSERT_TRUE(spinUntil([&] { return serverSize(connection, id) == QSize(1440, 875); }, [] {}))
        << serverSize(connection, id).width() << "x" << serverSize(connection, id).height();

    leaveFullScreenThroughTheWindowManager(connection, id);
    ASSERT_TRUE(spinUntil([&] { return window.window() && !window.window()->isFullScreen(); }, [] {}));
    EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(false));

    window.setStreamActivity(false);
    main.advance(2s);
    ASSERT_EQ(window.window(), nullptr);
    window.setStreamActivity(true);
    ASSERT_NE(window.window(), nullptr);
    EXPECT_FALSE(window.window()->isFullScreen());
    const uint32_t second = uint32_t(window.window()->winId());
    // The picture's 1008 x 567 under the input indicator's row.
    const QSize windowed(1008, 567 + ReceiverVideoWindow::kIndicatorHeight);
    EXPECT_TRUE(spinUntil([&] { return serverSize(connection, second) == windowed; }, [] {}))
        << serverSize(connection, second).width() << "x" << serverSize(connection, second).height();
    window.closeVideoWindow();
    EXPECT_EQ(defaults.value("receiverFullscreen"), nlohmann::json(false));
}

}  // namespace
}  // namespace velkora::testing
