// The polkit backend against a private message bus: a real dbus-daemon started here, with a stand-in
// authority that answers as each case asks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "foundation/Log.h"
#include "platform/linux/LocalOwnerAuthenticator.h"
#include "support/TempHome.h"

// Handed to each spawned child, so a program started after SetUp's setenv inherits the private bus
// address.
extern char** environ;

namespace velkora {
namespace {

// A child process whose standard output the test reads line by line; killed and reaped at the end.
class Child {
public:
    // Failure does not throw: pid_ stays or becomes -1, which started() reports and the destructor
    // respects.
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of other children. The copy that adddup2 makes on
        // standard output loses the flag and so survives the exec.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> args;
        // The pointers refer to the strings of argv, which is taken by value and so outlives the
        // spawn. The list must end with a null pointer.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, read() reports end of file once the child has gone.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        // The guard matters: kill() with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // The next line of output, or nothing when none comes within ten seconds.
    std::optional<std::string> line() {
        std::string text;
        for (;;) {
            // Looks in the buffer before waiting, as one read may bring more than a line. From
            // "ready\ncanc" this call returns "ready" and "canc" stays for the next.
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                text = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return text;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 10'000) <= 0) return std::nullopt;
            char chunk[256];
            ssize_t n = read(out_, chunk, sizeof chunk);
            // Zero means the child closed its output; text without a final newline is then not
            // returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, size_t(n));
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class OwnerAuthenticationOverPolkit : public ::testing::Test {
protected:
    void SetUp() override {
        auto config = home / "bus.conf";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the daemon reads it.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << home.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        // With --nofork the spawned process is the daemon itself, so Child's destructor ends the
        // right one. --print-address=1 writes the address to standard output, where line() picks
        // it up.
        bus = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                                               "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus->started()) << "dbus-daemon is needed (package dbus-daemon)";
        auto address = bus->line();
        ASSERT_TRUE(address.has_value());
        savedAddress = getenv("DBUS_SYSTEM_BUS_ADDRESS") ? getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
        // D-Bus libraries look here for the system bus, so the code under test reaches the private
        // daemon instead of the machine's own.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
    }
    void TearDown() override {
        // The authority is a client of the bus, so it ends first.
        authority.reset();
        bus.reset();
        if (savedAddress.empty()) unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress.c_str(), 1);
    }

    void startAuthority(const std::string& mode) {
        authority = std::make_unique<Child>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, mode});
        ASSERT_EQ(authority->line(), "ready");
    }

    // Authenticates once; `meanwhile` runs while the check is pending. Returns the result and the log.
    std::pair<std::optional<OwnerAuthenticationResult>, std::string> authenticate(
        const std::function<void(LocalOwnerAuthenticator&)>& meanwhile = nullptr) {
        // The callback holds a reference to the promise, so the authenticator is destroyed below
        // while the promise still exists. It must answer once: a second set_value would throw.
        auto authenticator = LocalOwnerAuthenticator::make();
        std::promise<OwnerAuthenticationResult> promise;
        auto future = promise.get_future();
        ::testing::internal::CaptureStdout();
        authenticator->authenticate("Confirm that you want to trust \u201CDen TV\u201D in Velkora.",
                                    [&](OwnerAuthenticationResult r) { promise.set_value(r); });
        if (meanwhile) meanwhile(*authenticator);
        std::optional<OwnerAuthenticationResult> result;
        // Without an answer in 20 seconds the result stays empty, which equals none of the
        // expected values, so the test fails instead of hanging.
        if (future.wait_for(std::chrono::seconds(20)) == std::future_status::ready) result = future.get();
        authenticator.reset();
        // Log lines have to reach standard output before the capture ends, or the checks on the
        // log would miss them.
        logging::flush();
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    testing::TempHome home;
    std::unique_ptr<Child> bus, authority;
    std::string savedAddress;
};

TEST_F(OwnerAuthenticationOverPolkit, AnswersOfTheAuthority) {
    struct Case {
        const char* mode;
        OwnerAuthenticationResult result;
        const char* logLine;  // nullptr: nothing logged
    };
    // Granting and dismissing log nothing, while a refusal and a missing agent both give failed
    // and are told apart only by the log line.
    for (const auto& c : {Case{"grant", OwnerAuthenticationResult::granted, nullptr},
                          Case{"dismiss", OwnerAuthenticationResult::cancelled, nullptr},
                          Case{"deny", OwnerAuthenticationResult::failed, "ownerAuth: failed code="},
                          Case{"noagent", OwnerAuthenticationResult::failed, "ownerAuth: unavailable code=0"},
                          Case{"wrongaction", OwnerAuthenticationResult::failed, "ownerAuth: failed code="}}) {
        startAuthority(c.mode);
        auto [result, log] = authenticate();
        EXPECT_EQ(result, c.result) << c.mode;
        if (c.logLine) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << c.mode << ": " << log;
        } else {
            EXPECT_EQ(log.find("ownerAuth:"), std::string::npos) << c.mode << ": " << log;
        }
        authority.reset();
    }
}

// The bus is up but startAuthority is not called, so the check finds nobody to answer it.
TEST_F(OwnerAuthenticationOverPolkit, NoAuthorityOnTheBusFails) {
    auto [result, log] = authenticate();
    EXPECT_EQ(result, OwnerAuthenticationResult::failed);
    EXPECT_NE(log.find("ownerAuth: unavailable code="), std::string::npos) << log;
}

TEST_F(OwnerAuthenticationOverPolkit, CancelWithdrawsTheRunningCheck) {
    startAuthority("hold");
    // The withdrawal travels on the check's own connection, so the authority sees the check first.
    auto [result, log] = authenticate([&](LocalOwnerAuthenticator& authenticator) { authenticator.cancel(); });
    EXPECT_EQ(result, OwnerAuthenticationResult::cancelled);
    // The cancelled result alone could come from the client's side; this line shows that the
    // withdrawal reached the authority.
    auto cancelled = authority->line();
    ASSERT_TRUE(cancelled.has_value());
    // rfind from position 0 returns 0 only when the line starts with this text, so the rest of the
    // identifier may vary.
    EXPECT_EQ(cancelled->rfind("cancelled velkora-owner-auth-", 0), 0u) << *cancelled;
}

}  // namespace
}  // namespace velkora
