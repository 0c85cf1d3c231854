// The X server's windows as the catalog's lister reads them from a desktop that openbox manages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <future>

#include "platform/linux/x11/capture/X11ShareableContent.h"
#include "support/WindowDesktop.h"

namespace velkora {
namespace {

using testing::WindowDesktop;

// Turns the lister's callback into a plain return value. Capturing `answer` by reference holds
// because `get` blocks until the callback has set it. The callback must run exactly once: a second
// `set_value` throws, and the wait has no time limit.
Result<ShareableContentSnapshot> listOnce(X11ShareableContent& lister) {
    std::promise<Result<ShareableContentSnapshot>> answer;
    lister.list([&](Result<ShareableContentSnapshot> content) { answer.set_value(std::move(content)); });
    return answer.get_future().get();
}

// The pointer leads into the snapshot's own list, so it is good only until that snapshot is
// destroyed or assigned over. Null means the window is not listed.
const ListedWindow* find(const ShareableContentSnapshot& content, uint32_t id) {
    for (const auto& window : content.windows)
        if (window.windowID == id) return &window;
    return nullptr;
}

TEST(X11WindowListing, ReadsWhatTheManagerAndTheClientsSay) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t editor = desktop.make({.title = "Café notes", .instance = "editor", .windowClass = "Editor", .pid = 4321,
                                              .x = 100, .y = 120, .width = 500, .height = 300});
    // No type is given here, only an owner, and the listing is still expected to call the window a
    // dialog.
    const xcb_window_t dialog = desktop.make({.title = "Save?", .instance = "editor", .windowClass = "Editor", .pid = 4321,
                                              .width = 200, .height = 100, .opacity = 0.25, .transientFor = editor,
                                              .groupLeader = editor});
    const xcb_window_t panel = desktop.make({.title = "panel", .instance = "panel", .windowClass = "Panel",
                                             .type = "_NET_WM_WINDOW_TYPE_DOCK"});
    const xcb_window_t floating = desktop.make({.title = "Clock", .instance = "clock", .windowClass = "Clock",
                                                .states = {"_NET_WM_STATE_ABOVE"}});
    const xcb_window_t menu = desktop.make({.title = "Menu", .type = "_NET_WM_WINDOW_TYPE_UTILITY"});
    for (xcb_window_t w : {editor, dialog, panel, floating, menu}) ASSERT_NE(w, XCB_WINDOW_NONE);
    // Four more windows were made after the editor, so it is brought back up before the listing
    // that expects it to be the active one.
    ASSERT_TRUE(desktop.raise(editor));

    X11ShareableContent lister(desktop.display());
    auto content = listOnce(lister);
    ASSERT_TRUE(content.ok()) << content.error().message;

    const ListedWindow* listed = find(*content, editor);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->title, "Café notes");
    EXPECT_EQ(listed->wmClass, "Editor");
    EXPECT_EQ(listed->processID, 4321);
    EXPECT_EQ(listed->kind, WindowKind::normal);
    EXPECT_TRUE(listed->onScreen);
    EXPECT_TRUE(listed->active);
    EXPECT_DOUBLE_EQ(listed->opacity, 1.0);
    // Compared with the size the client asked for, so the manager's decorations are not counted
    // in.
    EXPECT_EQ(listed->frame.width, 500);
    EXPECT_EQ(listed->frame.height, 300);

    const ListedWindow* saving = find(*content, dialog);
    ASSERT_NE(saving, nullptr);
    EXPECT_EQ(saving->kind, WindowKind::dialog);
    EXPECT_EQ(saving->transientFor, editor);
    EXPECT_EQ(saving->groupLeader, editor);
    EXPECT_EQ(listed->groupLeader, 0u) << "no hints, no group";
    // The opacity passes through a 32-bit integer, which can't hold a quarter exactly:
    // 1073741823.75 loses its fraction and reads back about 2e-10 too low, far inside the
    // tolerance.
    EXPECT_NEAR(saving->opacity, 0.25, 1e-6);
    EXPECT_FALSE(saving->active);
    ASSERT_NE(find(*content, panel), nullptr);
    EXPECT_EQ(find(*content, panel)->kind, WindowKind::dock);
    ASSERT_NE(find(*content, floating), nullptr);
    EXPECT_TRUE(find(*content, floating)->above);
    ASSERT_NE(find(*content, menu), nullptr);
    EXPECT_EQ(find(*content, menu)->kind, WindowKind::other);
    ASSERT_TRUE(content->existing);
    // `existing` maps a window ID to its process ID; `at` throws if the window is missing, which
    // also fails the test.
    EXPECT_EQ(content->existing->at(editor), 4321);

    // Iconified it is off screen but still managed; destroyed it is gone from both lists.
    ASSERT_TRUE(desktop.iconify(editor));
    desktop.destroy(panel);
    // This replaces the first snapshot, so `listed` and `saving` are dangling from here on and
    // each window is looked up again.
    content = listOnce(lister);
    ASSERT_TRUE(content.ok());
    ASSERT_NE(find(*content, editor), nullptr);
    EXPECT_FALSE(find(*content, editor)->onScreen);
    EXPECT_TRUE(content->existing->count(editor));
    EXPECT_EQ(find(*content, panel), nullptr);
    lister.stop();
}

TEST(X11WindowListing, OddPropertyBytesReadAsNotSetOrRepaired) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t window = desktop.make({.title = "placeholder", .instance = "odd", .windowClass = "Odd"});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    // 0xFF and 0xC0 never occur in valid UTF-8, and 0x80 is a continuation byte with nothing
    // before it to continue. Each becomes its own U+FFFD (EF BF BD), which makes three in the
    // expected title, while the letters around them stay. The `z` also ends the last escape; a hex
    // digit there would be read as part of it.
    desktop.setProperty(window, "_NET_WM_NAME", desktop.atom("UTF8_STRING"), 8, std::string("ab\xFF\xC0\x80z"));
    desktop.setProperty(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 8, "12");  // wrong format
    // Two bytes as one 16-bit item, where an opacity is a single 32-bit one; the window then
    // counts as fully opaque.
    desktop.setProperty(window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 16, "xy");

    X11ShareableContent lister(desktop.display());
    auto content = listOnce(lister);
    ASSERT_TRUE(content.ok());
    const ListedWindow* listed = find(*content, window);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->title, "ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    // Read as not set: the process is the one the server knows made the window, this test's own.
    EXPECT_EQ(listed->processID, getpid());
    EXPECT_DOUBLE_EQ(listed->opacity, 1.0);
    lister.stop();
}

// xeyes names no process of its own (no _NET_WM_PID), as many programs of the older toolkits don't; the
// listing takes its process from the X server, which is what ties the window to the desktop entry that
// started it.
TEST(X11WindowListing, AWindowWhoseProgramNamesNoProcessHasTheProcessThatMadeIt) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto eyes = desktop.run({"xeyes"}, "XEyes");
    ASSERT_NE(eyes.window, XCB_WINDOW_NONE);
    {
        // Only the type matters here. The server answers even for a property that doesn't exist,
        // with type None, so a null reply means the request failed and not that the property is
        // absent.
        auto* named = xcb_get_property_reply(desktop.connection(),
                                             xcb_get_property(desktop.connection(), 0, eyes.window, desktop.atom("_NET_WM_PID"), XCB_ATOM_ANY, 0, 1), nullptr);
        ASSERT_TRUE(named);
        const bool says = named->type != XCB_ATOM_NONE;
        // Freed before the assertion below, which leaves the test at once when it fails.
        free(named);
        ASSERT_FALSE(says) << "xeyes names its process now: the case is not shown";
    }

    X11ShareableContent lister(desktop.display());
    auto content = listOnce(lister);
    ASSERT_TRUE(content.ok()) << content.error().message;
    const ListedWindow* listed = find(*content, eyes.window);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->processID, eyes.pid);
    ASSERT_TRUE(content->existing);
    // The map of existing windows must give the same process as the listed window, although the
    // window itself names none.
    EXPECT_EQ(content->existing->at(eyes.window), eyes.pid);
    lister.stop();
}

}  // namespace
}  // namespace velkora
