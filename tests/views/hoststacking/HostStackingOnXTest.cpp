// The settings window on a private Xvfb with no window manager: there, a window mapped again comes over
// every other. A change of activation policy maps the settings window again; a window-modal alert open
// over it stays over it, where the owner can answer it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/SettingsWindowModel.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtOnX.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "views/host/QtApplicationHost.h"
#include "views/settings/SettingsWindow.h"

namespace velkora::testing {
namespace {

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// The test's own view of the server: the root's mapped children bottom first, and the maps it has heard of.
class Stacking {
public:
    explicit Stacking(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(c_, root(), XCB_CW_EVENT_MASK, mask);
        roundTrip(c_);
    }
    ~Stacking() { xcb_disconnect(c_); }
    Stacking(const Stacking&) = delete;
    Stacking& operator=(const Stacking&) = delete;

    bool ok() const { return !xcb_connection_has_error(c_); }
    // Where `window` is among the mapped top-level windows, counted from the bottom; none while unmapped.
    std::optional<size_t> place(xcb_window_t window) const {
        std::vector<xcb_window_t> mapped;
        if (auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root()), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) mapped.push_back(children[i]);
                std::free(attributes);
            }
            std::free(tree);
        }
        for (size_t i = 0; i < mapped.size(); ++i)
            if (mapped[i] == window) return i;
        return std::nullopt;
    }
    // How many times the server has mapped `window` since the last call.
    int mapsOf(xcb_window_t window) {
        roundTrip(c_);
        int maps = 0;
        while (auto* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window)
                ++maps;
            std::free(event);
        }
        return maps;
    }

private:
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    xcb_connection_t* c_;
};

TEST(HostStackingOnX, AnAlertOverTheSettingsWindowStaysOverItWhenTheActivationPolicyMapsTheWindowAgain) {
    TestXServer server = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const auto application = startQtOnX(server.display());
    MemoryDefaults defaults;
    ManualScheduler main;
    QuietHost quietHost;
    TempHome home;
    ReceiverController receiver(main, std::make_unique<ReceiverOwnershipLock>());
    SenderController controller(defaults, quietHost, receiver, main);
    QtApplicationHost host([&] { return std::make_unique<SettingsWindowModel>(controller); });
    Stacking stacking(server.display());
    ASSERT_TRUE(stacking.ok());

    host.setActivationPolicy(ActivationPolicy::accessory);
    host.showSettingsWindow();
    SettingsWindow* window = host.settingsWindow();
    ASSERT_NE(window, nullptr);
    const auto windowID = xcb_window_t(window->winId());
    ASSERT_TRUE(spinUntil([&] { return stacking.place(windowID).has_value(); }, [] {}));

    QMessageBox alert(QMessageBox::NoIcon, "Forget?", "Forget?", QMessageBox::Cancel, window);
    alert.setWindowModality(Qt::WindowModal);
    alert.show();
    const auto alertID = xcb_window_t(alert.winId());
    auto alertOnTop = [&] {
        const auto under = stacking.place(windowID), over = stacking.place(alertID);
        return under && over && *over > *under;
    };
    ASSERT_TRUE(spinUntil(alertOnTop, [] {}));

    xcb_connection_t* program = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    ASSERT_NE(program, nullptr);
    for (const ActivationPolicy policy : {ActivationPolicy::regular, ActivationPolicy::accessory}) {
        stacking.mapsOf(windowID);
        host.setActivationPolicy(policy);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::Tool), policy == ActivationPolicy::accessory);
        // The server answers in order: once it has answered the program and the test, it has taken every
        // request of the change and told the test of its maps.
        roundTrip(program);
        EXPECT_GT(stacking.mapsOf(windowID), 0) << "the new flags map the window again: " << rawValue(policy);
        EXPECT_TRUE(alertOnTop()) << rawValue(policy);
    }
}

}  // namespace
}  // namespace velkora::testing
