// Where a button's click came from, on a private Xvfb: an XTEST click (the way a device's pointer
// reaches this desktop) and a click a client sends are never this computer's own input, a click made in
// code is unknown, and a release from a real device is this computer's own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "receiver/video/XDisplayFixture.h"
#include "views/guard/InputOriginTracker.h"
#include "views/guard/PhysicalInputWatch.h"

namespace velkora::testing {
namespace {

const XDisplayEnvironment& displayEnvironment = XDisplayEnvironment::shared();

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

QPoint centreOf(QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

struct Device {
    uint16_t id = 0;
    uint16_t type = 0;
    std::string name;
};

std::vector<Device> devices(xcb_connection_t* c) {
    std::vector<Device> found;
    auto* reply = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!reply) return found;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem; xcb_input_xi_device_info_next(&it))
        found.push_back({it.data->deviceid, it.data->type,
                         std::string(xcb_input_xi_device_info_name(it.data), size_t(xcb_input_xi_device_info_name_length(it.data)))});
    std::free(reply);
    return found;
}

class ClickOrigin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tracker_.active()) << "the tracker reads the server's events";
        button_.setGeometry(200, 200, 160, 60);
        watch_ = new ButtonClickOrigin(button_, tracker_, [this](InputOrigin origin) { clicks_.push_back(origin); });
        button_.show();
        ASSERT_TRUE(spinUntil([&] { return button_.windowHandle() && button_.windowHandle()->isExposed(); }, [] {}));
        settle(100);
    }

    xcb_connection_t* c_ = displayEnvironment.connection();
    InputOriginTracker tracker_;
    QPushButton button_{"Remove"};
    ButtonClickOrigin* watch_ = nullptr;  // owned by the button
    std::vector<InputOrigin> clicks_;
};

TEST_F(ClickOrigin, AnXTestClickIsInjected) {
    const QPoint at = centreOf(button_);
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootOf(c_), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c_);
    ASSERT_TRUE(spinUntil([&] { return !clicks_.empty(); }, [] {}, 5)) << "the click reached the button";
    EXPECT_EQ(clicks_, std::vector<InputOrigin>{InputOrigin::injected});

    // A click made in code afterwards has no event of its own.
    button_.click();
    EXPECT_EQ(clicks_.back(), InputOrigin::unknown);
}

TEST_F(ClickOrigin, AClickAClientSendsIsNeverThisComputersOwn) {
    const QPoint local = button_.rect().center();
    const QPoint global = centreOf(button_);
    for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.time = 4242;
        event.root = rootOf(c_);
        event.event = xcb_window_t(button_.winId());
        event.root_x = int16_t(global.x());
        event.root_y = int16_t(global.y());
        event.event_x = int16_t(local.x());
        event.event_y = int16_t(local.y());
        event.same_screen = 1;
        xcb_send_event(c_, 0, event.event, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    roundTrip(c_);
    ASSERT_TRUE(spinUntil([&] { return tracker_.originAt(4242) == InputOrigin::injected; }, [] {}, 5))
        << "the sent events were seen";
    settle(100);
    for (auto origin : clicks_) EXPECT_NE(origin, InputOrigin::thisComputer);
}

// The server's devices judged one by one, and a release from each as the tracker would read it.
TEST_F(ClickOrigin, OnlyARealDeviceIsThisComputersOwn) {
    const uint8_t opcode = xcb_get_extension_data(c_, &xcb_input_id)->major_opcode;
    auto release = [&](uint16_t source, uint32_t time, bool sent) {
        xcb_input_button_press_event_t event{};
        event.response_type = XCB_GE_GENERIC | (sent ? 0x80 : 0);
        event.extension = opcode;
        event.event_type = XCB_INPUT_BUTTON_RELEASE;
        event.deviceid = 2;
        event.sourceid = source;
        event.time = time;
        tracker_.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    };
    int real = 0;
    uint32_t time = 0xC000'0000;
    for (const auto& device : devices(c_)) {
        const bool master = device.type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER || device.type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD;
        const bool xtest = device.name.find("XTEST") != std::string::npos;
        const InputOrigin expected = master ? InputOrigin::unknown : xtest ? InputOrigin::injected : InputOrigin::thisComputer;
        real += expected == InputOrigin::thisComputer;
        EXPECT_EQ(InputOriginTracker::deviceOrigin(c_, device.id), expected) << device.name;
        release(device.id, ++time, false);
        EXPECT_EQ(tracker_.originAt(time), expected) << device.name;
        // The same release sent by a client is injected, whatever device it names.
        release(device.id, ++time, true);
        EXPECT_EQ(tracker_.originAt(time), InputOrigin::injected) << device.name;
    }
    EXPECT_GE(real, 1) << "Xvfb's own pointer and keyboard";

    // Two events of one time from different devices: the less trusted one counts. A time never seen is unknown.
    const auto all = devices(c_);
    for (const auto& device : all)
        if (InputOriginTracker::deviceOrigin(c_, device.id) != InputOrigin::unknown) release(device.id, 0xD000'0000, false);
    EXPECT_EQ(tracker_.originAt(0xD000'0000), InputOrigin::injected);
    EXPECT_EQ(tracker_.originAt(0xD000'0001), InputOrigin::unknown);

    // The toolkit's event of that time asks the tracker.
    for (const auto& device : all)
        if (InputOriginTracker::deviceOrigin(c_, device.id) == InputOrigin::thisComputer) {
            release(device.id, 0xE000'0000, false);
            break;
        }
    QMouseEvent made(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    made.setTimestamp(0xE000'0000);
    EXPECT_EQ(tracker_.originOf(made), InputOrigin::thisComputer);
}

// A release of this computer's own pointer that picked nothing (as the quick release that opens the list)
// lends its origin to no pick made afterwards with the keys, which a device can type.
TEST_F(ClickOrigin, AComboPickWithTheKeysIsNotCreditedToAnEarlierOwnRelease) {
    const uint8_t opcode = xcb_get_extension_data(c_, &xcb_input_id)->major_opcode;
    std::optional<uint16_t> own;
    for (const auto& device : devices(c_))
        if (!own && InputOriginTracker::deviceOrigin(c_, device.id) == InputOrigin::thisComputer) own = device.id;
    ASSERT_TRUE(own) << "Xvfb's own pointer";
    xcb_input_button_press_event_t native{};
    native.response_type = XCB_GE_GENERIC;
    native.extension = opcode;
    native.event_type = XCB_INPUT_BUTTON_RELEASE;
    native.deviceid = 2;
    native.sourceid = *own;
    native.time = 0xF000'0000;
    tracker_.nativeEventFilter("xcb_generic_event_t", &native, nullptr);

    QComboBox box;
    box.addItems({"Ask", "Always Allow", "Never"});
    std::vector<std::pair<int, InputOrigin>> picks;
    new ComboPickOrigin(box, tracker_, [&](int index, InputOrigin origin) { picks.emplace_back(index, origin); });
    box.setGeometry(200, 300, 200, 30);
    box.show();
    ASSERT_TRUE(spinUntil([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, [] {}));
    box.showPopup();
    ASSERT_TRUE(spinUntil([&] { return box.view()->isVisible(); }, [] {}));
    QWidget* viewport = box.view()->viewport();

    struct Case {
        const char* name;
        QWidget* released;  // where this computer's own release landed
        InputOrigin origin;
    } cases[] = {
        {"a release on the closed box", &box, InputOrigin::unknown},
        {"a release off every row of the open list", viewport, InputOrigin::unknown},
    };
    for (const auto& c : cases) {
        picks.clear();
        if (!box.view()->isVisible()) box.showPopup();
        ASSERT_TRUE(spinUntil([&] { return box.view()->isVisible(); }, [] {}));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-20, -20), c.released->mapToGlobal(QPointF(-20, -20)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(native.time);
        QCoreApplication::sendEvent(c.released, &release);
        for (int key : {Qt::Key_Down, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(box.view(), &press);
        }
        settle(50);
        ASSERT_EQ(picks.size(), 1u) << c.name;
        EXPECT_EQ(picks[0].second, c.origin) << c.name;
    }
}

// The privacy shield's watch of this computer's own input: raw events of a real device count, those of
// an XTEST device (a device's pointer and keys) never do.
TEST(PhysicalInput, OnlyARealDevicesKeysButtonsAndMotionCount) {
    xcb_connection_t* c = displayEnvironment.connection();
    int reported = 0;
    auto watch = PhysicalInputWatch::open(displayEnvironment.display(), [&] { ++reported; });
    ASSERT_TRUE(watch) << "Xvfb has XInput 2";

    // Posted through XTEST: the watch reads the server's raw events and counts none of them.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootOf(c), 300, 300, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c);
    settle(200);
    EXPECT_EQ(reported, 0);

    // Each device's raw events as the server would deliver them.
    const uint8_t opcode = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;
    int real = 0;
    for (const auto& device : devices(c)) {
        const bool slave = device.type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || device.type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
        const bool own = slave && device.name.find("XTEST") == std::string::npos;
        real += own;
        for (uint16_t kind : {uint16_t(XCB_INPUT_RAW_KEY_PRESS), uint16_t(XCB_INPUT_RAW_BUTTON_PRESS),
                              uint16_t(XCB_INPUT_RAW_MOTION), uint16_t(XCB_INPUT_RAW_BUTTON_RELEASE)}) {
            xcb_input_raw_button_press_event_t event{};
            event.response_type = XCB_GE_GENERIC;
            event.extension = opcode;
            event.event_type = kind;
            event.deviceid = device.id;
            event.sourceid = device.id;
            const bool counts = own && kind != XCB_INPUT_RAW_BUTTON_RELEASE;
            EXPECT_EQ(watch->handle(&event), counts) << device.name << " " << kind;
            // The same event sent by a client never counts.
            event.response_type |= 0x80;
            EXPECT_FALSE(watch->handle(&event)) << device.name;
        }
    }
    EXPECT_GE(real, 1) << "Xvfb's own pointer and keyboard";
    EXPECT_EQ(reported, real * 3);
}

}  // namespace
}  // namespace velkora::testing
