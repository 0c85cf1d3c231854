// The polkit backend against a private message bus: a real dbus-daemon started here, with a stand-in
// authority that answers as each case asks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "foundation/Log.h"
#include "platform/linux/dbus/LocalOwnerAuthenticator.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The members are declared in the order they depend on each other: the bus takes its directory
// from `home`, so `home` has to be constructed before it and outlive it.
class OwnerAuthenticationOverPolkit : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so a machine without dbus-daemon
    // reports this message instead of a string of follow-on failures.
    void SetUp() override {
        ASSERT_TRUE(bus.up()) << "dbus-daemon is needed (package dbus-daemon)";
        systemBus = std::make_unique<testing::SystemBusAddress>(bus);
    }
    void TearDown() override {
        // The child process goes first and the bus address second, both while the bus member is
        // still alive; the members themselves are destroyed after TearDown.
        authority.reset();
        systemBus.reset();
    }

    // Returns once the child has printed its ready line, so a check made afterwards finds the
    // authority in place. The ASSERT leaves this helper alone, not the test that called it: the
    // caller runs on after a failed start.
    void startAuthority(const std::string& mode, std::vector<std::string> more = {}) {
        std::vector<std::string> command{FAKE_POLKIT_AUTHORITY, mode};
        command.insert(command.end(), more.begin(), more.end());
        authority = std::make_unique<ChildProcess>(command,
                                                   std::map<std::string, std::string>{});
        ASSERT_TRUE(authority->waitForOutput("ready\n", 10s)) << authority->output();
    }

    // Authenticates once; `meanwhile` runs while the check is pending. Returns the result and the log.
    std::pair<std::optional<OwnerAuthenticationResult>, std::string> authenticate(
        const std::function<void(LocalOwnerAuthenticator&)>& meanwhile = nullptr,
        const std::string& action = LocalOwnerAuthenticator::kActionID) {
        auto authenticator = LocalOwnerAuthenticator::make(action);
        std::promise<OwnerAuthenticationResult> promise;
        auto future = promise.get_future();
        ::testing::internal::CaptureStdout();
        // The callback writes to a promise in this stack frame. It may run at most once, since a
        // second set_value would throw.
        authenticator->authenticate("Confirm that you want to trust \u201CDen TV\u201D in Velkora.",
                                    [&](OwnerAuthenticationResult r) { promise.set_value(r); });
        if (meanwhile) meanwhile(*authenticator);
        std::optional<OwnerAuthenticationResult> result;
        // Without an answer in 20 seconds the result stays empty. An empty optional equals no
        // expected value, so the caller's comparison fails and the test doesn't hang.
        if (future.wait_for(std::chrono::seconds(20)) == std::future_status::ready) result = future.get();
        // The authenticator is destroyed and the log flushed before the capture ends, so whatever
        // is logged up to and during destruction is part of the returned text.
        authenticator.reset();
        logging::flush();
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    testing::TempHome home;
    testing::PrivateBus bus{home.path(), testing::PrivateBus::Type::system};
    std::unique_ptr<testing::SystemBusAddress> systemBus;
    std::unique_ptr<ChildProcess> authority;
};

TEST_F(OwnerAuthenticationOverPolkit, AnswersOfTheAuthority) {
    struct Case {
        const char* mode;
        OwnerAuthenticationResult result;
        const char* logLine;  // nullptr: nothing logged
    };
    // Dismissing is the owner's own choice and leaves no log line, while each failure leaves one.
    // The deny and wrongaction cases pin the text up to "code=" and leave the number open.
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
        // startAuthority builds the new process before its assignment destroys the old one.
        // Without this reset two authorities would be on the bus at once.
        authority.reset();
    }
}

// The privacy shield asks polkit for an action of its own, so a rule for one never answers the other.
TEST_F(OwnerAuthenticationOverPolkit, EachAskerNamesItsOwnAction) {
    // One running authority receives both checks. Its extra argument names the privacy shield's
    // action, so the pairing action must come back as failed although the mode is "grant".
    startAuthority("grant", {LocalOwnerAuthenticator::kPrivacyShieldActionID});
    for (const auto& [action, expected] :
         {std::pair{LocalOwnerAuthenticator::kPrivacyShieldActionID, OwnerAuthenticationResult::granted},
          std::pair{LocalOwnerAuthenticator::kActionID, OwnerAuthenticationResult::failed}})
        EXPECT_EQ(authenticate(nullptr, action).first, expected) << action;
}

TEST_F(OwnerAuthenticationOverPolkit, NoAuthorityOnTheBusFails) {
    // The bus runs but no authority was started on it. The check must still end with a result, not
    // stay pending until the 20 seconds are over.
    auto [result, log] = authenticate();
    EXPECT_EQ(result, OwnerAuthenticationResult::failed);
    EXPECT_NE(log.find("ownerAuth: unavailable code="), std::string::npos) << log;
}

TEST_F(OwnerAuthenticationOverPolkit, CancelWithdrawsTheRunningCheck) {
    startAuthority("hold");
    // The withdrawal travels on the check's own connection, so the authority sees the check first.
    auto [result, log] = authenticate([&](LocalOwnerAuthenticator& authenticator) { authenticator.cancel(); });
    EXPECT_EQ(result, OwnerAuthenticationResult::cancelled);
    // The local result can arrive before the other process has printed anything, so this line is
    // waited for.
    EXPECT_TRUE(authority->waitForOutput("cancelled velkora-owner-auth-", 10s)) << authority->output();
    // The search text spans two lines: the held check has to be the very next thing the authority
    // prints after "ready".
    EXPECT_NE(authority->output().find("ready\nheld velkora-owner-auth-"), std::string::npos) << authority->output();
}

}  // namespace
}  // namespace velkora
