// The display configuration's state as outside bytes: replies built by hand, well-formed or not, read by
// the parser that lists the compositor's monitors.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <functional>

#include "platform/linux/MutterDisplayState.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

// One monitor as the reply describes it.
struct MonitorShape {
    std::string connector = "DP-1";
    int width = 1920;
    int height = 1080;
    bool current = true;
    bool nameIsText = true;  // "display-name" a string; else an integer
};

// Where one logical monitor sits on the desktop and which physical one it shows. The connector is
// the only tie to a MonitorShape, and both default to DP-1, so a test writing `{{}}` for each list
// gets one matching, unrotated 1920x1080 primary at 0,0.
struct LogicalShape {
    int x = 0;
    int y = 0;
    bool primary = true;
    uint32_t transform = 0;
    std::string connector = "DP-1";
};

// An ASSERT in a void helper returns from the helper alone, so after a failure parse() goes on
// with a half-written message, though the test is already marked failed.
void appendMonitor(sd_bus_message* m, const MonitorShape& shape) {
    ASSERT_GE(sd_bus_message_open_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(m, "(ssss)", shape.connector.c_str(), "ACME", "Panel", "42"), 0);
    ASSERT_GE(sd_bus_message_open_container(m, 'a', "(siiddada{sv})"), 0);
    // The arguments are variadic and read by the signature, so each must have exactly its type:
    // 60.0 and 1.0 have to stay doubles. The lone 1s are element counts, first for the array of
    // doubles (one entry, 1.0), then for the property dictionary (one entry, is-current as a
    // boolean).
    ASSERT_GE(sd_bus_message_append(m, "(siiddada{sv})", "mode", shape.width, shape.height, 60.0, 1.0, 1, 1.0, 1,
                                    "is-current", "b", shape.current ? 1 : 0),
              0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
    // Both branches keep the dictionary's signature a{sv} and differ only in the type inside the
    // variant, so the message stays well-formed and just the name is unusable.
    if (shape.nameIsText)
        ASSERT_GE(sd_bus_message_append(m, "a{sv}", 1, "display-name", "s", "ACME Panel"), 0);
    else
        ASSERT_GE(sd_bus_message_append(m, "a{sv}", 1, "display-name", "i", 7), 0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
}

void appendLogical(sd_bus_message* m, const LogicalShape& shape) {
    // After the primary flag, 1 counts the monitors in the nested array and its four strings
    // follow; the final 0 is an empty property dictionary.
    ASSERT_GE(sd_bus_message_append(m, "(iiduba(ssss)a{sv})", shape.x, shape.y, 1.0, shape.transform, shape.primary ? 1 : 0, 1,
                                    shape.connector.c_str(), "ACME", "Panel", "42", 0),
              0);
}

// Builds each reply in memory and hands it straight to the parser. The private bus only supplies
// the connection that sd-bus needs to create a message; the message is never sent.
class MutterDisplayStateParse : public ::testing::Test {
protected:
    // A reply with these monitors and logical monitors, sealed and ready to read; `tail` appends more.
    Result<MutterDisplayState> parse(const std::vector<MonitorShape>& monitors, const std::vector<LogicalShape>& logical,
                                     bool withLogical = true) {
        sd_bus_message* m = nullptr;
        EXPECT_GE(sd_bus_message_new_signal(connection, &m, "/test", "test.State", "State"), 0);
        sd_bus_message_append(m, "u", 5u);
        // The array is opened even for an empty list, so its type is still present in the body.
        sd_bus_message_open_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})");
        for (const auto& shape : monitors) appendMonitor(m, shape);
        sd_bus_message_close_container(m);
        if (withLogical) {
            sd_bus_message_open_container(m, 'a', "(iiduba(ssss)a{sv})");
            for (const auto& shape : logical) appendLogical(m, shape);
            sd_bus_message_close_container(m);
        } else {
            // A string where the array of logical monitors belongs: the message itself is valid
            // D-Bus, but its type differs from the one written in the other branch.
            sd_bus_message_append(m, "s", "not the logical monitors");
        }
        sd_bus_message_append(m, "a{sv}", 0);
        // A message can only be read once sealed, and the rewind puts the read position at the
        // start of the body.
        EXPECT_GE(sd_bus_message_seal(m, 1, 0), 0);
        EXPECT_GE(sd_bus_message_rewind(m, 1), 0);
        auto state = MutterDisplayState::parse(m);
        sd_bus_message_unref(m);
        return state;
    }
    // Runs before the members are destroyed, so the connection closes while its bus is still up.
    void TearDown() override { sd_bus_flush_close_unref(connection); }

    // The order of these three matters: the bus lives inside the home directory and the connection
    // is made from the bus.
    testing::TempHome home;
    testing::PrivateBus bus{home / "bus"};
    sd_bus* connection = bus.connect();
};

TEST_F(MutterDisplayStateParse, ListsShownMonitorsAndLeavesOutWhatCannotBeBelieved) {
    struct Case {
        const char* name;
        std::vector<MonitorShape> monitors;
        std::vector<LogicalShape> logical;
        std::vector<PixelRect> shown;  // pixels of the listed monitors, in order
        std::vector<std::string> names;
    };
    // Expected pixels are in desktop coordinates, with width and height swapped by a quarter turn
    // (1920x1080 becomes 1080x1920). In the last case x is the smallest 32-bit integer; taken
    // relative to the primary at 1920 it would fall below the int range, and only that monitor is
    // dropped.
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
        // Leaving a monitor out is not an error: even the cases that list nothing must parse
        // successfully.
        ASSERT_TRUE(state.ok()) << state.error().message;
        auto listed = state->descriptions();
        // Must be fatal, since the loop below indexes the expected lists by the number of listed
        // monitors.
        ASSERT_EQ(listed.size(), c.shown.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].pixels, c.shown[i]);
            EXPECT_EQ(listed[i].name, c.names[i]);
        }
    }
}

TEST_F(MutterDisplayStateParse, ABoundsOriginIsThePrimaryMonitorsCorner) {
    auto state = parse({{}, {.connector = "HDMI-1", .width = 1280, .height = 720}},
                       {{.x = 1280}, {.x = 0, .primary = false, .connector = "HDMI-1"}});
    ASSERT_TRUE(state.ok());
    auto listed = state->descriptions();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].bounds, (PixelRect{0, 0, 1920, 1080}));
    // Bounds count from the primary's corner while pixels keep the desktop's origin: the primary
    // is at x 1280, so the monitor at 0 gets 0 - 1280 = -1280.
    EXPECT_EQ(listed[1].bounds, (PixelRect{-1280, 0, 1280, 720}));
    EXPECT_NE(listed[0].displayID, listed[1].displayID);
    EXPECT_EQ(listed[0].displayID, mutterDisplayID("DP-1"));
    // Maker, product and serial make the persistent ID: the two monitors share them here.
    EXPECT_EQ(listed[0].persistentID, listed[1].persistentID);
    EXPECT_EQ(state->monitor(mutterDisplayID("HDMI-1"))->connector, "HDMI-1");
    EXPECT_EQ(state->monitor(mutterDisplayID("DP-7")), nullptr);
}

TEST_F(MutterDisplayStateParse, AReplyOfTheWrongShapeIsAnError) {
    auto state = parse({{}}, {}, false);
    ASSERT_FALSE(state.ok());
    EXPECT_NE(state.error().message.find("malformed"), std::string::npos);
}

}  // namespace
}  // namespace velkora
