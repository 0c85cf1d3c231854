// The display configuration's state as outside bytes: replies built by hand, well-formed or not, read by
// the parser that lists the compositor's monitors.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterMonitorsConfig.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterVirtualMonitors.h"
#include "support/BusObjectServer.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

// One monitor as the reply describes it.
struct MonitorShape {
    // The default connector is the same in LogicalShape, so an empty shape of each kind describes
    // one monitor that is on the desktop.
    std::string connector = "DP-1";
    int width = 1920;
    int height = 1080;
    // Written as the "is-current" property of the mode named "mode". False writes the property
    // with value 0 and does not leave it out.
    bool current = true;
    bool nameIsText = true;  // "display-name" a string; else an integer
    std::vector<std::pair<int, int>> otherModes = {};  // not current, each named "<width>x<height>"
};

// One logical monitor as the reply describes it: a place on the desktop holding the single monitor
// named by `connector`. A connector that no MonitorShape has gives a place without a known
// monitor.
struct LogicalShape {
    int x = 0;
    int y = 0;
    bool primary = true;
    uint32_t transform = 0;
    std::string connector = "DP-1";
    double scale = 1.0;
};

// Appends one element to an array the caller has already opened with this element type. A failed
// ASSERT returns from this function alone, so the caller goes on and the message stays incomplete.
void appendMonitor(sd_bus_message* m, const MonitorShape& shape) {
    ASSERT_GE(sd_bus_message_open_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(m, "(ssss)", shape.connector.c_str(), "ACME", "Panel", "42"), 0);
    ASSERT_GE(sd_bus_message_open_container(m, 'a', "(siiddada{sv})"), 0);
    // The arguments follow the signature field by field, and each array is preceded by its element
    // count: after the two doubles comes one double (1, 1.0), then one property (1, "is-current",
    // ...). sd-bus reads them as varargs, so doubles have to be written as 60.0 and not 60.
    ASSERT_GE(sd_bus_message_append(m, "(siiddada{sv})", "mode", shape.width, shape.height, 60.0, 1.0, 1, 1.0, 1,
                                    "is-current", "b", shape.current ? 1 : 0),
              0);
    for (const auto& [width, height] : shape.otherModes) {
        const std::string id = std::to_string(width) + "x" + std::to_string(height);
        // The last 0 is an empty property list: these modes carry no "is-current" at all, unlike
        // the first mode, which has it with either value. The id is built from the size, so {1280,
        // 720} becomes "1280x720".
        ASSERT_GE(sd_bus_message_append(m, "(siiddada{sv})", id.c_str(), width, height, 60.0, 1.0, 1, 1.0, 0), 0);
    }
    ASSERT_GE(sd_bus_message_close_container(m), 0);
    // The value is a variant, so either type fits the reply's signature. The wrong type therefore
    // shows up while the property is read and not as a malformed reply.
    if (shape.nameIsText)
        ASSERT_GE(sd_bus_message_append(m, "a{sv}", 1, "display-name", "s", "ACME Panel"), 0);
    else
        ASSERT_GE(sd_bus_message_append(m, "a{sv}", 1, "display-name", "i", 7), 0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
}

// Holds exactly one monitor and no properties. The maker, product and serial strings repeat those
// of appendMonitor, so the connector alone tells the monitors of a reply apart.
void appendLogical(sd_bus_message* m, const LogicalShape& shape) {
    ASSERT_GE(sd_bus_message_append(m, "(iiduba(ssss)a{sv})", shape.x, shape.y, shape.scale, shape.transform, shape.primary ? 1 : 0, 1,
                                    shape.connector.c_str(), "ACME", "Panel", "42", 0),
              0);
}

// The members are made in the order they are declared: the directory, the bus in it, then the
// connection to that bus. The connection is there because sd-bus creates a message on a bus
// object.
class MutterDisplayStateParse : public ::testing::Test {
protected:
    // A reply with these monitors and logical monitors, sealed and ready to read; `tail` appends more.
    Result<MutterDisplayState> parse(const std::vector<MonitorShape>& monitors, const std::vector<LogicalShape>& logical,
                                     bool withLogical = true) {
        // The message is built in memory and handed straight to the parser without being sent. A
        // signal serves because, unlike a method return, it needs no call to answer.
        sd_bus_message* m = nullptr;
        EXPECT_GE(sd_bus_message_new_signal(connection, &m, "/test", "test.State", "State"), 0);
        // From here the body follows the signature that kService declares for GetCurrentState: a
        // number, the monitors, the logical monitors, the properties.
        sd_bus_message_append(m, "u", 5u);
        sd_bus_message_open_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})");
        for (const auto& shape : monitors) appendMonitor(m, shape);
        sd_bus_message_close_container(m);
        if (withLogical) {
            sd_bus_message_open_container(m, 'a', "(iiduba(ssss)a{sv})");
            for (const auto& shape : logical) appendLogical(m, shape);
            sd_bus_message_close_container(m);
        } else {
            // A string stands where the array of logical monitors belongs, so the monitors before
            // it are well-formed and reading breaks off after them. `logical` is ignored in this
            // case.
            sd_bus_message_append(m, "s", "not the logical monitors");
        }
        sd_bus_message_append(m, "a{sv}", 0);
        // A message can be read only after it is sealed, and sealing needs a serial number, here
        // 1. The rewind with 1 sets the reading position to the start of the whole message and not
        // of one container.
        EXPECT_GE(sd_bus_message_seal(m, 1, 0), 0);
        EXPECT_GE(sd_bus_message_rewind(m, 1), 0);
        auto state = MutterDisplayState::parse(m);
        // The tests use the state after the message is released, so the state has to own its
        // strings and must not point into the message.
        sd_bus_message_unref(m);
        return state;
    }
    // Runs before the fixture's members are destroyed, so the connection is closed while its bus
    // is still there.
    void TearDown() override { sd_bus_flush_close_unref(connection); }

    testing::TempHome home;
    testing::PrivateBus bus{home / "bus"};
    sd_bus* connection = bus.connect();
};

TEST_F(MutterDisplayStateParse, ListsShownMonitorsAndLeavesOutWhatCannotBeBelieved) {
    struct Case {
        const char* name;
        std::vector<MonitorShape> monitors;
        std::vector<LogicalShape> logical;
        // An empty list means that the reply is read without error and the monitor is left out.
        std::vector<PixelRect> shown;  // pixels of the listed monitors, in order
        std::vector<std::string> names;
    };
    // A quarter turn swaps the sides: 1920x1080 with transform 1 is shown as 1080x1920. In the
    // last case the second monitor sits at the lowest int, written as -2147483647 - 1 because
    // 2147483648 does not fit an int. Measured from the primary at 1920 it would be at
    // -2147485568, outside the range of an int, so it is dropped and the primary stays listed.
    const Case cases[] = {
        {"one monitor", {{}}, {{}}, {{0, 0, 1920, 1080}}, {"ACME Panel"}},
        {"a second monitor left of the primary",
         {{}, {.connector = "HDMI-1", .width = 1280, .height = 720}},
         {{.x = 1280}, {.x = 0, .primary = false, .connector = "HDMI-1"}},
         {{1280, 0, 1920, 1080}, {0, 0, 1280, 720}},
         {"ACME Panel", "ACME Panel"}},
        {"turned a quarter", {{}}, {{.transform = 1}}, {{0, 0, 1080, 1920}}, {"ACME Panel"}},
        {"zero size", {{.width = 0}}, {{}}, {}, {}},
        {"huge size", {{.width = 100000, .height = 100000}}, {{}}, {}, {}},
        {"no current mode", {{.current = false}}, {{}}, {}, {}},
        {"a logical monitor of no known monitor", {{}}, {{.connector = "DP-9"}}, {}, {}},
        {"a name of the wrong type", {{.nameIsText = false}}, {{}}, {{0, 0, 1920, 1080}}, {"DP-1"}},
        {"a second monitor at the far end of the desktop's coordinates",
         {{}, {.connector = "HDMI-1"}},
         {{.x = 1920}, {.x = -2147483647 - 1, .primary = false, .connector = "HDMI-1"}},
         {{1920, 0, 1920, 1080}},
         {"ACME Panel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = parse(c.monitors, c.logical);
        // Asked of the cases with unbelievable monitors too: one such monitor costs its own entry
        // and not the whole reply.
        ASSERT_TRUE(state.ok()) << state.error().message;
        auto listed = state->descriptions();
        // Fatal, because the loop below uses the listed index on both `shown` and `names`.
        ASSERT_EQ(listed.size(), c.shown.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].pixels, c.shown[i]);
            EXPECT_EQ(listed[i].name, c.names[i]);
        }
    }
}

// Bounds are pixels less the primary's corner. With the primary at 1280,0, the monitor at 0,0 gets
// bounds at 0 - 1280 = -1280, while its pixels keep the compositor's coordinates.
TEST_F(MutterDisplayStateParse, ABoundsOriginIsThePrimaryMonitorsCorner) {
    auto state = parse({{}, {.connector = "HDMI-1", .width = 1280, .height = 720}},
                       {{.x = 1280}, {.x = 0, .primary = false, .connector = "HDMI-1"}});
    ASSERT_TRUE(state.ok());
    auto listed = state->descriptions();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].bounds, (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(listed[1].bounds, (PixelRect{-1280, 0, 1280, 720}));
    EXPECT_NE(listed[0].displayID, listed[1].displayID);
    // The display ID comes from the connector's name, which is why two monitors with equal maker,
    // product and serial still have different IDs.
    EXPECT_EQ(listed[0].displayID, mutterDisplayID("DP-1"));
    // Maker, product and serial make the persistent ID: the two monitors share them here.
    EXPECT_EQ(listed[0].persistentID, listed[1].persistentID);
    EXPECT_EQ(state->monitor(mutterDisplayID("HDMI-1"))->connector, "HDMI-1");
    EXPECT_EQ(state->monitor(mutterDisplayID("DP-7")), nullptr);
}

// A part of the wrong type fails the whole reply, even though the monitor ahead of it could be
// read. An unbelievable value inside a well-formed reply only drops its monitor.
TEST_F(MutterDisplayStateParse, AReplyOfTheWrongShapeIsAnError) {
    auto state = parse({{}}, {}, false);
    ASSERT_FALSE(state.ok());
    EXPECT_NE(state.error().message.find("malformed"), std::string::npos);
}

// A monitor is found when its connector is not in `known`, its current mode is 1280x800 and a
// logical monitor places it on the desktop. When two monitors meet all this there is no telling
// which is meant, so the answer is none. With Meta-1 added to `known`, the same reply yields
// Meta-2.
TEST_F(MutterDisplayStateParse, TheNewVirtualMonitorIsTheOneMonitorNotKnownBeforeAtItsSize) {
    struct Case {
        const char* name;
        std::vector<MonitorShape> monitors;
        std::vector<LogicalShape> logical;
        std::optional<std::string> found;
        // The connectors that were there before the new monitor was asked for. Cases that leave
        // this out know Meta-0 alone.
        std::set<std::string> known = {"Meta-0"};
    };
    const MonitorShape old{.connector = "Meta-0"};
    const LogicalShape oldPlace{.connector = "Meta-0"};
    const Case cases[] = {
        {"one new monitor",
         {old, {.connector = "Meta-1", .width = 1280, .height = 800}},
         {oldPlace, {.x = 1920, .primary = false, .connector = "Meta-1"}},
         "Meta-1"},
        {"a new monitor of another size", {old, {.connector = "Meta-1"}}, {oldPlace, {.x = 1920, .primary = false, .connector = "Meta-1"}}, std::nullopt},
        {"the known monitor has the size",
         {{.connector = "Meta-0", .width = 1280, .height = 800}},
         {oldPlace},
         std::nullopt},
        {"a new monitor not on the desktop yet", {old, {.connector = "Meta-1", .width = 1280, .height = 800}}, {oldPlace}, std::nullopt},
        {"two new monitors of the size",
         {old, {.connector = "Meta-1", .width = 1280, .height = 800}, {.connector = "Meta-2", .width = 1280, .height = 800}},
         {oldPlace, {.x = 1920, .primary = false, .connector = "Meta-1"}, {.x = 3200, .primary = false, .connector = "Meta-2"}},
         std::nullopt},
        {"the second of two is known",
         {old, {.connector = "Meta-1", .width = 1280, .height = 800}, {.connector = "Meta-2", .width = 1280, .height = 800}},
         {oldPlace, {.x = 1920, .primary = false, .connector = "Meta-1"}, {.x = 3200, .primary = false, .connector = "Meta-2"}},
         "Meta-2",
         {"Meta-0", "Meta-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = parse(c.monitors, c.logical);
        ASSERT_TRUE(state.ok()) << state.error().message;
        EXPECT_EQ(newVirtualConnector(*state, c.known, 1280, 800), c.found);
    }
}

TEST_F(MutterDisplayStateParse, AnArrangementMovesWhatWasAskedAndKeepsTheRestAsShown) {
    // The main monitor DP-1 at 1280,0 with a 2x scale and a quarter turn; HDMI-1 left of it; the virtual
    // monitor Meta-1 right of it.
    const std::vector<MonitorShape> monitors = {
        {.otherModes = {{1280, 720}}},
        {.connector = "HDMI-1", .width = 1280, .height = 720},
        {.connector = "Meta-1", .width = 800, .height = 600, .otherModes = {{1024, 768}}},
    };
    // Places count in pixels and are not divided by the scale: DP-1, turned to 1080x1920, covers x
    // from 1280 to 2360 despite its 2x scale, and Meta-1 starts at 2360.
    const std::vector<LogicalShape> logical = {
        {.x = 1280, .transform = 1, .scale = 2.0},
        {.x = 0, .primary = false, .connector = "HDMI-1"},
        {.x = 2360, .primary = false, .connector = "Meta-1"},
    };
    auto state = parse(monitors, logical);
    ASSERT_TRUE(state.ok()) << state.error().message;
    using Config = MutterLogicalMonitorConfig;
    // In order: x, y, scale, transform, primary and connectors, then the mode ids. "mode" is the
    // id appendMonitor gives the current mode.
    const Config main{{1280, 0, 2.0, 1, true, {"DP-1"}}, {"mode"}};
    const Config left{{0, 0, 1.0, 0, false, {"HDMI-1"}}, {"mode"}};
    struct Case {
        const char* name;
        MutterArrangement arrangement;
        std::vector<Config> configs;
    };
    // Asked origins count from the main monitor's corner, and the result counts from the layout's
    // own. Meta-1 at -2080 lands at 1280 - 2080 = -800, so everything moves right by 800: DP-1 to
    // 2080, HDMI-1 to 800, Meta-1 to 0. At y -600 everything moves down by 600 in the same way.
    // Each expected list holds all three monitors in the reply's order, including those nobody
    // asked to move.
    const Case cases[] = {
        {"nothing asked", {}, {main, left, {{2360, 0, 1.0, 0, false, {"Meta-1"}}, {"mode"}}}},
        {"below the main monitor, in global coordinates",
         {.origins = {{"Meta-1", {0, 1920}}}},
         {main, left, {{1280, 1920, 1.0, 0, false, {"Meta-1"}}, {"mode"}}}},
        {"left of everything: the layout is shifted to start at 0",
         {.origins = {{"Meta-1", {-2080, 0}}}},
         {{{2080, 0, 2.0, 1, true, {"DP-1"}}, {"mode"}},
          {{800, 0, 1.0, 0, false, {"HDMI-1"}}, {"mode"}},
          {{0, 0, 1.0, 0, false, {"Meta-1"}}, {"mode"}}}},
        {"above: shifted down",
         {.origins = {{"Meta-1", {0, -600}}}},
         {{{1280, 600, 2.0, 1, true, {"DP-1"}}, {"mode"}},
          {{0, 600, 1.0, 0, false, {"HDMI-1"}}, {"mode"}},
          {{1280, 0, 1.0, 0, false, {"Meta-1"}}, {"mode"}}}},
        {"another of its modes",
         {.modes = {{"Meta-1", {1024, 768, 60}}}},
         {main, left, {{2360, 0, 1.0, 0, false, {"Meta-1"}}, {"1024x768"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configs = arrangedMonitors(*state, c.arrangement);
        ASSERT_TRUE(configs.ok()) << configs.error().message;
        EXPECT_EQ(*configs, c.configs);
    }
    // What cannot be applied is refused before the compositor is asked.
    const MutterArrangement refused[] = {
        {.origins = {{"DP-9", {0, 0}}}},
        {.modes = {{"Meta-1", {1920, 1200, 0}}}},
        {.modes = {{"Meta-1", {1024, 768, 30}}}},
    };
    // DP-9 is not in the state, Meta-1 has no mode of 1920x1200, and its 1024x768 mode runs at 60
    // and not at 30.
    for (const auto& arrangement : refused) EXPECT_FALSE(arrangedMonitors(*state, arrangement).ok());
}

// A stand-in for the compositor's display configuration service: one monitor, whose width the test's
// control call changes and tells with MonitorsChanged, as the compositor does; counts the state reads.
struct StandInDisplayConfig {
    // Both are atomic because the bus handlers and the test body may touch them from different
    // threads.
    std::atomic<int> reads{0};
    std::atomic<int> width{1920};

    // `data` is the object registered with the vtable. A negative return makes sd-bus answer the
    // call with an error.
    static int getCurrentState(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<StandInDisplayConfig*>(data);
        // Counted before the reply is built, so a read that fails later counts too.
        ++self->reads;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r < 0) return r;
        sd_bus_message_append(reply, "u", 5u);
        sd_bus_message_open_container(reply, 'a', "((ssss)a(siiddada{sv})a{sv})");
        appendMonitor(reply, {.width = self->width.load()});
        sd_bus_message_close_container(reply);
        sd_bus_message_open_container(reply, 'a', "(iiduba(ssss)a{sv})");
        appendLogical(reply, {});
        sd_bus_message_close_container(reply);
        sd_bus_message_append(reply, "a{sv}", 0);
        // With no bus given, sd-bus sends on the one the message was made for. Sending also seals
        // the message, which parse() above has to do by hand. The reference held here is still
        // this function's to release.
        r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    static int widen(sd_bus_message* call, void* data, sd_bus_error*) {
        // Set before the signal goes out, so that a read set off by the signal already finds 2560.
        static_cast<StandInDisplayConfig*>(data)->width = 2560;
        sd_bus_emit_signal(sd_bus_message_get_bus(call), mutter::kDisplayConfigPath, mutter::kDisplayConfigName,
                           "MonitorsChanged", "");
        return sd_bus_reply_method_return(call, "");
    }
    static constexpr sd_bus_vtable kService[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetCurrentState", "", "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}", getCurrentState,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // An interface of its own, so that the test's control call is no part of the display
    // configuration interface that the pointer screen talks to.
    static constexpr sd_bus_vtable kControl[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Widen", "", "", widen, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

TEST(MutterPointerScreenMonitors, AreReadOnceForEveryReportAndAgainOnlyOnceTheCompositorSaysTheyChanged) {
    using namespace std::chrono_literals;
    testing::TempHome home;
    testing::PrivateBus bus{home / "bus"};
    // Declared before the server, which is given its address, and so destroyed after it.
    StandInDisplayConfig service;
    testing::BusObjectServer server(bus, mutter::kDisplayConfigName,
                                    {{mutter::kDisplayConfigPath, mutter::kDisplayConfigName, StandInDisplayConfig::kService, &service},
                                     {mutter::kDisplayConfigPath, "test.Control", StandInDisplayConfig::kControl, &service}});
    // Made once the server is up, so that the display configuration's name already has an owner on
    // this bus.
    MutterPointerScreen screen(bus.address());
    std::atomic<int> told{0};
    auto watch = screen.watchChanges([&] { ++told; });
    const auto widthShown = [&] {
        const auto monitors = screen.monitors();
        // -1 is no real width: a list that does not hold exactly one monitor fails the comparisons
        // below instead of passing for some size.
        return monitors.size() == 1 ? monitors[0].bounds.width : -1.0;
    };
    // As many reports as a moving pointer makes in a second or so: one read between them all.
    for (int report = 0; report < 100; ++report) ASSERT_EQ(widthShown(), 1920) << "report " << report;
    // The names come from the same read as the sizes, so the count below is still 1 after this
    // call.
    EXPECT_EQ(screen.monitorNames().size(), 1u);
    EXPECT_EQ(service.reads, 1);
    // The first read is not a change, so the watchers hear nothing of it.
    EXPECT_EQ(told, 0);

    sd_bus* control = bus.connect();
    ASSERT_TRUE(control);
    // Has to start out empty, as sd-bus fills it only when the call fails. Freeing it afterwards
    // is right in both cases.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(control, mutter::kDisplayConfigName, mutter::kDisplayConfigPath, "test.Control", "Widen", &error,
                                 nullptr, ""),
              0)
        << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(control);
    // The signal reaches the screen on its own time, independent of the control call's return, so
    // the test polls for up to 5 s and goes on as soon as one report has come.
    for (const auto until = std::chrono::steady_clock::now() + 5s; told == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(told, 0) << "the watchers never heard of the change";
    // Read again once the compositor told of it, before the watchers heard, and then no more.
    for (int report = 0; report < 100; ++report) ASSERT_EQ(widthShown(), 2560) << "report " << report;
    // Two reads over the whole test: one for the first hundred reports and the names, one for the
    // hundred after the change.
    EXPECT_EQ(service.reads, 2);
}

}  // namespace
}  // namespace velkora
