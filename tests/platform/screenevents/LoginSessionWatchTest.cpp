// This login session's state as a stand-in logind announces it on a private bus: each change of "Active"
// or "LockedHint" on the session's own object is heard, once; what another connection sends in logind's
// place is not; a hint announced without its value is read afresh.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/logind/LogindSessionWatch.h"
#include "support/FakeLogind.h"

namespace velkora::testing {
namespace {

struct WatchedSession {
    WatchedSession() {
        logind.serve();
        auto opened = LogindSessionWatch::open([this](ScreenPrivacy privacy) { heard.push_back(privacy); }, logind.address(),
                                               [this](ScreenLockNotice notice) { notices.push_back(notice); });
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        if (opened) watch = std::move(opened).value();
    }
    // Reads the watch until `count` notices were heard in all (a generous bound ends the wait).
    void hear(size_t count, bool countNotices = false) {
        for (int i = 0; i < 500 && (countNotices ? notices.size() : heard.size()) < count; ++i) {
            pollfd p{watch->fd(), POLLIN, 0};
            poll(&p, 1, 10);
            watch->process();
        }
    }

    FakeLogind logind;
    std::unique_ptr<LogindSessionWatch> watch;
    std::vector<ScreenPrivacy> heard;
    std::vector<ScreenLockNotice> notices;
};

TEST(LoginSessionWatch, HearsEachChangeOfTheSessionOnce) {
    WatchedSession session;
    ASSERT_TRUE(session.watch);
    EXPECT_EQ(session.watch->sessionPath(), FakeLogind::kSessionPath);
    EXPECT_EQ(session.watch->current(), ScreenPrivacy::unlocked);

    session.logind.announce(true, true);
    session.logind.announce(false, true);
    session.logind.announce(true, false);
    session.logind.announce(true, false);  // nothing changed: not reported
    session.logind.announce(true, true);
    session.hear(4);
    EXPECT_EQ(session.heard, (std::vector<ScreenPrivacy>{ScreenPrivacy::locked, ScreenPrivacy::switchedOut,
                                                         ScreenPrivacy::unlocked, ScreenPrivacy::locked}));
    EXPECT_EQ(session.watch->current(), ScreenPrivacy::locked);
}

TEST(LoginSessionWatch, IgnoresAnotherConnectionSpeakingForLogind) {
    WatchedSession session;
    ASSERT_TRUE(session.watch);
    sd_bus* other = nullptr;
    ASSERT_GE(sd_bus_new(&other), 0);
    sd_bus_set_address(other, session.logind.address().c_str());
    sd_bus_set_bus_client(other, 1);
    ASSERT_GE(sd_bus_start(other), 0);
    ASSERT_GE(sd_bus_emit_signal(other, FakeLogind::kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                 "sa{sv}as", "org.freedesktop.login1.Session", 1, "Active", "b", 0, 0),
              0);
    // A round trip to the daemon: the forged signal has been routed before logind speaks.
    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_call_method(other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                 nullptr, &reply, ""),
              0);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(other);

    session.logind.announce(true, true);
    session.hear(1);
    EXPECT_EQ(session.heard, std::vector<ScreenPrivacy>{ScreenPrivacy::locked});
}

TEST(LoginSessionWatch, ReadsAHintAnnouncedWithoutItsValue) {
    WatchedSession session;
    ASSERT_TRUE(session.watch);
    session.logind.invalidateLocked(true);
    session.hear(1);
    EXPECT_EQ(session.heard, std::vector<ScreenPrivacy>{ScreenPrivacy::locked});
}

TEST(LoginSessionWatch, PassesOnLockAndUnlockSignalsWithoutTouchingTheState) {
    WatchedSession session;
    ASSERT_TRUE(session.watch);
    session.logind.signalLock(true);
    session.logind.signalLock(false);
    session.hear(2, true);
    EXPECT_EQ(session.notices, (std::vector<ScreenLockNotice>{ScreenLockNotice::locked, ScreenLockNotice::unlocked}));
    EXPECT_TRUE(session.heard.empty());
    EXPECT_EQ(session.watch->current(), ScreenPrivacy::unlocked);
}

TEST(LoginSessionWatch, WithoutLogindThereIsNoWatch) {
    EXPECT_FALSE(LogindSessionWatch::open([](ScreenPrivacy) {}, "unix:path=/nonexistent/velkora-test-bus"));
}

}  // namespace
}  // namespace velkora::testing
