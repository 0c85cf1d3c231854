/*
 * Checks what may be sent in each screen state, how the gate counts changes, and how the state is
 * read from logind over D-Bus. For the last part FakeLogind starts a private dbus-daemon in its
 * constructor, serve() puts a session object on that bus and stopServing() takes it away again, in
 * that order. The reader under test gets only the bus address. The test thread changes the served
 * values while the bus thread reads them, so they are atomics. The logind test needs dbus-daemon
 * to be found on the PATH.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/PrivacyGate.h"
#include "platform/linux/LogindScreenPrivacy.h"

// POSIX leaves this declaration to the program. It is passed on so that the daemon inherits the
// test's environment.
extern char** environ;

namespace velkora::testing {
namespace {

TEST(ScreenPrivacy, ContentTypesWithheldWhileNotUnlocked) {
    const char* withheld[] = {"windowCatalog", "windowThumbnail", "appIcon", "workspaceState", "workspaceView",
                              "workspaceBackdrop", "appCatalog", "displayThumbnail", "files", "menu", "menuResult",
                              "appLaunchResult", "windowCloseResult", "clip", "textCaret", "trackpadLayoutState"};
    // "WindowCatalog" shows that matching is case-sensitive: it differs from a withheld type only
    // in its first letter and still passes. An empty type passes in every state, and so does a
    // message with no type.
    const char* allowed[] = {"displayState", "displayModeState", "cursor", "macLockState", "WindowCatalog", ""};
    for (auto privacy : {ScreenPrivacy::unlocked, ScreenPrivacy::locked, ScreenPrivacy::switchedOut,
                         ScreenPrivacy::unknown}) {
        SCOPED_TRACE(std::string(rawValue(privacy)));
        bool unlocked = privacy == ScreenPrivacy::unlocked;
        for (auto type : withheld) EXPECT_EQ(controlTypeAllowed(std::string_view(type), privacy), unlocked) << type;
        for (auto type : allowed) EXPECT_TRUE(controlTypeAllowed(std::string_view(type), privacy)) << type;
        EXPECT_TRUE(controlTypeAllowed(std::nullopt, privacy));
    }
}

// The flag for a live lock screen matters only while locked; it does not open up the switchedOut
// or unknown states.
TEST(ScreenPrivacy, ContentAllowedWhenUnlockedOrOnALiveLockScreen) {
    EXPECT_TRUE(allowsContent(ScreenPrivacy::unlocked, false));
    EXPECT_TRUE(allowsContent(ScreenPrivacy::locked, true));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::locked, false));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::switchedOut, true));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::unknown, true));
}

// The count rises on a change to any state other than unlocked, even from locked to switchedOut.
// Setting the same value again returns false and adds nothing, and unlocking leaves the count at 1
// until the next lock makes it 2.
TEST(PrivacyGateTest, EveryChangeAwayFromUnlockedIsANewEpisode) {
    PrivacyGate gate(ScreenPrivacy::locked);
    EXPECT_EQ(gate.episode(), 0u);
    EXPECT_FALSE(gate.set(ScreenPrivacy::locked));
    EXPECT_TRUE(gate.set(ScreenPrivacy::switchedOut));
    EXPECT_EQ(gate.episode(), 1u);
    EXPECT_TRUE(gate.set(ScreenPrivacy::unlocked));
    EXPECT_TRUE(gate.isUnlocked());
    EXPECT_EQ(gate.episode(), 1u);
    EXPECT_TRUE(gate.set(ScreenPrivacy::locked));
    EXPECT_EQ(gate.value(), ScreenPrivacy::locked);
    EXPECT_EQ(gate.episode(), 2u);
}

// A private message bus with a stand-in for logind's session object, served from its own thread.
class FakeLogind {
public:
    FakeLogind() {
        int pipeFds[2];
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        // The daemon is told the descriptor by number, so the child must have the pipe under this
        // same number. The dup2 onto itself below keeps it.
        std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);  // keeps it open across exec
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=/tmp",
                              printAddress.c_str(), nullptr};
        int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go, or the read loop would never see the end
        // of the pipe if the daemon exits without printing.
        close(pipeFds[1]);
        EXPECT_EQ(spawned, 0) << "dbus-daemon could not be started";
        char buffer[512];
        ssize_t n;
        // The address may arrive in pieces, so they are collected until a newline. An end of file
        // or a read error ends the loop too, and an empty address then fails the check below.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            address_.append(buffer, size_t(n));
            if (address_.find('\n') != std::string::npos) break;
        }
        close(pipeFds[0]);
        address_ = address_.substr(0, address_.find('\n'));
        EXPECT_FALSE(address_.empty()) << "dbus-daemon printed no address";
    }

    ~FakeLogind() {
        stopServing();
        // kill with -1 would signal every process the user may signal, so an unset daemon_ must be
        // skipped. waitpid then reaps the child.
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }

    // The object is added before the name is requested, so whoever sees the name on the bus also
    // finds the object. Once the thread runs, the connection is its own until stopServing has
    // joined it.
    void serve() {
        ASSERT_GE(sd_bus_new(&bus_), 0);
        ASSERT_GE(sd_bus_set_address(bus_, address_.c_str()), 0);
        // Makes sd-bus register with the daemon as a bus client, which is needed to own a name
        // there.
        ASSERT_GE(sd_bus_set_bus_client(bus_, 1), 0);
        ASSERT_GE(sd_bus_start(bus_), 0);
        ASSERT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", kVtable, this),
                  0);
        ASSERT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
        thread_ = std::thread([this] {
            while (!stop_) {
                // A positive result means that more work may be waiting, so the loop processes
                // again before it sleeps. The wait is at most 20,000 µs, so stop_ is noticed
                // within about 20 ms.
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }

    // The thread is joined before the connection is closed, as the two must not use it at once.
    // The destructor may repeat the call: the thread is then no longer joinable and bus_ is null,
    // which sd-bus accepts. stop_ stays true, so one object serves only once.
    void stopServing() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        bus_ = sd_bus_flush_close_unref(bus_);
    }

    const std::string& address() const { return address_; }
    std::atomic<bool> active{true};
    std::atomic<int> lockedHint{0};  // 0 false, 1 true, -1 the property is missing

private:
    static int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<FakeLogind*>(self)->active.load()));
    }
    static int getLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                         sd_bus_error* error) {
        int hint = static_cast<FakeLogind*>(self)->lockedHint.load();
        // Answers with an error, not a value, to act as a logind that lacks the property.
        if (hint < 0) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no LockedHint");
        return sd_bus_message_append(reply, "b", hint);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Active", "b", getActive, 0, 0),
        SD_BUS_PROPERTY("LockedHint", "b", getLocked, 0, 0),
        SD_BUS_VTABLE_END,
    };

    pid_t daemon_ = -1;
    std::string address_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

TEST(LogindScreenPrivacyTest, ReadsActiveAndLockedHintOfTheSession) {
    FakeLogind logind;
    LogindScreenPrivacy reader(logind.address());
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);  // nobody answers for logind yet

    logind.serve();
    struct Case {
        bool active;
        int lockedHint;
        ScreenPrivacy expected;
    };
    // An inactive session is switchedOut whatever LockedHint says. When active, a hint of 1 means
    // locked, and a missing hint counts as unlocked. One reader serves all the cases, so each call
    // must fetch the values afresh.
    for (auto c : {Case{true, 0, ScreenPrivacy::unlocked}, Case{true, 1, ScreenPrivacy::locked},
                   Case{false, 0, ScreenPrivacy::switchedOut}, Case{false, 1, ScreenPrivacy::switchedOut},
                   Case{true, -1, ScreenPrivacy::unlocked}}) {
        logind.active = c.active;
        logind.lockedHint = c.lockedHint;
        EXPECT_EQ(reader.current(), c.expected) << "active " << c.active << ", LockedHint " << c.lockedHint;
    }

    logind.stopServing();
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);
}

// A bus that cannot be reached gives unknown, the same result as a bus on which logind does not
// answer.
TEST(LogindScreenPrivacyTest, NoBusMeansUnknown) {
    LogindScreenPrivacy reader("unix:path=/nonexistent/velkora-test-bus");
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);
}

}  // namespace
}  // namespace velkora::testing
