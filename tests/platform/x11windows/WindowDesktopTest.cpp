// The test desktop itself: what it makes is what the server and the manager then say.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

// Reads at most 1024 four-byte units, so 4096 bytes, of whatever type the property has. A failed
// request and a property that is not there both come back as an empty string, so callers can't
// tell them apart. The bytes are copied before the reply is freed, since the value pointer points
// into the reply.
std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string value;
    if (reply) value.assign(static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

// The first 32 bits of the property in this machine's byte order. Atoms and window IDs are also 32
// bits wide, so the tests read those through here too. A missing or shorter value gives 0, the
// same as a stored 0.
uint32_t cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    const std::string bytes = property(c, window, name);
    uint32_t value = 0;
    if (bytes.size() >= 4) std::memcpy(&value, bytes.data(), 4);
    return value;
}

// The property is an array of 32-bit atoms: 8 bytes are two states, read at offsets 0 and 4. A
// window without the property gives no bytes and so has no state.
bool hasState(WindowDesktop& desktop, xcb_window_t window, const std::string& state) {
    const std::string bytes = property(desktop.connection(), window, desktop.atom("_NET_WM_STATE"));
    const xcb_atom_t wanted = desktop.atom(state);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        xcb_atom_t a;
        std::memcpy(&a, bytes.data() + i, 4);
        if (a == wanted) return true;
    }
    return false;
}

// Reads from the root, so the answer is what shows at that point of the screen, whichever window
// painted it. The mask drops the top byte, which carries no colour; a failed read gives 0, which
// looks like black.
uint32_t pixelAt(xcb_connection_t* c, xcb_window_t root, int x, int y) {
    auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    uint32_t value = 0;
    if (image && xcb_get_image_data_length(image) >= 4) std::memcpy(&value, xcb_get_image_data(image), 4);
    std::free(image);
    return value & 0xFFFFFF;
}

TEST(WindowDesktop, MadeWindowCarriesItsPropertiesAndIsManaged) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    xcb_connection_t* c = desktop.connection();
    const xcb_window_t parent = desktop.make({.title = "Owner", .instance = "owner", .windowClass = "Owner"});
    ASSERT_NE(parent, XCB_WINDOW_NONE);
    const xcb_window_t window = desktop.make({.title = "Réglages", .instance = "prefs", .windowClass = "Prefs", .pid = 4242,
                                              .x = 300, .y = 200, .width = 240, .height = 160, .opacity = 0.5,
                                              .type = "_NET_WM_WINDOW_TYPE_DIALOG", .states = {"_NET_WM_STATE_ABOVE"},
                                              .transientFor = parent, .colour = 0x30C060});
    ASSERT_NE(window, XCB_WINDOW_NONE);

    EXPECT_EQ(property(c, window, desktop.atom("_NET_WM_NAME")), "Réglages");
    EXPECT_EQ(desktop.classOf(window), "Prefs");
    EXPECT_EQ(cardinal(c, window, desktop.atom("_NET_WM_PID")), 4242u);
    // Opacity is stored as a share of 0xFFFFFFFF: half of it is 2147483647.5, and with the
    // fraction dropped that is 0x7FFFFFFF.
    EXPECT_EQ(cardinal(c, window, desktop.atom("_NET_WM_WINDOW_OPACITY")), 0x7FFFFFFFu);
    EXPECT_EQ(cardinal(c, window, desktop.atom("_NET_WM_WINDOW_TYPE")), desktop.atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(cardinal(c, window, XCB_ATOM_WM_TRANSIENT_FOR), parent);
    EXPECT_TRUE(hasState(desktop, window, "_NET_WM_STATE_ABOVE"));
    const auto listed = desktop.clientList();
    EXPECT_NE(std::find(listed.begin(), listed.end(), window), listed.end());

    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->width, 240);
    EXPECT_EQ(geometry->height, 160);
    std::free(geometry);
    // 120, 80 is the middle of the 240 by 160 window. The server translates it to root
    // coordinates, because the manager's frame can shift the window from the 300, 200 asked for.
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, desktop.root(), 120, 80), nullptr);
    ASSERT_NE(at, nullptr);
    // The full colour is expected although the window asks for half opacity: nothing on this
    // desktop blends it.
    EXPECT_EQ(pixelAt(c, desktop.root(), at->dst_x, at->dst_y), 0x30C060u);
    std::free(at);
}

TEST(WindowDesktop, IconifyMapMoveRaiseAndUnmapAreDoneByTheManager) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t first = desktop.make({.title = "First", .x = 50, .y = 50});
    const xcb_window_t second = desktop.make({.title = "Second", .x = 100, .y = 100});
    ASSERT_NE(first, XCB_WINDOW_NONE);
    ASSERT_NE(second, XCB_WINDOW_NONE);

    ASSERT_TRUE(desktop.iconify(first));
    // Read straight after the call, so `iconify` has to return only once the manager has set the
    // state.
    EXPECT_TRUE(hasState(desktop, first, "_NET_WM_STATE_HIDDEN"));
    const auto listed = desktop.clientList();
    EXPECT_NE(std::find(listed.begin(), listed.end(), first), listed.end()) << "an iconified window stays managed";
    ASSERT_TRUE(desktop.map(first));
    EXPECT_FALSE(hasState(desktop, first, "_NET_WM_STATE_HIDDEN"));

    ASSERT_TRUE(desktop.move(first, 600, 300));
    EXPECT_EQ(desktop.framePosition(first), std::make_pair(600, 300));

    // Raising the second window first makes the next raise change the order; otherwise the first
    // could pass by being on top already.
    ASSERT_TRUE(desktop.raise(second));
    ASSERT_TRUE(desktop.raise(first));
    // The stacking list runs from bottom to top, so the last entry is the topmost window.
    EXPECT_EQ(desktop.stacking().back(), first);

    ASSERT_TRUE(desktop.unmap(second));
    EXPECT_FALSE(desktop.viewable(second));
    ASSERT_TRUE(desktop.map(second));
}

TEST(WindowDesktop, PopUpIsLeftToItself) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t menu = desktop.make({.x = 10, .y = 20, .width = 90, .height = 60, .overrideRedirect = true});
    ASSERT_NE(menu, XCB_WINDOW_NONE);
    const auto listed = desktop.clientList();
    // An override-redirect window bypasses the manager, so it is missing from the client list, and
    // the move below has to work without the manager's help.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), menu), listed.end());
    ASSERT_TRUE(desktop.move(menu, 200, 210));
}

TEST(WindowDesktop, RealClientsComeUpManaged) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const struct {
        std::vector<std::string> argv;
        std::string windowClass;
    } programs[] = {{{"xterm", "-T", "Notes"}, "XTerm"}, {{"xclock"}, "XClock"}, {{"xeyes"}, "XEyes"}, {{"xmessage", "hello"}, "Xmessage"}};
    for (const auto& program : programs) {
        const auto client = desktop.run(program.argv, program.windowClass);
        // These are expectations, not assertions, so one program that fails to start doesn't keep
        // the rest from being tried.
        EXPECT_GT(client.pid, 0) << program.argv[0];
        EXPECT_NE(client.window, XCB_WINDOW_NONE) << program.argv[0];
    }
    // Asked after the loop, so the xterm started first must still be managed once the other three
    // have come up.
    EXPECT_TRUE(desktop.manager().clientTitled("Notes"));
}

}  // namespace
}  // namespace velkora::testing
