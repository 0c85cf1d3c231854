// Virtual monitors on a private Xorg (dummy driver, with spare outputs and CRTCs): a spare CRTC shows each
// monitor in a mode of its own, which follows a new size or rate; where no CRTC is spare the monitor has
// none. Either way it goes without leaving a mode, a CRTC, a monitor or framebuffer room behind. On Xvfb
// (one output, a framebuffer of fixed size) a monitor is refused and nothing changes; on Xephyr (one
// output, whose mode sizes the screen) the screen grows by that output's mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/x11/displays/RandrMonitorRequests.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using testing::TestXServer;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
    bool operator<(const Box& o) const { return std::tie(x, y, width, height) < std::tie(o.x, o.y, o.width, o.height); }
};

struct ShownCrtc {
    uint32_t crtc = 0;
    Box box;
    std::vector<uint32_t> outputs;
    int modeWidth = 0, modeHeight = 0;
    double refresh = 0;
};

struct ListedMonitor {
    std::string name;
    Box box;
    std::vector<uint32_t> outputs;
};

// What the server holds, read over a connection of the test's own.
struct ServerState {
    std::pair<int, int> screen;
    std::set<uint32_t> modes;
    std::vector<ShownCrtc> crtcs;  // only those that show something
    std::vector<ListedMonitor> monitors;
    std::set<uint32_t> outputs;

    const ShownCrtc* crtcOf(uint32_t output) const {
        for (const auto& crtc : crtcs)
            for (uint32_t o : crtc.outputs)
                if (o == output) return &crtc;
        return nullptr;
    }
    const ListedMonitor* monitor(const std::string& name) const {
        for (const auto& m : monitors)
            if (m.name == name) return &m;
        return nullptr;
    }
    // Everything but the outputs' connection state, which the dummy driver keeps once it showed one.
    auto comparable() const {
        std::vector<std::tuple<uint32_t, Box, std::vector<uint32_t>, int, int>> shown;
        for (const auto& c : crtcs) shown.emplace_back(c.crtc, c.box, c.outputs, c.modeWidth, c.modeHeight);
        std::vector<std::tuple<std::string, Box, std::vector<uint32_t>>> listed;
        for (const auto& m : monitors) listed.emplace_back(m.name, m.box, m.outputs);
        return std::make_tuple(screen, modes, shown, listed);
    }
};

ServerState readServer(const std::string& display) {
    ServerState state;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        ADD_FAILURE() << "cannot connect to " << display;
        return state;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto version = ownReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (auto geometry = ownReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr)))
        state.screen = {geometry->width, geometry->height};
    auto resources = ownReply(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    std::map<uint32_t, xcb_randr_mode_info_t> modes;
    if (resources) {
        const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i) {
            state.modes.insert(infos[i].id);
            modes[infos[i].id] = infos[i];
        }
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        state.outputs.insert(outputs, outputs + xcb_randr_get_screen_resources_current_outputs_length(resources.get()));
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
            auto info = ownReply(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
            if (!info || !info->mode) continue;
            ShownCrtc crtc{crtcs[i], {info->x, info->y, info->width, info->height}, {}, 0, 0, 0};
            const xcb_randr_output_t* on = xcb_randr_get_crtc_info_outputs(info.get());
            crtc.outputs.assign(on, on + xcb_randr_get_crtc_info_outputs_length(info.get()));
            const auto& mode = modes[info->mode];
            crtc.modeWidth = mode.width;
            crtc.modeHeight = mode.height;
            crtc.refresh = double(mode.dot_clock) / std::max(1.0, double(mode.htotal) * mode.vtotal);
            state.crtcs.push_back(crtc);
        }
    }
    if (auto monitors = ownReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr))) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            ListedMonitor monitor;
            if (auto atom = ownReply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr)))
                monitor.name.assign(xcb_get_atom_name_name(atom.get()), xcb_get_atom_name_name_length(atom.get()));
            monitor.box = {it.data->x, it.data->y, it.data->width, it.data->height};
            const xcb_randr_output_t* on = xcb_randr_monitor_info_outputs(it.data);
            monitor.outputs.assign(on, on + xcb_randr_monitor_info_outputs_length(it.data));
            state.monitors.push_back(monitor);
        }
    }
    xcb_disconnect(c);
    return state;
}

VirtualMonitorDescriptor tablet(std::string name, uint32_t serial) {
    return {std::move(name), 0x5043, 0x4F53, serial, 2732, 2732, {236, 133}};
}

class RandrVirtualMonitorsOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "the dummy Xorg did not start";
        factory = std::make_unique<RandrVirtualMonitors>(server.display());
        ASSERT_TRUE(factory->connected());
        before = readServer(server.display());
        ASSERT_EQ(before.crtcs.size(), 1u);
        ASSERT_GT(before.outputs.size(), 2u) << "the dummy driver has no spare outputs";
    }

    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    std::unique_ptr<RandrVirtualMonitors> factory;
    ServerState before;
};

TEST_F(RandrVirtualMonitorsOnXorg, ASpareCrtcShowsTheMonitorUnderItsNameAndItGoesWithoutATrace) {
    auto monitor = factory->make(tablet("Tablet", 7));
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->applySettings({1366, 768, 60, 2}));
    const ServerState shown = readServer(server.display());
    const uint32_t id = monitor->displayID();
    ASSERT_TRUE(shown.outputs.count(id)) << "the display ID " << id << " is no output";
    const ShownCrtc* crtc = shown.crtcOf(id);
    ASSERT_TRUE(crtc) << "no CRTC shows the monitor's output";
    EXPECT_EQ(crtc->box, (Box{1920, 0, 2732, 1536}));
    EXPECT_EQ(std::make_pair(crtc->modeWidth, crtc->modeHeight), std::make_pair(2732, 1536));
    EXPECT_NEAR(crtc->refresh, 60, 0.01);
    EXPECT_EQ(shown.modes.size(), before.modes.size() + 1);
    const ListedMonitor* listed = shown.monitor("Tablet [5043:4F53:00000007]");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->box, (Box{1920, 0, 2732, 1536}));
    EXPECT_EQ(listed->outputs, std::vector<uint32_t>{id});
    EXPECT_EQ(shown.monitors.size(), before.monitors.size() + 1) << "the output has a monitor of its own beside it";
    EXPECT_EQ(shown.screen, std::make_pair(4652, 1536));
    EXPECT_EQ(monitor->currentMode(), (ScaledDisplayMode{1366, 768, 2732, 1536, 60}));

    monitor.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

TEST_F(RandrVirtualMonitorsOnXorg, ANewSizeOrRateIsANewModeOnTheSameCrtc) {
    auto monitor = factory->make(tablet("Tablet", 7));
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->applySettings({1366, 768, 60, 2}));
    const uint32_t id = monitor->displayID();
    const uint32_t crtc = readServer(server.display()).crtcOf(id)->crtc;
    struct Case {
        VirtualMonitorSettings settings;
        Box box;
        std::pair<int, int> screen;
    };
    const Case cases[] = {
        {{1092, 614, 60, 2}, {1920, 0, 2184, 1228}, {4104, 1228}},  // smaller: the framebuffer shrinks
        {{1092, 614, 30, 2}, {1920, 0, 2184, 1228}, {4104, 1228}},  // only the rate
        {{768, 1366, 30, 2}, {1920, 0, 1536, 2732}, {3456, 2732}},  // turned upright
        {{1366, 768, 60, 1}, {1920, 0, 1366, 768}, {3286, 1080}},  // one pixel per point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.pointsWide) + "x" + std::to_string(c.settings.pointsHigh) + "@" +
                     std::to_string(int(c.settings.refreshRate)));
        ASSERT_TRUE(monitor->applySettings(c.settings));
        EXPECT_EQ(monitor->displayID(), id);
        const ServerState state = readServer(server.display());
        const ShownCrtc* shown = state.crtcOf(id);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->crtc, crtc);
        EXPECT_EQ(shown->box, c.box);
        EXPECT_NEAR(shown->refresh, c.settings.refreshRate, 0.01);
        EXPECT_EQ(state.screen, c.screen);
        EXPECT_EQ(state.modes.size(), before.modes.size() + 1) << "the mode it left is still there";
        const ListedMonitor* listed = state.monitor("Tablet [5043:4F53:00000007]");
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->box, c.box);
    }
    // Beyond its largest size nothing changes.
    EXPECT_FALSE(monitor->applySettings({1367, 768, 60, 2}));
    EXPECT_EQ(readServer(server.display()).crtcOf(id)->box, (Box{1920, 0, 1366, 768}));

    monitor.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

// A program that ended without tidying (killed, or crashed) leaves its mode, CRTC and monitor on the server,
// which keeps them after their client is gone; the next program's monitor of the same size and rate still
// gets a spare CRTC of its own.
TEST_F(RandrVirtualMonitorsOnXorg, WhatAnEndedProgramLeftKeepsNoMonitorOffACrtc) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RandrVirtualMonitors earlier(server.display());
        auto left = earlier.make(tablet("Earlier", 3));
        _exit(left && left->applySettings({1366, 768, 60, 2}) ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the earlier program made no monitor";
    const ServerState left = readServer(server.display());
    ASSERT_EQ(left.crtcs.size(), before.crtcs.size() + 1) << "the earlier program's CRTC is not lit";

    auto monitor = factory->make(tablet("Tablet", 7));
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->applySettings({1366, 768, 60, 2}));
    const ServerState shown = readServer(server.display());
    ASSERT_TRUE(shown.crtcOf(monitor->displayID())) << "the monitor has no CRTC";
    EXPECT_EQ(shown.crtcs.size(), left.crtcs.size() + 1);
    monitor.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), left.comparable());
}

TEST_F(RandrVirtualMonitorsOnXorg, TwoMonitorsHaveACrtcEachAndGoOneByOne) {
    auto first = factory->make(tablet("First", 1));
    auto second = factory->make(tablet("Second", 2));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->applySettings({1366, 768, 60, 2}));
    ASSERT_TRUE(second->applySettings({1024, 768, 60, 1}));
    ASSERT_NE(first->displayID(), second->displayID());
    ServerState state = readServer(server.display());
    ASSERT_TRUE(state.crtcOf(first->displayID()) && state.crtcOf(second->displayID()));
    EXPECT_NE(state.crtcOf(first->displayID())->crtc, state.crtcOf(second->displayID())->crtc);
    EXPECT_EQ(state.crtcOf(first->displayID())->box, (Box{1920, 0, 2732, 1536}));
    EXPECT_EQ(state.crtcOf(second->displayID())->box, (Box{4652, 0, 1024, 768}));
    EXPECT_EQ(state.screen, std::make_pair(5676, 1536));

    // The second stays where it is when the first goes; the framebuffer keeps what it needs.
    const uint32_t secondID = second->displayID();
    first.reset();
    state = readServer(server.display());
    EXPECT_EQ(state.crtcs.size(), 2u);
    ASSERT_TRUE(state.crtcOf(secondID));
    EXPECT_EQ(state.crtcOf(secondID)->box, (Box{4652, 0, 1024, 768}));
    EXPECT_FALSE(state.monitor("First [5043:4F53:00000001]"));
    EXPECT_TRUE(state.monitor("Second [5043:4F53:00000002]"));
    EXPECT_EQ(state.screen, std::make_pair(5676, 1080));

    second.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

// Once every spare CRTC shows a monitor, the next one has none; it is listed, framed and removed all
// the same, under its name atom.
TEST_F(RandrVirtualMonitorsOnXorg, AMonitorNoCrtcIsLeftForIsShownWithoutOne) {
    std::vector<std::unique_ptr<VirtualMonitor>> monitors;
    for (uint32_t serial = 1;; ++serial) {
        auto monitor = factory->make(tablet("Small", serial));
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(monitor->applySettings({160, 120, 60, 1}));
        const bool withCrtc = readServer(server.display()).crtcOf(monitor->displayID()) != nullptr;
        monitors.push_back(std::move(monitor));
        if (!withCrtc) break;
        ASSERT_LT(serial, before.outputs.size()) << "more monitors had a CRTC than there are outputs";
    }
    const ServerState state = readServer(server.display());
    EXPECT_EQ(state.crtcs.size(), monitors.size());
    const ListedMonitor* last = state.monitor(RandrVirtualMonitors::monitorName(tablet("Small", uint32_t(monitors.size()))));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->outputs.empty());
    EXPECT_EQ(last->box, (Box{1920 + 160 * int(monitors.size() - 1), 0, 160, 120}));
    EXPECT_FALSE(state.outputs.count(monitors.back()->displayID()));

    monitors.clear();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

// Xvfb's one output is in use and its framebuffer cannot grow: the monitor is refused without touching
// what the server shows.
TEST(RandrVirtualMonitorsOnXvfb, AMonitorWithNoRoomAndNoSpareOutputIsRefusedAndChangesNothing) {
    TestXServer server = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    RandrVirtualMonitors factory(server.display());
    ASSERT_TRUE(factory.connected());
    const ServerState before = readServer(server.display());
    ASSERT_EQ(before.crtcs.size(), 1u);
    auto monitor = factory.make(tablet("Tablet", 7));
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(monitor->applySettings({1024, 768, 60, 1}));
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
    EXPECT_FALSE(monitor->currentMode());
    monitor.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

// Xephyr's screen is only ever as large as its one output's mode, and a screen size asked on its own is
// taken and ignored: the screen grows by a mode of the size needed on that output, while a monitor of its
// own over that output keeps the owner's display where it was; the new monitor has no output, and when it goes
// the output has its own mode again.
TEST(RandrVirtualMonitorsOnXephyr, TheScreenGrowsByItsOutputsModeAndTheOwnersDisplayKeepsItsPlace) {
    TestXServer host = TestXServer::xvfb(1280, 800);
    ASSERT_FALSE(host.display().empty()) << "Xvfb did not start";
    TestXServer server = TestXServer::xephyr(host.display(), 960, 540);
    ASSERT_FALSE(server.display().empty()) << "Xephyr did not start";
    RandrVirtualMonitors factory(server.display());
    ASSERT_TRUE(factory.connected());
    const ServerState before = readServer(server.display());
    ASSERT_EQ(before.crtcs.size(), 1u);
    ASSERT_EQ(before.monitors.size(), 1u);
    const ListedMonitor owner = before.monitors.front();
    struct Case {
        VirtualMonitorSettings settings;
        std::pair<int, int> screen;
    };
    // Wider than the largest screen Xephyr names (1600x1200), then smaller.
    const Case cases[] = {{{1024, 640, 60, 1}, {1984, 640}}, {{300, 200, 60, 1}, {1260, 540}}};
    auto monitor = factory.make(tablet("Tablet", 7));
    ASSERT_TRUE(monitor);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.pointsWide) + "x" + std::to_string(c.settings.pointsHigh));
        ASSERT_TRUE(monitor->applySettings(c.settings));
        const ServerState state = readServer(server.display());
        EXPECT_EQ(state.screen, c.screen);
        const ListedMonitor* added = state.monitor("Tablet [5043:4F53:00000007]");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->box, (Box{960, 0, c.settings.pointsWide, c.settings.pointsHigh}));
        EXPECT_TRUE(added->outputs.empty());
        const ListedMonitor* own = state.monitor(owner.name + " (own display)");
        ASSERT_TRUE(own);
        EXPECT_EQ(own->box, owner.box);
        EXPECT_EQ(own->outputs, owner.outputs);
        EXPECT_EQ(state.monitors.size(), 2u);
    }
    monitor.reset();
    EXPECT_EQ(readServer(server.display()).comparable(), before.comparable());
}

}  // namespace
}  // namespace velkora
