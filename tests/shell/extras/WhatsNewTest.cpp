/*
 * Follows a release note from version text to a closed window. The app version is reduced to a
 * release key and compared with the last seen key in the defaults; if a catalogued release is
 * newer, the presenter holds it as pending and shows it in a window. Closing that window marks the
 * release as seen, whereas hiding it for something more urgent leaves it pending. The presenter
 * tests use a manual scheduler, so main has to be drained or advanced before the results of a
 * close or a timed check are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "shell/WhatsNewPresenter.h"

namespace velkora::testing {
namespace {

TEST(WhatsNewVersions, ReleaseKeyOfAppVersion) {
    // The key is the first two non-empty parts, stripped of blanks and rewritten as numbers:
    // "02.2" gives "2.2" and "2..5" gives "2.5". Text without two readable parts, and "0.0" as
    // well, falls back to "2.2".
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> key;
    } cases[] = {
        {"2.2", "2.2"}, {"2.2.1", "2.2"}, {" 2 . 3 ", "2.3"}, {"\u00A02\t.\u30003", "2.3"}, {"02.2", "2.2"}, {"+2.2", "2.2"},
        {"2..5", "2.5"},  {".2.4.", "2.4"}, {"0.1", "0.1"}, {"0.0", "2.2"}, {"0.x", "2.2"}, {"2", "2.2"}, {std::nullopt, "2.2"},
        {"99999999999999999999.1", "2.2"},  // beyond 64 bits: unreadable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("<none>"));
        EXPECT_EQ(whatsNewReleaseKey(c.version), c.key);
    }
}

TEST(WhatsNewVersions, VersionOrder) {
    // Parts are compared as numbers from left to right, so 2.9 is older than 2.10. A missing or
    // unreadable part counts as 0, which makes "2.2" equal to "2.2.0" and "abc" older than "0.1".
    struct Case {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"2.1", "2.2", true},    {"2.9", "2.10", true}, {"2.10", "2.9", false}, {"2.2", "2.2.0", false}, {"2.2.0", "2.2", false},
        {"2.2", "2.2.1", true},  {"abc", "0.1", true},  {"2.x", "2.0", false},  {"", "0", false},        {"-1.0", "0.0", true},
        {" 2.3", "2.2", true},  // not trimmed: " 2" is not a number and counts as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(isVersionOlder(c.a, c.b), c.older);
    }
}

TEST(WhatsNewCatalogue, ItemsPerPlatform) {
    auto release = findWhatsNewRelease("2.2");
    ASSERT_TRUE(release);
    // The lookup wants the exact key, although isVersionOlder treats 2.2 and 2.2.0 as equal. A
    // full app version has to go through whatsNewReleaseKey first.
    EXPECT_FALSE(findWhatsNewRelease("2.2.0"));
    // Adding a newer release to the catalogue changes this result, and with it the "2.2" that the
    // button is expected to show for app version 3.0 further down.
    EXPECT_EQ(newestWhatsNewRelease(), release);

    auto titles = [](const std::vector<WhatsNewItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.title);
        return out;
    };
    EXPECT_EQ(titles(highlightItems(*release, WhatsNewPlatform::mac)),
              (std::vector<std::string>{"Arrange from iPhone and iPad (Beta)", "Display Scaling", "Stay Awake with Lid Closed"}));
    EXPECT_EQ(titles(moreItems(*release, WhatsNewPlatform::mac)), (std::vector<std::string>{"On iPhone and iPad"}));
    // Phone and pad must give the same lists; only the Mac has its own.
    for (WhatsNewPlatform device : {WhatsNewPlatform::phone, WhatsNewPlatform::pad}) {
        EXPECT_EQ(titles(highlightItems(*release, device)),
                  (std::vector<std::string>{"Auto-Pan", "Display Overview (Beta)", "Arrange Displays (Beta)", "Rearrange Controls"}));
        EXPECT_EQ(titles(moreItems(*release, device)), (std::vector<std::string>{"Calculator", "Find the Pointer", "Computer Asleep"}));
    }
    EXPECT_EQ(whatsNewPlatformFromRaw("pad"), WhatsNewPlatform::pad);
    // Raw names are case-sensitive, and an unknown one gives no platform instead of a default.
    EXPECT_FALSE(whatsNewPlatformFromRaw("Mac"));
    EXPECT_EQ(whatsNewTileSide(34), 34);
    EXPECT_EQ(whatsNewTileSide(80), 58);
}

// A window that records what it was asked to do.
class RecordingWindow final : public WhatsNewWindow {
public:
    // The callback is only kept here. A test plays the Continue button by calling done itself.
    void show(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, bool activate) override {
        shownVersions.push_back(release.version);
        activations.push_back(activate);
        this->platform = platform;
        done = std::move(onDone);
        visible = true;
    }
    bool isVisible() const override { return visible; }
    // Hiding does not run willClose, which is how a window that steps aside differs from one the
    // user closed.
    void orderOut() override {
        visible = false;
        ++orderedOut;
    }
    void close() override {
        // The handler runs while the window still counts as visible. It must not destroy the
        // window, because visible is written after it returns.
        if (willClose) willClose();
        visible = false;
    }
    void setWillClose(std::function<void()> handler) override { willClose = std::move(handler); }

    std::vector<std::string> shownVersions;
    std::vector<bool> activations;
    WhatsNewPlatform platform = WhatsNewPlatform::phone;
    std::function<void()> done;
    std::function<void()> willClose;
    bool visible = false;
    int orderedOut = 0;
};

// The members are public because a test body belongs to a derived class, where forming
// &WhatsNewPresenterTest::approvalsWaiting for a protected member would not compile.
class WhatsNewPresenterTest : public ::testing::Test {
public:

    // The presenter is built on first use, so a test can fill the defaults and set the flags and
    // the app version beforehand. What prepareWhatsNewContent decides depends on the state at that
    // first call. The conditions read the flags through this, so later changes to them are still
    // seen.
    WhatsNewPresenter& presenter() {
        if (!presenter_) {
            WhatsNewPresenter::Conditions conditions;
            conditions.receiverModeEnabled = [this] { return receiverMode; };
            conditions.pairingPending = [this] { return pairingPending; };
            conditions.sessionApprovalsWaiting = [this] { return approvalsWaiting; };
            conditions.updateSessionInProgress = [this] { return updating; };
            conditions.hasDeviceSessions = [this] { return sessions; };
            presenter_ = std::make_unique<WhatsNewPresenter>(main, defaults, [this] {
                auto w = std::make_unique<RecordingWindow>();
                // The presenter owns the window and the test keeps only a plain pointer, which
                // dangles once the presenter has destroyed it.
                window = w.get();
                ++windowsMade;
                return w;
            }, conditions, [this] { return appVersion; });
            presenter_->prepareWhatsNewContent();
        }
        return *presenter_;
    }

    ManualScheduler main;
    MemoryDefaults defaults;
    RecordingWindow* window = nullptr;
    int windowsMade = 0;
    bool receiverMode = false, pairingPending = false, approvalsWaiting = false, updating = false, sessions = false;
    std::optional<std::string> appVersion = "2.2";
    // Declared last and so destroyed first, while the scheduler, the defaults and the flags read
    // by its callbacks still exist.
    std::unique_ptr<WhatsNewPresenter> presenter_;
};

TEST_F(WhatsNewPresenterTest, FreshInstallShowsNothingAndStoresTheRelease) {
    // With empty defaults nobody has used an earlier release, so the current one is stored as seen
    // without being shown. In the next test a single knownReceiverIdentifiers entry is enough to
    // make the user a returning one.
    presenter().presentWhatsNewIfPending(true);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(presenter().pendingWhatsNewRelease());
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.2");
}

TEST_F(WhatsNewPresenterTest, ReturningUserWithoutStoredReleaseSeesIt) {
    defaults.setString("knownReceiverIdentifiers", "x");
    presenter().presentWhatsNewIfPending(true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shownVersions, std::vector<std::string>{"2.2"});
    EXPECT_EQ(window->platform, WhatsNewPlatform::mac);
}

TEST_F(WhatsNewPresenterTest, UpdateFromOlderReleaseShowsOnceUntilClosed) {
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    presenter().presentWhatsNewIfPending(true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->activations, std::vector<bool>{true});
    // Showing the window stores nothing. If the app ended here, the next launch would still find
    // 2.1 and show the release again.
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.1");

    window->done();  // Continue
    main.drain();
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.2");
    EXPECT_FALSE(presenter().pendingWhatsNewRelease());
    presenter().presentWhatsNewIfPending(false);  // the settings window opened later
    EXPECT_EQ(window->shownVersions.size(), 1u);
    EXPECT_EQ(windowsMade, 1);
}

TEST_F(WhatsNewPresenterTest, StoredReleaseNotOlderShowsAndWritesNothing) {
    // The second value catches a comparison of plain text, in which "2.10" would sort before "2.2"
    // and the release would be shown again.
    for (const char* stored : {"2.2", "2.10"}) {
        SCOPED_TRACE(stored);
        MemoryDefaults store;
        store.setString("whatsNewLastSeenRelease", stored);
        EXPECT_FALSE(decidePendingWhatsNewRelease(std::string("2.2"), true, store));
        EXPECT_EQ(store.optionalString("whatsNewLastSeenRelease"), stored);
    }
    MemoryDefaults store;
    store.setString("whatsNewLastSeenRelease", "2.9");
    // There is nothing to show for 2.10, yet the stored key still moves forward from 2.9.
    EXPECT_EQ(decidePendingWhatsNewRelease(std::string("2.10"), false, store), std::nullopt);  // not catalogued
    EXPECT_EQ(store.optionalString("whatsNewLastSeenRelease"), "2.10");
    markWhatsNewReleaseSeen("2.9", store);  // never moves back
    EXPECT_EQ(store.optionalString("whatsNewLastSeenRelease"), "2.10");
}

TEST_F(WhatsNewPresenterTest, UncataloguedReleaseIsMarkedSeenAndTheButtonShowsTheNewest) {
    appVersion = "3.0";
    defaults.setString("whatsNewLastSeenRelease", "2.2");
    presenter().presentWhatsNewIfPending(true);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "3.0");

    presenter().showWhatsNew();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shownVersions, std::vector<std::string>{"2.2"});
    // This closes a window showing 2.2 while 3.0 is stored, and the stored key must not go back.
    window->close();
    main.drain();
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "3.0");
}

TEST_F(WhatsNewPresenterTest, PromptAtLaunchDefersToTheNextSettingsOpen) {
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    pairingPending = true;
    presenter().presentWhatsNewIfPending(true);
    EXPECT_EQ(window, nullptr);
    pairingPending = false;
    // With sessions open, a window shown from the settings still takes focus; at launch, as the
    // next test shows, it does not.
    sessions = true;
    presenter().presentWhatsNewIfPending(false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->activations, std::vector<bool>{true});
}

TEST_F(WhatsNewPresenterTest, LaunchWithSessionsShowsWithoutFocus) {
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    sessions = true;
    presenter().presentWhatsNewIfPending(true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->activations, std::vector<bool>{false});
}

TEST_F(WhatsNewPresenterTest, WindowStepsAsideWhenSomethingMoreUrgentArrives) {
    struct Case {
        const char* name;
        // A pointer to member lets the same loop raise and lower either flag.
        bool WhatsNewPresenterTest::*flag;
    } cases[] = {{"session approval", &WhatsNewPresenterTest::approvalsWaiting}, {"update session", &WhatsNewPresenterTest::updating}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pending content is worked out only when the presenter is built, so each case needs a new
        // one. The old window goes with the old presenter, hence the cleared pointer.
        presenter_.reset();
        window = nullptr;
        defaults.setString("whatsNewLastSeenRelease", "2.1");
        this->*c.flag = false;
        presenter().presentWhatsNewIfPending(true);
        ASSERT_NE(window, nullptr);
        main.advance(3s);  // nothing in the way: stays up
        EXPECT_TRUE(window->visible);
        this->*c.flag = true;
        // A raised flag must be noticed within one second of scheduler time.
        main.advance(1s);
        EXPECT_FALSE(window->visible);
        EXPECT_EQ(window->orderedOut, 1);
        EXPECT_FALSE(presenter().watching());
        // Stepping aside is not closing: the release stays pending and the stored key stays at
        // 2.1, so it can be shown later.
        EXPECT_EQ(presenter().pendingWhatsNewRelease(), "2.2");
        EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.1");
        // The next case resets only its own flag, so this one has to be lowered here or it would
        // hide the next window too early.
        this->*c.flag = false;
    }
}

TEST_F(WhatsNewPresenterTest, ReceiverRoleNeverShowsByItselfButTheButtonDoes) {
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    receiverMode = true;
    presenter().presentWhatsNewIfPending(true);
    presenter().presentWhatsNewIfPending(false);
    EXPECT_EQ(window, nullptr);
    presenter().showWhatsNew();
    ASSERT_NE(window, nullptr);
    // The watch for more urgent things does not run for a window opened by the button in this
    // role.
    EXPECT_FALSE(presenter().watching());
    window->close();  // shown with the pending release as its marker
    main.drain();
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.2");
}

TEST_F(WhatsNewPresenterTest, TestHarnessRunKeepsEverything) {
    // The variable has to be set before the first presenter() call, which is when the content is
    // prepared. It is removed right afterwards so that later tests in this process are not
    // affected.
    setenv("XCTestConfigurationFilePath", "/tmp/x", 1);
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    presenter();
    unsetenv("XCTestConfigurationFilePath");
    EXPECT_FALSE(presenter().pendingWhatsNewRelease());
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.1");
}

}  // namespace
}  // namespace velkora::testing
