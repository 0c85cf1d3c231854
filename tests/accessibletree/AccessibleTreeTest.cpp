// The reader the end-to-end tests see programs' windows through, on a private bus with a stand-in
// accessibility registry and a stand-in program of this process: what it reads of a program the registry
// lists, and what it says when it finds nothing of the program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/AccessibleTree.h"
#include "support/BusObjectServer.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// The program and the registry both serve their root at this path; the bus name tells them apart.
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

// A program's two elements: the program itself at the root and its one shown window.
class StandInProgram {
public:
    // Passes nullptr where the registry passes its well-known name, so the program is addressed by
    // its unique name. The server is given pointers into this object, which must therefore stay
    // where it is.
    explicit StandInProgram(const PrivateBus& bus) : server_(bus, nullptr, objects()) {}
    const std::string& uniqueName() const { return server_.uniqueName(); }

private:
    struct Element {
        // Leads a handler back to the program's unique name, which is asked for when a call
        // arrives, as the elements are filled in before the server exists.
        StandInProgram* program;
        uint32_t role;
        std::string name;
        // An AT-SPI state set as two 32-bit words, the lowest states in the first.
        std::vector<uint32_t> states;
        std::vector<std::string> children;
    };
    static constexpr const char* kWindow = "/org/a11y/atspi/accessible/1";
    std::vector<BusObjectServer::Object> objects() {
        uint32_t shown = 0;
        // Each state's value is its bit position. Both of these lie below 32, so they fit the
        // first word and the second stays 0.
        for (AtspiStateType state : {ATSPI_STATE_ENABLED, ATSPI_STATE_SHOWING}) shown |= 1u << unsigned(state);
        // No state is set on the application, so it reads as not showing, which the first test
        // checks.
        application_ = Element{this, uint32_t(ATSPI_ROLE_APPLICATION), "Stand-in", {0, 0}, {kWindow}};
        window_ = Element{this, uint32_t(ATSPI_ROLE_FRAME), "Window", {shown, 0}, {}};
        // Each row pairs a path and an interface with the element its handlers receive as
        // userdata. The window has two rows because its extents belong to a second interface.
        return {{kRoot, kAccessible, kElement, &application_},
                {kWindow, kAccessible, kElement, &window_},
                {kWindow, "org.a11y.atspi.Component", kComponent, &window_}};
    }

    static Element& of(void* userdata) { return *static_cast<Element*>(userdata); }
    static int role(sd_bus_message* call, void* userdata, sd_bus_error*) { return sd_bus_reply_method_return(call, "u", of(userdata).role); }
    static int state(sd_bus_message* call, void* userdata, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        const auto& states = of(userdata).states;
        // The size is in bytes, not elements: two words make 8.
        sd_bus_message_append_array(reply, 'u', states.data(), states.size() * sizeof(uint32_t));
        // With a null bus, sd-bus sends on the one the message is attached to. The send's result
        // is returned as the handler's, and the reference held here is dropped afterwards.
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    static int children(sd_bus_message* call, void* userdata, sd_bus_error*) {
        Element& element = of(userdata);
        // A child is sent as a pair of bus name and object path, and all children share their
        // parent's bus name. The window has none and answers with an empty array.
        const std::string& name = element.program->uniqueName();
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        sd_bus_message_open_container(reply, 'a', "(so)");
        for (const auto& path : element.children) sd_bus_message_append(reply, "(so)", name.c_str(), path.c_str());
        sd_bus_message_close_container(reply);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    // The coordinate type in the call is ignored: the answer is the same rectangle the first test
    // expects.
    static int extents(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "(iiii)", 10, 20, 300, 200); }
    // A property getter only appends its value to the reply it is handed; unlike the method
    // handlers above, it sends nothing.
    static int name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", of(userdata).name.c_str());
    }
    static int description(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "");
    }
    // sd-bus keeps referring to a vtable after registration, so the table is static and outlasts
    // the servers using it.
    static constexpr sd_bus_vtable kElement[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetRole", "", "u", role, 0),
        SD_BUS_METHOD("GetState", "", "au", state, 0),
        SD_BUS_METHOD("GetChildren", "", "a(so)", children, 0),
        SD_BUS_PROPERTY("Name", "s", name, 0, 0),
        SD_BUS_PROPERTY("Description", "s", description, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable kComponent[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetExtents", "u", "(iiii)", extents, 0),
        SD_BUS_VTABLE_END,
    };
    // Declared before `server_`, because objects() fills them while `server_` is being
    // initialised. They are also destroyed after it, so the handlers' userdata outlives the
    // server.
    Element application_, window_;
    BusObjectServer server_;
};

// The registry, listing the programs it was given: (bus name, root object) pairs.
class StandInRegistry {
public:
    StandInRegistry(const PrivateBus& bus, std::vector<std::pair<std::string, std::string>> listed)
        : listed_(std::move(listed)), server_(bus, "org.a11y.atspi.Registry", kRoot, kAccessible, kRegistry, this) {}

private:
    static int children(sd_bus_message* call, void* userdata, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        sd_bus_message_open_container(reply, 'a', "(so)");
        // The pairs go out as given, without asking whether the name is on the bus, which lets a
        // test list a program that is gone.
        for (const auto& [name, path] : static_cast<StandInRegistry*>(userdata)->listed_)
            sd_bus_message_append(reply, "(so)", name.c_str(), path.c_str());
        sd_bus_message_close_container(reply);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    static constexpr sd_bus_vtable kRegistry[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetChildren", "", "a(so)", children, 0),
        SD_BUS_VTABLE_END,
    };
    // Declared before `server_` so that the list is ready when the server starts and is destroyed
    // after it.
    std::vector<std::pair<std::string, std::string>> listed_;
    BusObjectServer server_;
};

// The bus of the whole run: the reader joins one bus per process.
const PrivateBus& accessibilityBus() {
    // Function statics are destroyed in reverse order, so the bus goes before the home directory
    // that holds its files.
    static TempHome home;
    static PrivateBus bus(home.path() / "a11y");
    return bus;
}

// Whether `name` has no owner on the bus (any more), within a few seconds.
bool unowned(const char* name) {
    sd_bus* client = accessibilityBus().connect();
    bool gone = false;
    // 100 attempts 50 ms apart make about 5 seconds. Without a connection the loop is skipped and
    // the answer is false.
    for (int attempt = 0; client && attempt < 100 && !gone; ++attempt) {
        sd_bus_message* reply = nullptr;
        // Starts as owned, so a failed call or an unreadable reply counts as not gone yet and is
        // tried again. It is an int because sd-bus reads a boolean into one.
        int owned = 1;
        if (sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", nullptr,
                               &reply, "s", name) >= 0 &&
            sd_bus_message_read(reply, "b", &owned) > 0)
            gone = !owned;
        sd_bus_message_unref(reply);
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    sd_bus_flush_close_unref(client);
    return gone;
}

TEST(AccessibleTree, ReadsTheElementsOfTheProgramTheRegistryListsForItsProcess) {
    ASSERT_TRUE(accessibilityBus().up());
    AccessibleTree tree(accessibilityBus().address());
    ASSERT_TRUE(tree.joined());
    // The program comes first because the registry's list needs its unique name. Both belong to
    // this test process, hence getpid() as the program looked for.
    StandInProgram program(accessibilityBus());
    StandInRegistry registry(accessibilityBus(), {{program.uniqueName(), kRoot}});
    const auto window = tree.waitFor(getpid(), "frame", "Window", 10s);
    ASSERT_TRUE(window) << tree.describe(getpid());
    EXPECT_TRUE(window->enabled);
    EXPECT_EQ(std::vector<int>({window->x, window->y, window->width, window->height}), std::vector<int>({10, 20, 300, 200}));
    // The application and its window, parent first.
    const auto all = tree.elements(getpid());
    ASSERT_EQ(all.size(), 2u) << tree.lastRead();
    EXPECT_EQ(all[0].role, "application");
    EXPECT_EQ(all[0].name, "Stand-in");
    EXPECT_FALSE(all[0].showing);
    EXPECT_EQ(tree.elements(getpid() + 1).size(), 0u) << "another process's programs are not this one's";
}

// When nothing of the program is found, what the reader says of its read.
TEST(AccessibleTree, ARunOutWaitSaysWhyNothingOfTheProgramWasFound) {
    ASSERT_TRUE(accessibilityBus().up());
    AccessibleTree tree(accessibilityBus().address());
    ASSERT_TRUE(tree.joined());
    StandInProgram program(accessibilityBus());
    struct Case {
        const char* what;
        bool registry;
        std::vector<std::pair<std::string, std::string>> listed;
        std::string says;
    };
    const std::string pid = std::to_string(getpid());
    // `says` is matched as a part of the description, so the texts may stop before details that
    // vary, such as the names on the bus.
    const std::vector<Case> cases{
        {"no registry on the bus", false, {}, "the registry's GetChildren failed: org.freedesktop.DBus.Error.ServiceUnknown"},
        {"a registry that lists no program", true, {},
         "the registry lists no program of process " + pid + ": none at all; on the bus:"},
        {"a registry that lists a program gone from the bus", true, {{":1.9999", kRoot}},
         ":1.9999 " + std::string(kRoot) + " (GetConnectionUnixProcessID failed: org.freedesktop.DBus.Error.NameHasNoOwner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StandInRegistry> registry;
        // A registry from an earlier test may still hold the name for a moment. Unless it is gone,
        // the reader could reach it and the ServiceUnknown error would not appear.
        if (!c.registry) ASSERT_TRUE(unowned("org.a11y.atspi.Registry"));
        // Lives for one round of the loop, so a case's registry is destroyed before the next case
        // makes its own.
        if (c.registry) registry = std::make_unique<StandInRegistry>(accessibilityBus(), c.listed);
        // The 200 ms here reappear in the text expected below, so the two change together. The
        // wait comes before describe(), whose text reports how it ended.
        EXPECT_FALSE(tree.waitFor(getpid(), "frame", "Window", 200ms));
        const std::string described = tree.describe(getpid());
        EXPECT_NE(described.find("nothing of program " + pid + " is shown: "), std::string::npos) << described;
        EXPECT_NE(described.find(c.says), std::string::npos) << described;
        // The program is on the bus as a connection of this process, listed or not.
        if (c.registry) EXPECT_NE(described.find(program.uniqueName()), std::string::npos) << described;
        EXPECT_NE(described.find("a wait for program " + pid + " ran out after 200 ms with nothing of it shown"), std::string::npos)
            << described;
    }
}

}  // namespace
}  // namespace velkora::testing
