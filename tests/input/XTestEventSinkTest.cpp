// The XTEST backend against a private Xvfb: what it posts is read back as an X client sees it.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "input/DeviceInputInjector.h"
#include "platform/linux/x11/displays/RandrMonitorRequests.h"
#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/input/XTestEventSink.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

struct XTestFixture : ::testing::Test {
    // One Xvfb serves the whole suite, as starting it for each test would be slow. The connections
    // are opened anew for each test.
    static void SetUpTestSuite() { server = new testing::TestXServer(testing::TestXServer::xvfb(1280, 800)); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks `client` first.
    void SetUp() override {
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        auto connection = XServerConnection::open(server->display());
        ASSERT_TRUE(connection) << connection.error().message;
        auto sinkOr = XTestEventSink::open(*connection);
        ASSERT_TRUE(sinkOr) << sinkOr.error().message;
        auto screenOr = RandrPointerScreen::open(*connection);
        ASSERT_TRUE(screenOr) << screenOr.error().message;
        sink = *sinkOr;
        screen = *screenOr;
        // A connection of the test's own, apart from the one the sink posts on, so it hears events
        // as any other program would.
        client = xcb_connect(server->display().c_str(), nullptr);
        // xcb_connect returns a connection object even when it fails, so the error is asked for
        // instead of comparing with null.
        ASSERT_FALSE(xcb_connection_has_error(client));
        root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
    }
    void TearDown() override {
        if (client) xcb_disconnect(client);
    }

    // A focused window that reports key presses.
    xcb_window_t focusedWindow() {
        const xcb_window_t window = xcb_generate_id(client);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(client, window);
        // Focus can go only to a window that is viewable, so the map request has to come first.
        xcb_set_input_focus(client, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        // Waits until the server has handled the requests above. Without it a key posted on the
        // sink's connection could arrive before the window has the focus, and be lost to it.
        free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        return window;
    }
    // A mapped window over the whole screen that hears the events of `mask`.
    xcb_window_t screenWideWindow(uint32_t mask) {
        const xcb_window_t window = xcb_generate_id(client);
        xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1280, 800, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(client, window);
        // The same round trip: the window must cover the screen before another connection posts a
        // click or a wheel notch.
        free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        return window;
    }
    // The next key press the window gets, waiting up to 5 s.
    std::unique_ptr<xcb_key_press_event_t, decltype(&free)> nextKeyPress() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // xcb hands over events allocated with malloc. One that isn't a key press is freed
            // here, and the one returned passes to the unique_ptr, whose deleter is free.
            if (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
                // The top bit of the type only marks events sent by another client, so it is
                // masked off before comparing.
                if ((event->response_type & 0x7F) == XCB_KEY_PRESS)
                    return {reinterpret_cast<xcb_key_press_event_t*>(event), &free};
                free(event);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Null after 5 s of waiting, so callers have to check the result before reading it.
        return {nullptr, &free};
    }
    xcb_keysym_t keysymOf(xcb_keycode_t keycode) {
        auto* map = xcb_get_keyboard_mapping_reply(client, xcb_get_keyboard_mapping(client, keycode, 1), nullptr);
        // The first entry is the key's symbol without Shift. A missing reply gives 0, and freeing
        // a null map does nothing.
        xcb_keysym_t sym = map && map->keysyms_per_keycode ? xcb_get_keyboard_mapping_keysyms(map)[0] : 0;
        free(map);
        return sym;
    }

    static testing::TestXServer* server;
    std::shared_ptr<XTestEventSink> sink;
    std::shared_ptr<RandrPointerScreen> screen;
    xcb_connection_t* client = nullptr;
    xcb_window_t root = 0;
};
testing::TestXServer* XTestFixture::server = nullptr;

TEST_F(XTestFixture, AMoveToTheMiddleOfTheMonitorPutsThePointerThere) {
    const auto monitors = screen->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (ScreenRect{0, 0, 1280, 800}));
    EXPECT_FALSE(screen->monitorNames()[monitors[0].id].empty());

    LockBox<bool> grant{true};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    DeviceInputInjector injector({monitors[0].id, &grant, &gate, nullptr, nullptr, nullptr}, sink, screen, nullptr);
    // Inside a lambda ASSERT_TRUE leaves only the lambda. A refusal skips the move, is recorded as
    // a failure, and the check below still runs.
    injector.withEpisode({}, [&] {
        ASSERT_TRUE(injector.checkInputAllowed(LockScreenInputEvent{LockScreenInputEvent::Motion{1}}));
        injector.pointer().moveTo(0.5, 0.5);
    });
    // 0.5 * 1280 = 640 and 0.5 * 800 = 400.
    EXPECT_EQ(screen->pointer(), (ScreenPoint{640, 400}));
}

// The monitor list comes from what the pointer screen keeps while nothing changed: a server grabbed by
// another client answers nobody else, yet the list is there.
TEST_F(XTestFixture, TheMonitorListIsKeptAndReadAgainAfterARandrChange) {
    // Also makes sure the list has been read once before the server is grabbed.
    ASSERT_EQ(screen->monitors().size(), 1u);
    xcb_grab_server(client);
    // The round trip proves the grab is in force before the other thread asks for the list.
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
    // Asked on its own thread, since a call that needed the server would block until the grab
    // ends, and this thread is the one that has to end it.
    auto whileGrabbed = std::async(std::launch::async, [&] { return screen->monitors(); });
    const bool answered = whileGrabbed.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // The grab must end before get() below: a reader stuck on the server would otherwise never
    // finish, and the test would hang instead of failing.
    xcb_ungrab_server(client);
    // xcb keeps requests in a buffer, so the ungrab takes effect only once it is flushed.
    xcb_flush(client);
    EXPECT_TRUE(answered) << "the list took a round trip to a grabbed server";
    EXPECT_EQ(whileGrabbed.get().size(), 1u);

    // A monitor this process sets or deletes is seen at once, before any event could tell of it.
    auto* name = xcb_intern_atom_reply(client, xcb_intern_atom(client, 0, 9, "VK-KEPT-1"), nullptr);
    ASSERT_TRUE(name);
    const xcb_atom_t atom = name->atom;
    free(name);
    xcb_randr_monitor_info_t added{};
    added.name = atom;
    added.width = 640;
    added.height = 400;
    added.width_in_millimeters = 160;
    added.height_in_millimeters = 100;
    // A result of 0 means the server reported no error.
    ASSERT_EQ(randrMonitorRequest(client, setRandrMonitor(client, root, added, {})), 0);
    const auto monitors = screen->monitors();
    // The new monitor adds to the one covering the whole screen and doesn't replace it, even
    // though the two overlap.
    EXPECT_EQ(monitors.size(), 2u);
    EXPECT_TRUE(std::any_of(monitors.begin(), monitors.end(),
                            [](const ScreenMonitor& m) { return m.bounds == ScreenRect{0, 0, 640, 400}; }));
    ASSERT_EQ(randrMonitorRequest(client, xcb_randr_delete_monitor_checked(client, root, atom)), 0);
    EXPECT_EQ(screen->monitors().size(), 1u);
}

TEST_F(XTestFixture, AKeyWithCommandTypesItsLetterWithOnlySuperHeld) {
    focusedWindow();
    LockBox<bool> grant{true};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    DeviceInputInjector injector({0, &grant, &gate, nullptr, nullptr, nullptr}, sink, screen, nullptr);
    injector.withEpisode({}, [&] {
        // A name that is no modifier, here "bogus", is left out and the rest of the set still
        // counts.
        injector.keyboard().pressKey(KEY_A, modifierSetFromNames(nlohmann::json{"command", "bogus"}), false);
    });
    // X keycodes are the evdev codes plus 8, so KEY_A, 30, arrives as 38. Super's press is
    // reported to the window first and is skipped below; the loop also ends on null, when nothing
    // more came.
    auto press = nextKeyPress();
    while (press && press->detail != KEY_A + 8) press = nextKeyPress();  // past Super's own press
    ASSERT_TRUE(press);
    EXPECT_EQ(keysymOf(press->detail), xcb_keysym_t('a'));
    // The state of a key event holds the modifiers that were down just before it, so Super has to
    // be pressed ahead of the letter. Mod4 is Super here. Masking leaves out the lock modifiers,
    // which don't matter to this test.
    EXPECT_EQ(press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4),
              XCB_MOD_MASK_4);
}

// What an X client under the pointer hears of the wheel: the buttons of its presses, in order.
TEST_F(XTestFixture, EveryWheelNotchReachesTheScreenAsOneButtonPress) {
    const xcb_window_t window = screenWideWindow(XCB_EVENT_MASK_BUTTON_PRESS);
    LockBox<bool> grant{true};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    DeviceInputInjector injector({screen->monitors().at(0).id, &grant, &gate, nullptr, nullptr, nullptr}, sink, screen, nullptr);
    // Button events go to the window under the pointer, so it is put over the window before the
    // first notch.
    injector.withEpisode({}, [&] { injector.pointer().moveTo(0.5, 0.5); });

    auto presses = [&](size_t expected) {
        std::vector<uint8_t> buttons;
        // Until the expected number came (or 5 s went), then a little longer for any extra.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Set once the expected number is there, so the short extra wait starts only once and
        // further events can't keep extending it.
        bool settling = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
                if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS)
                    buttons.push_back(reinterpret_cast<xcb_button_press_event_t*>(event)->detail);
                free(event);
                continue;
            }
            if (!settling && buttons.size() >= expected) {
                settling = true;
                // Without these 200 ms the function would return at the expected count, and a
                // notch posted twice would go unnoticed until a later check.
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return buttons;
    };
    auto scroll = [&](double notchesY) {
        injector.withEpisode({}, [&] {
            // The second argument makes the wheel act at the cursor, so no pointer move is posted.
            // The notches are passed beside the delta, five units of delta to a notch.
            injector.pointer().scroll(false, true, 0, notchesY * 5, WheelNotchCarry::Notches{0, notchesY});
        });
    };
    for (int i = 0; i < 6; ++i) scroll(-1);
    // In X a wheel notch is a button press: 4 is up and 5 is down. Six notches must give six
    // presses, neither joined nor lost.
    EXPECT_EQ(presses(6), std::vector<uint8_t>(6, 5)) << "six notches down";
    scroll(1);
    scroll(-1);
    // Turning the wheel back must not cancel out: +1 and then -1 are two presses, not none.
    EXPECT_EQ(presses(2), (std::vector<uint8_t>{4, 5})) << "up, then down";
    // Twelve steps of 10/120 add up to one notch and so to one press. Each step is an episode of
    // its own, so the fraction has to be carried from one to the next.
    for (int i = 0; i < 12; ++i) scroll(10.0 / 120);
    EXPECT_EQ(presses(1), std::vector<uint8_t>{4}) << "120 pixels of a touchpad";
    xcb_destroy_window(client, window);
    xcb_flush(client);
}

// A pencil stroke as an X client sees it: a press of button 1 where the pen touched, the pointer dragged,
// the release where it lifted; a stroke cut short by a release of everything still lets go.
TEST_F(XTestFixture, APenStrokePressesDragsAndReleasesTheFirstButton) {
    // Motion is asked for only while button 1 is held, so the hover and the move to the start of a
    // stroke leave no line.
    const xcb_window_t window =
        screenWideWindow(XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_1_MOTION);
    LockBox<bool> grant{true};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    DeviceInputInjector injector({screen->monitors().at(0).id, &grant, &gate, nullptr, nullptr, nullptr}, sink, screen, nullptr);
    // Each phase runs in its own episode, as separate messages would, so the stroke's held button
    // has to last from one to the next.
    auto penAt = [&](const char* phase, double x, double y) {
        injector.withEpisode({}, [&] {
            ASSERT_TRUE(injector.checkInputAllowed(LockScreenInputEvent{LockScreenInputEvent::Motion{3}}));
            injector.pen().inject(phase, x, y, 0.5, 0, 1);
        });
    };
    // "press 1 at 320,200", "drag at 480,300", "release 1 at 640,400", until `last` came or 5 s went.
    auto heard = [&](const std::string& last) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && (lines.empty() || lines.back() != last)) {
            xcb_generic_event_t* event = xcb_poll_for_event(client);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                // xcb declares the release event as the same struct as the press event, so one
                // cast serves both.
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(event);
                lines.push_back(std::string(type == XCB_BUTTON_PRESS ? "press " : "release ") + std::to_string(b->detail) +
                                " at " + std::to_string(b->root_x) + "," + std::to_string(b->root_y));
            } else if (type == XCB_MOTION_NOTIFY) {
                auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                lines.push_back("drag at " + std::to_string(m->root_x) + "," + std::to_string(m->root_y));
            }
            free(event);
        }
        return lines;
    };
    penAt("hover", 0.25, 0.25);
    penAt("down", 0.25, 0.25);
    penAt("move", 0.375, 0.375);
    penAt("up", 0.5, 0.5);
    // On 1280 by 800, 0.25 is 320,200, 0.375 is 480,300 and 0.5 is 640,400. The lift is at a new
    // place, so the pointer is dragged there before the button goes up; that is the second drag
    // line.
    EXPECT_EQ(heard("release 1 at 640,400"),
              (std::vector<std::string>{"press 1 at 320,200", "drag at 480,300", "drag at 640,400", "release 1 at 640,400"}));

    penAt("down", 0.25, 0.25);
    // No "up" ever comes for this stroke. The release lands where the pointer is, at 320,200, with
    // no drag before it.
    injector.releaseAll();
    EXPECT_EQ(heard("release 1 at 320,200"), (std::vector<std::string>{"press 1 at 320,200", "release 1 at 320,200"}));
    xcb_destroy_window(client, window);
    xcb_flush(client);
}

TEST_F(XTestFixture, TextTypesCharactersTheKeymapDoesNotHave) {
    focusedWindow();
    sink->typeCharacter(U'\u00e9');
    auto press = nextKeyPress();
    ASSERT_TRUE(press);
    // Latin-1 characters have their own code as keysym, so U+00E9 is 0xE9. The mapping is fetched
    // after the press has come, so the key that was typed must still carry the character at that
    // time.
    EXPECT_EQ(keysymOf(press->detail), 0xE9u);
    sink->typeCharacter(U'\u03a9');
    press = nextKeyPress();
    ASSERT_TRUE(press);
    // Other characters can be written as 0x01000000 plus their code point, which makes U+03A9
    // 0x010003A9. This second character also shows that the first one didn't use up the means of
    // typing it.
    EXPECT_EQ(keysymOf(press->detail), 0x010003A9u);
}

// Xorg keeps device motion inside the areas CRTCs show; a monitor added beside the main one has a spare
// CRTC of its own, so the pointer goes there and back, and a click lands where it was sent.
TEST(XTestOnXorg, ThePointerReachesAndClicksOnAnAddedMonitor) {
    testing::TestXServer server = testing::TestXServer::dummyXorg(1024, 768);
    ASSERT_FALSE(server.display().empty()) << "the dummy Xorg did not start";
    // Takes the display's name, not a connection, so the monitor is added before the sink and the
    // screen under test are opened.
    RandrVirtualMonitors factory(server.display());
    ASSERT_TRUE(factory.connected());
    auto added = factory.make({"Beside", 1, 2, 3, 800, 600, {200, 150}});
    ASSERT_TRUE(added);
    ASSERT_TRUE(added->applySettings({800, 600, 60, 1}));

    auto connection = XServerConnection::open(server.display());
    ASSERT_TRUE(connection) << connection.error().message;
    auto screen = RandrPointerScreen::open(*connection);
    ASSERT_TRUE(screen) << screen.error().message;
    auto sink = XTestEventSink::open(*connection);
    ASSERT_TRUE(sink) << sink.error().message;
    const auto monitors = (*screen)->monitors();
    // Monitors are looked up by their bounds because their ids aren't known beforehand. No match
    // gives an empty optional, which the assertion below turns into a failure that tells how many
    // monitors there were.
    auto find = [&](ScreenRect bounds) {
        auto it = std::find_if(monitors.begin(), monitors.end(), [&](const ScreenMonitor& m) { return m.bounds == bounds; });
        return it == monitors.end() ? std::optional<uint32_t>() : it->id;
    };
    // The main monitor is 1024 wide, so the one added beside it starts at x 1024.
    const auto beside = find({1024, 0, 800, 600}), main = find({0, 0, 1024, 768});
    ASSERT_TRUE(beside && main) << monitors.size() << " monitors";

    xcb_connection_t* client = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(client));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
    const xcb_window_t window = xcb_generate_id(client);
    const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    // Covers the added monitor and nothing of the main one, so a click on the main one is never
    // heard here.
    xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, 1024, 0, 800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(client, window);
    // Makes sure the window is mapped before the first click is posted on the other connection.
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    // "press 1 at 400,300 (1424,300)": the window's own point and the root's.
    auto nextButton = [&]() -> std::string {
        // Each call has its own 5 s. Events that aren't button events leave the line empty and are
        // passed over, and "nothing" marks a timeout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(client);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const uint8_t type = event->response_type & 0x7F;
            std::string line;
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(event);
                line = std::string(type == XCB_BUTTON_PRESS ? "press " : "release ") + std::to_string(b->detail) + " at " +
                       std::to_string(b->event_x) + "," + std::to_string(b->event_y) + " (" + std::to_string(b->root_x) + "," +
                       std::to_string(b->root_y) + ")";
            }
            free(event);
            if (!line.empty()) return line;
        }
        return "nothing";
    };

    LockBox<bool> grant{true};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    // A new injector for each click, bound to the monitor it aims at. Only the server's pointer
    // carries over from one click to the next, so each one really starts on the monitor used
    // before.
    auto click = [&](uint32_t monitor, double x, double y) {
        DeviceInputInjector injector({monitor, &grant, &gate, nullptr, nullptr, nullptr}, *sink, *screen, nullptr);
        injector.withEpisode({}, [&] {
            ASSERT_TRUE(injector.checkInputAllowed(LockScreenInputEvent{LockScreenInputEvent::Motion{1}}));
            // Without a point of its own the press acts where the pointer is, so the move has to
            // come first.
            injector.pointer().moveTo(x, y);
            injector.pointer().pressButton(MouseButton::left, false);
            injector.pointer().releaseButton(MouseButton::left);
        });
    };
    // From the main monitor onto the added one, back, and onto it again.
    click(*beside, 0.5, 0.5);
    // 1024 + 0.5 * 800 = 1424 and 0.5 * 600 = 300. The window starts at 1024,0, so its own point
    // for the same click is 400,300.
    EXPECT_EQ((*screen)->pointer(), (ScreenPoint{1424, 300}));
    EXPECT_EQ(nextButton(), "press 1 at 400,300 (1424,300)");
    EXPECT_EQ(nextButton(), "release 1 at 400,300 (1424,300)");
    click(*main, 0.25, 0.25);
    // 0.25 * 1024 = 256 and 0.25 * 768 = 192. Only the pointer is checked, as the window doesn't
    // lie there.
    EXPECT_EQ((*screen)->pointer(), (ScreenPoint{256, 192}));
    click(*beside, 0.75, 0.25);
    EXPECT_EQ((*screen)->pointer(), (ScreenPoint{1624, 150}));
    // 1024 + 0.75 * 800 = 1624, which is 600 in the window. Had the click on the main monitor
    // landed on the added one, its press would be first in the queue and fail this check.
    EXPECT_EQ(nextButton(), "press 1 at 600,150 (1624,150)");
    EXPECT_EQ(nextButton(), "release 1 at 600,150 (1624,150)");
    xcb_disconnect(client);
}

}  // namespace
}  // namespace velkora
