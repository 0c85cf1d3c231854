// Launching an indexed application: GLib starts the entry's program (its field codes filled in, no shell)
// on a desktop of its own, and the process it names is the one that shows the window.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "support/TempHome.h"
#include "support/WindowDesktop.h"
#include "workspace/apps/DesktopAppIndex.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> pidOf(const WindowDesktop& desktop, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        desktop.connection(), xcb_get_property(desktop.connection(), 0, window, desktop.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> pid;
    if (reply && xcb_get_property_value_length(reply) == 4) pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

TEST(AppLaunchOnX, AListedEntryStartsItsProgramWhoseWindowNamesTheStartedProcess) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    TempHome home;
    const fs::path folder = home / "launch-data" / "applications";
    fs::create_directories(folder);
    // %f stands for files the launch does not pass: GLib drops it; a shell would have seen the quotes.
    std::ofstream(folder / "test-clock.desktop") << "[Desktop Entry]\nType=Application\nName=Test Clock\nExec=xclock -title 'Test; Clock' %f\n";
    ::setenv("DISPLAY", desktop.display().c_str(), 1);
    auto index = DesktopAppIndex::make({(home / "launch-data").string()});
    std::promise<void> ready;
    index->fetchEntries([&](const auto&, int64_t) { ready.set_value(); });
    ready.get_future().wait();

    EXPECT_FALSE(index->launch("org.example.Absent").ok());
    const auto started = index->launch("test-clock");
    ASSERT_TRUE(started.ok()) << started.error().message;
    ASSERT_GT(*started, 0);
    xcb_window_t clock = XCB_WINDOW_NONE;
    for (int i = 0; i < 200 && clock == XCB_WINDOW_NONE; ++i) {
        auto* list = xcb_get_property_reply(desktop.connection(),
                                            xcb_get_property(desktop.connection(), 0, desktop.root(), desktop.atom("_NET_CLIENT_LIST"),
                                                             XCB_ATOM_WINDOW, 0, 64),
                                            nullptr);
        if (list)
            for (int w = 0; w < xcb_get_property_value_length(list) / 4; ++w) {
                const xcb_window_t window = static_cast<const xcb_window_t*>(xcb_get_property_value(list))[w];
                if (desktop.classOf(window) == "XClock") clock = window;
            }
        std::free(list);
        if (clock == XCB_WINDOW_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    EXPECT_EQ(pidOf(desktop, clock), uint32_t(*started));
    ::kill(*started, SIGTERM);
}

}  // namespace
}  // namespace velkora::testing
