// Pointer moves and new pointer pictures told by a private Xvfb, through the pointer screen and the
// picture source the sender reads.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/capture/XFixesCursorImageSource.h"
#include "platform/linux/x11/input/XPointerChanges.h"
#include "platform/linux/x11/XServerConnection.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// How many times each kind of change was told.
struct Told {
    void note(int& count) {
        // The count changes under the same mutex the waiter holds while checking it, so a change
        // can't slip in between its check and its sleep.
        std::lock_guard guard(mutex);
        ++count;
        changed.notify_all();
    }
    bool waitFor(const int& count, int atLeast) {
        // The count comes by reference and is read again at each wake-up. A change told before the
        // wait began counts too, since the predicate is checked first. False means 5 s went by.
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, 5s, [&] { return count >= atLeast; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int moves = 0;
    int pictures = 0;
};

struct PointerChanges : ::testing::Test {
    PointerChanges() {
        // A constructor can't use ASSERT_*, because those return a value-less result. Each failure
        // returns early instead and leaves null pointers, which the test asserts on before using
        // them.
        if (server.display().empty()) return;
        auto opened = XServerConnection::open(server.display());
        if (!opened) return;
        connection = *opened;
        auto watch = XPointerChanges::open(server.display());
        if (!watch) return;
        changes = *watch;
        // The screen and the picture source share one change watch, so the test can show that each
        // kind of change reaches the right one.
        if (auto screen = RandrPointerScreen::open(connection, changes)) pointerScreen = *screen;
        if (auto source = XFixesCursorImageSource::open(connection, changes)) pictures = *source;
    }
    // Another program's connection, as the one moving the pointer or changing its picture; open while the
    // test runs, so what it made stays.
    void onOtherConnection(const std::function<void(xcb_connection_t*, xcb_window_t)>& act) {
        if (!other) {
            auto opened = XServerConnection::open(server.display());
            // A failure here leaves this method only; the calling test goes on.
            ASSERT_TRUE(opened);
            other = *opened;
        }
        act(other->get(), other->root());
        // The server answers a client's requests in order, so once this reply is in, it has
        // handled everything `act` sent.
        free(xcb_get_input_focus_reply(other->get(), xcb_get_input_focus(other->get()), nullptr));  // done
    }

    // Declared first, so the server is destroyed last, after the connections to it.
    testing::TestXServer server = testing::TestXServer::xvfb(640, 480);
    std::shared_ptr<XServerConnection> connection;
    std::shared_ptr<XPointerChanges> changes;
    std::shared_ptr<RandrPointerScreen> pointerScreen;
    std::shared_ptr<XFixesCursorImageSource> pictures;
    std::shared_ptr<XServerConnection> other;
    Told told;
};

TEST_F(PointerChanges, AMoveAndANewPictureAreToldEachToItsOwnWatchers) {
    ASSERT_TRUE(changes && pointerScreen && pictures) << "Xvfb, its connection or the change watch did not come up";
    // The returned watch has to be kept: letting go of it ends the telling, as the second half of
    // the test does on purpose.
    auto moves = pointerScreen->watchChanges([this] { told.note(told.moves); });
    auto shown = pictures->watchChanges([this] { told.note(told.pictures); });
    ASSERT_TRUE(moves && shown);

    onOtherConnection([](xcb_connection_t* c, xcb_window_t root) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 300, 200, 0);
    });
    ASSERT_TRUE(told.waitFor(told.moves, 1)) << "the move was not told";
    EXPECT_EQ(pointerScreen->pointer(), (ScreenPoint{300, 200}));

    const auto before = pictures->current();
    onOtherConnection([](xcb_connection_t* c, xcb_window_t root) {
        const xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        const xcb_cursor_t hand = xcb_generate_id(c);
        // Glyph 58 of the cursor font is the shape and 59 its mask, drawn in black on white.
        xcb_create_glyph_cursor(c, hand, font, font, 58, 59, 0, 0, 0, 0xffff, 0xffff, 0xffff);  // the hand
        xcb_change_window_attributes(c, root, XCB_CW_CURSOR, &hand);
    });
    ASSERT_TRUE(told.waitFor(told.pictures, 1)) << "the new picture was not told";
    const auto after = pictures->current();
    ASSERT_TRUE(before) << "before";
    ASSERT_TRUE(after) << "after";
    EXPECT_NE(before->image.rgba, after->image.rgba);

    // A dropped watch hears no more: a move, then a picture change, which is told after the move.
    moves.reset();
    // Read only after the watch is dropped, and under the lock. The earlier move may have been
    // told more than once, so the count is remembered instead of taken to be 1.
    const int movesTold = [&] {
        std::lock_guard guard(told.mutex);
        return told.moves;
    }();
    onOtherConnection([](xcb_connection_t* c, xcb_window_t root) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 100, 100, 0);
    });
    onOtherConnection([](xcb_connection_t* c, xcb_window_t root) {
        // No cursor on the root window brings back the server's default picture, a second change
        // to be told.
        const uint32_t none = XCB_NONE;
        xcb_change_window_attributes(c, root, XCB_CW_CURSOR, &none);
    });
    // This wait is the fence: the picture change came after the move, so once it is told, a move
    // still being watched would have been counted already. No fixed sleep is needed to prove that
    // nothing came.
    ASSERT_TRUE(told.waitFor(told.pictures, 2)) << "the default picture was not told";
    std::lock_guard guard(told.mutex);
    EXPECT_EQ(told.moves, movesTold);
}

}  // namespace
}  // namespace velkora
