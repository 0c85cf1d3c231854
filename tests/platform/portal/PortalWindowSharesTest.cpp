// The windows the owner shares with each device through the real desktop portal on a private bus, the owner
// played by the stand-in backend: what is asked of the portal, the windows made of its streams, the grant
// kept per device and taken again, the owner's refusal, and a device's window listing made of its share.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/capture/RefusedWindowListing.h"
#include "platform/linux/portal/PortalWindowListing.h"
#include "platform/linux/portal/PortalWindowShares.h"
#include "support/MemoryDefaults.h"
#include "support/StandInPortal.h"
#include "support/TempHome.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalog.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::linux_bus::PortalStartError;
using platform::linux_bus::PortalStream;

TEST(PortalSharedWindows, EachWindowStreamIsOneWindowNamedByItsId) {
    struct Case {
        const char* name;
        std::vector<PortalStream> streams;
        std::vector<PortalSharedWindow> windows;
    };
    const auto stream = [](uint32_t node, std::optional<std::string> id, uint32_t type = 2) {
        PortalStream s;
        s.nodeID = node;
        s.id = std::move(id);
        s.sourceType = type;
        s.size = std::pair{640, 480};
        return s;
    };
    const Case cases[] = {
        {"decimal ids as they stand, no id the node",
         {stream(40, "17"), stream(41, std::nullopt)},
         {{17, 40, "Shared window 1", 640, 480}, {41, 41, "Shared window 2", 640, 480}}},
        {"an id of text is hashed the same each time",
         {stream(40, "a"), stream(41, "a")},
         {{0xe40c292cu, 40, "Shared window 1", 640, 480}, {0xe40c292du, 41, "Shared window 2", 640, 480}}},
        {"an id of 0 or one taken already moves on to a free number",
         {stream(40, "0"), stream(41, "1"), stream(42, "1")},
         {{1, 40, "Shared window 1", 640, 480}, {2, 41, "Shared window 2", 640, 480}, {3, 42, "Shared window 3", 640, 480}}},
        {"a monitor's stream is no window",
         {stream(40, "5", 1), stream(41, "6")},
         {{6, 41, "Shared window 1", 640, 480}}},
        {"a number too large for a window is hashed",
         {stream(40, "4294967296")},
         {{0xa5d2f78fu, 40, "Shared window 1", 640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portalSharedWindows(c.streams), c.windows);
    }
    PortalStream sizeless = stream(40, std::nullopt);
    sizeless.size.reset();
    EXPECT_EQ(portalSharedWindows({sizeless}), (std::vector<PortalSharedWindow>{{40, 40, "Shared window 1", 0, 0}}));
}

// The desktop's one monitor, listed at once.
class OneMonitor final : public ShareableContentSource {
public:
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override {
        MonitorDescription monitor;
        monitor.displayID = 1;
        monitor.name = "Built-in";
        monitor.primary = true;
        monitor.pixels = PixelRect{0, 0, 1920, 1080};
        monitor.bounds = PixelRect{0, 0, 1920, 1080};
        ShareableContentSnapshot snapshot;
        snapshot.displays.push_back(monitor);
        done(std::move(snapshot));
    }
    void watch(std::function<void()>) override {}
    void stop() override {}
};

class PortalWindowSharing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.up()) << "dbus-daemon did not start"; }

    StandInPortal& portal(StandInPortalScript script) {
        standIn = std::make_unique<StandInPortal>(bus, home / "portal", script);
        EXPECT_TRUE(standIn->up()) << "xdg-desktop-portal did not come up";
        return *standIn;
    }
    std::shared_ptr<PortalWindowShares> shares(std::chrono::milliseconds timeout = 10s) {
        return std::make_shared<PortalWindowShares>(PortalWindowShares::Options{
            .busAddress = bus.address(),
            .timeout = timeout,
            .defaults = &defaults,
            .log = [this](std::string_view line) { logged.emplace_back(line); },
            .ownerAsked = [this](const std::string& device, const std::string& name, bool asking) {
                std::lock_guard lock(askedLock);
                asked.push_back(device + (asking ? " asked as " + name : " answered"));
            }});
    }
    std::vector<std::string> ownerAsked() {
        std::lock_guard lock(askedLock);
        return std::exchange(asked, {});
    }
    static Result<ShareableContentSnapshot> listOnce(PortalWindowListing& listing) {
        std::promise<Result<ShareableContentSnapshot>> answered;
        auto answer = answered.get_future();
        listing.list([&](Result<ShareableContentSnapshot> result) { answered.set_value(std::move(result)); });
        if (answer.wait_for(30s) != std::future_status::ready) return failure("the listing never answered");
        return answer.get();
    }
    // What the device's catalog makes of a listing, with the applications this test's home holds.
    WindowListing catalogOf(const ShareableContentSnapshot& listed) const {
        DesktopAppIdentities apps({(home / "share").string()}, "/nonexistent");
        return listWindows(listed, {}, apps, 4242, 1.0);
    }
    static StandInPortalScript twoWindows() {
        return {.sourceTypes = 1 | 2,
                .streams = {{.nodeID = 61, .width = 800, .height = 600, .id = "11"},
                            {.nodeID = 62, .width = 300, .height = 200, .id = "12"}}};
    }

    TempHome home;
    PrivateBus bus{home / "bus"};
    MemoryDefaults defaults;
    std::vector<std::string> logged;
    std::mutex askedLock;
    std::vector<std::string> asked;  // what the owner's panel was told, in order
    std::unique_ptr<StandInPortal> standIn;
};

TEST_F(PortalWindowSharing, TheOwnersChoiceIsKeptPerDeviceAndGivesTheSameWindowsWithoutTheChooser) {
    StandInPortal& standIn = portal(twoWindows());
    ASSERT_TRUE(standIn.up());
    auto first = shares();
    auto shared = first->share("device-A", "Alice's tablet");
    ASSERT_TRUE(shared.ok()) << shared.error().message;
    const std::vector<PortalSharedWindow> expected{{11, 61, "Shared window 1", 800, 600}, {12, 62, "Shared window 2", 300, 200}};
    EXPECT_EQ(shared->windows, expected);
    StandInPortalRecord seen = standIn.record();
    EXPECT_EQ(seen.selectedTypes, 2u);
    EXPECT_TRUE(seen.multiple);
    EXPECT_EQ(seen.persistMode, 2u);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "desktop portal: Alice's tablet asks for windows; the owner chooses which to share"});
    EXPECT_TRUE(defaults.optionalString(PortalWindowShares::tokenKey("device-A")).has_value());
    EXPECT_EQ(ownerAsked(), (std::vector<std::string>{"device-A asked as Alice's tablet", "device-A answered"}));

    // The device lists again: its live share, nothing asked of the portal.
    auto again = first->share("device-A", "Alice's tablet");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->session, shared->session);
    EXPECT_EQ(standIn.record().starts, 1);
    first.reset();  // the program ends

    // The next run: the device's kept grant brings the same windows back without the chooser, while
    // another device is asked for its own.
    auto second = shares();
    auto restored = second->share("device-A", "Alice's tablet");
    ASSERT_TRUE(restored.ok()) << restored.error().message;
    EXPECT_EQ(restored->windows, expected);
    seen = standIn.record();
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.restoredStarts, 1);
    EXPECT_EQ(ownerAsked(), std::vector<std::string>{}) << "the owner's panel shows with the chooser only";
    auto other = second->share("device-B", "Bob's phone");
    ASSERT_TRUE(other.ok()) << other.error().message;
    EXPECT_EQ(standIn.record().choicesShown, 2);
    EXPECT_EQ(ownerAsked(), (std::vector<std::string>{"device-B asked as Bob's phone", "device-B answered"}));
    // The same streams for another device are numbered apart, and each number finds its share's stream.
    EXPECT_EQ(other->windows, (std::vector<PortalSharedWindow>{{13, 61, "Shared window 1", 800, 600}, {14, 62, "Shared window 2", 300, 200}}));
    ASSERT_TRUE(second->stream(12).has_value());
    EXPECT_EQ(second->stream(12)->session, restored->session);
    EXPECT_EQ(second->stream(12)->nodeID, 62u);
    EXPECT_EQ(second->stream(13)->session, other->session);
    EXPECT_FALSE(second->stream(15).has_value());
}

// The owner shares more with a device that shares windows already: the chooser again, and the window
// chosen comes in a session of its own beside the earlier two, which stay; its grant is kept beside the
// first one's and the next run takes both again without the chooser. A cancel asks nothing more.
TEST_F(PortalWindowSharing, MoreWindowsJoinTheSharesEarlierOnesAndComeBackWithThem) {
    StandInPortal& standIn = portal(twoWindows());
    ASSERT_TRUE(standIn.up());
    const std::vector<PortalSharedWindow> all{
        {11, 61, "Shared window 1", 800, 600}, {12, 62, "Shared window 2", 300, 200}, {13, 63, "Shared window 3", 640, 480}};
    {
        auto sharing = shares();
        auto held = sharing->hold("device-A");
        EXPECT_FALSE(sharing->shareMore("device-A", "Alice's tablet").ok()) << "nothing is shared yet to add to";
        EXPECT_EQ(standIn.record().starts, 0);
        ASSERT_TRUE(sharing->share("device-A", "Alice's tablet").ok());
        standIn.script([](StandInPortalScript& s) { s.streams = {{.nodeID = 63, .width = 640, .height = 480, .id = "13"}}; });
        auto more = sharing->shareMore("device-A", "Alice's tablet");
        ASSERT_TRUE(more.ok()) << more.error().message;
        EXPECT_EQ(more->windows, all);
        EXPECT_EQ(standIn.record().choicesShown, 2);
        EXPECT_EQ(logged.back(), "desktop portal: Alice's tablet asks for more windows; the owner chooses which to share");
        ASSERT_TRUE(sharing->stream(13) && sharing->stream(11));
        EXPECT_NE(sharing->stream(13)->session, sharing->stream(11)->session);
        EXPECT_EQ(sharing->stream(12)->session, sharing->stream(11)->session);
        EXPECT_EQ(sharing->stream(13)->nodeID, 63u);
        const auto later = defaults.value(PortalWindowShares::laterTokensKey("device-A"));
        ASSERT_TRUE(later && later->is_array() && later->size() == 1u) << (later ? later->dump() : "none");

        // The owner cancels the next question: the share stands as it was.
        standIn.script([](StandInPortalScript& s) { s.choice = PortalChoice::cancel; });
        auto cancelled = sharing->shareMore("device-A", "Alice's tablet");
        ASSERT_FALSE(cancelled.ok());
        EXPECT_EQ(cancelled.error().kind, PortalStartError::Kind::refused);
        EXPECT_EQ(ownerAsked(), (std::vector<std::string>{"device-A asked as Alice's tablet", "device-A answered",
                                                          "device-A asked as Alice's tablet", "device-A answered",
                                                          "device-A asked as Alice's tablet", "device-A answered"}));
        ASSERT_TRUE(sharing->live("device-A"));
        EXPECT_EQ(sharing->live("device-A")->windows, all);
        held.reset();
        EXPECT_TRUE(standIn.waitFor([](const StandInPortalRecord& r) { return size_t(r.sessionsClosed) == r.sessions.size(); }))
            << "both sessions end with the device's last holder";
    }
    auto next = shares();
    auto restored = next->share("device-A", "Alice's tablet");
    ASSERT_TRUE(restored.ok()) << restored.error().message;
    EXPECT_EQ(restored->windows, all);
    EXPECT_EQ(standIn.record().choicesShown, 3) << "no chooser for the kept grants";
    EXPECT_EQ(standIn.record().restoredStarts, 2);
}

// The owner ends a share at the desktop: its windows are no longer shared with the device, its grant is
// not taken again, and nothing is asked of the owner until the device asks for more windows.
TEST_F(PortalWindowSharing, TheOwnersStopIsFinalUntilTheDeviceAsksForMore) {
    StandInPortal& standIn = portal(twoWindows());
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    auto held = sharing->hold("device-A");
    PortalWindowListing listing(sharing, std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    ASSERT_TRUE(listOnce(listing).ok());
    standIn.script([](StandInPortalScript& s) { s.streams = {{.nodeID = 63, .width = 640, .height = 480, .id = "13"}}; });
    ASSERT_TRUE(sharing->shareMore("device-A", "Alice's tablet").ok());
    ASSERT_EQ(standIn.record().sessions.size(), 2u);
    const auto later = [&] { return defaults.value(PortalWindowShares::laterTokensKey("device-A")); };
    ASSERT_TRUE(later() && later()->size() == 1u);
    const auto firstToken = defaults.optionalString(PortalWindowShares::tokenKey("device-A"));
    ASSERT_TRUE(firstToken);

    // The owner stops the later grant alone: its windows go, the first grant's stay and keep their grant.
    standIn.closeSession(standIn.record().sessions[1]);
    const auto windowsOf = [](const std::vector<PortalSharedWindow>& windows) {
        std::vector<uint32_t> numbers;
        for (const auto& window : windows) numbers.push_back(window.windowID);
        return numbers;
    };
    std::optional<PortalWindowShare> now;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        if ((now = sharing->live("device-A")) && now->windows.size() == 2u) break;
    ASSERT_TRUE(now);
    EXPECT_EQ(windowsOf(now->windows), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(windowsOf(now->noLongerShared), (std::vector<uint32_t>{13}));
    EXPECT_FALSE(later().has_value()) << "the stopped grant is not kept";
    EXPECT_EQ(defaults.optionalString(PortalWindowShares::tokenKey("device-A")), firstToken);
    EXPECT_FALSE(sharing->stream(13).has_value());

    // Then the first grant: the device's listings go on without asking anyone, and list no window but
    // those no longer shared.
    standIn.closeSession(standIn.record().sessions[0]);
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until && sharing->live("device-A");)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(sharing->live("device-A").has_value());
    const int startsBefore = standIn.record().starts;
    auto listed = listOnce(listing);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_TRUE(listed->windows.empty());
    ASSERT_EQ(listed->noLongerShared.size(), 3u);
    EXPECT_EQ(listed->noLongerShared[0].title, "Shared window 1");
    ASSERT_TRUE(listed->existing);
    EXPECT_EQ(listed->existing->size(), 3u) << "a window no longer shared is still known, so its tile stays";
    EXPECT_EQ(standIn.record().starts, startsBefore) << "the owner's stop was undone";
    EXPECT_FALSE(defaults.optionalString(PortalWindowShares::tokenKey("device-A")).has_value());
    EXPECT_EQ(standIn.record().restoredStarts, 0);
    EXPECT_EQ(ownerAsked().size(), 4u) << "only the two choices asked so far";

    // The device asks for more: the owner chooses again, and the windows chosen are shared anew.
    standIn.script([](StandInPortalScript& s) { s.streams = {{.nodeID = 61, .width = 800, .height = 600, .id = "11"}}; });
    auto again = sharing->shareMore("device-A", "Alice's tablet");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(windowsOf(again->windows), (std::vector<uint32_t>{11}));
    EXPECT_EQ(windowsOf(again->noLongerShared), (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(standIn.record().choicesShown, 3);
    EXPECT_TRUE(defaults.optionalString(PortalWindowShares::tokenKey("device-A")).has_value());
    ASSERT_TRUE(sharing->stream(11).has_value());

    // The device's next session starts afresh: the window it asked for again is its grant.
    listing.stop();
    held.reset();
    auto next = sharing->hold("device-A");
    auto restored = sharing->share("device-A", "Alice's tablet");
    ASSERT_TRUE(restored.ok()) << restored.error().message;
    EXPECT_EQ(windowsOf(restored->windows), (std::vector<uint32_t>{11}));
    EXPECT_TRUE(restored->noLongerShared.empty());
    EXPECT_EQ(standIn.record().restoredStarts, 1);
}

// What the streams say of their windows: the size their pictures came at, and a window that closed.
TEST_F(PortalWindowSharing, AWindowIsListedAtItsPicturesSizeAndAClosedOneLeavesTheShare) {
    StandInPortal& standIn = portal(twoWindows());
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    PortalWindowListing listing(sharing, std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    ASSERT_TRUE(listOnce(listing).ok());
    sharing->sawWindowSize(11, 420, 310);
    sharing->sawWindowSize(99, 10, 10);  // no window of any share
    auto listed = listOnce(listing);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->windows.size(), 2u);
    EXPECT_EQ(listed->windows[1].frame, (PixelRect{0, 0, 420, 310}));
    EXPECT_EQ(listed->windows[0].frame, (PixelRect{0, 0, 300, 200})) << "the portal's size until a picture came";

    sharing->windowGone(11);
    listed = listOnce(listing);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->windows.size(), 1u);
    EXPECT_EQ(listed->windows[0].windowID, 12u);
    EXPECT_TRUE(listed->noLongerShared.empty()) << "a window that closed is gone, not unshared";
    EXPECT_FALSE(listed->existing->contains(11));
    EXPECT_EQ(standIn.record().starts, 1);
    EXPECT_EQ(standIn.record().sessionsClosed, 0) << "the other window's sharing goes on";
}

// A device's listing shows only the displays whose monitor the owner shared with it, and only while
// that grant lives.
TEST_F(PortalWindowSharing, TheDisplaysListedAreThoseWhoseMonitorTheOwnerShared) {
    StandInPortal& standIn = portal(twoWindows());
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    PortalWindowListing listing(sharing, std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    auto listed = listOnce(listing);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_TRUE(listed->displays.empty());
    standIn.script([](StandInPortalScript& s) {
        s.streams = {{.nodeID = 64, .width = 1920, .height = 1080, .sourceType = 1, .position = std::pair{0, 0}}};
    });
    auto more = sharing->shareMore("device-A", "Alice's tablet");
    ASSERT_TRUE(more.ok()) << more.error().message;
    ASSERT_EQ(more->monitors.size(), 1u);
    listed = listOnce(listing);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->displays.size(), 1u);
    EXPECT_EQ(listed->displays[0].displayID, 1u);
    EXPECT_EQ(listed->windows.size(), 2u) << "the windows shared before stay";
    ASSERT_TRUE(sharing->displayStream(1));
    EXPECT_EQ(sharing->displayStream(1)->nodeID, 64u);

    // The owner stops that grant: the display goes with it.
    standIn.closeSession(standIn.record().sessions.back());
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
        listed = listOnce(listing);
        if (listed.ok() && listed->displays.empty()) break;
    }
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->displays.empty());
    EXPECT_FALSE(sharing->displayStream(1));
    EXPECT_EQ(listed->windows.size(), 2u);
}

// The desktop keeps a grant's windows by their applications and titles (GNOME's backend does, in the
// permission store): each window is named so, and its card shows its application; a window it keeps no
// name for is "Shared window N".
TEST_F(PortalWindowSharing, AWindowIsNamedAsTheDesktopKeepsItsGrant) {
    std::filesystem::create_directories(home / "share" / "applications");
    std::ofstream(home / "share" / "applications" / "org.example.Notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true\n";
    ASSERT_TRUE(portal({.sourceTypes = 1 | 2,
                        .streams = {{.nodeID = 71, .width = 800, .height = 600, .id = "31",
                                     .appID = "org.example.Notes", .title = "Groceries"},
                                    {.nodeID = 72, .width = 300, .height = 200, .id = "32"}}})
                    .up());
    PortalWindowListing listing(shares(), std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    const auto listed = listOnce(listing);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const WindowListing catalog = catalogOf(*listed);
    ASSERT_EQ(catalog.snapshot.windows.size(), 2u);
    EXPECT_EQ(catalog.snapshot.windows[0].title, "Groceries");
    EXPECT_EQ(catalog.snapshot.windows[0].appName, "Notes");
    EXPECT_EQ(catalog.snapshot.windows[0].bundleID, "org.example.Notes.desktop");
    EXPECT_EQ(catalog.snapshot.windows[1].title, "Shared window 2");
    EXPECT_EQ(catalog.snapshot.windows[1].appName, "Shared window 2");
}

TEST_F(PortalWindowSharing, ThePortalWithoutWindowSourcesIsToldApartFromARefusal) {
    struct Case {
        const char* name;
        StandInPortalScript script;
        PortalStartError::Kind kind;
        int selections;
    };
    const Case cases[] = {
        {"no window sources", {.sourceTypes = 1}, PortalStartError::Kind::windowsUnavailable, 0},
        {"the owner cancels", {.choice = PortalChoice::cancel, .sourceTypes = 1 | 2}, PortalStartError::Kind::refused, 1},
        {"a grant of no window", {.sourceTypes = 1 | 2, .streams = {{.nodeID = 5, .sourceType = 1}}},
         PortalStartError::Kind::failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.reset();
        StandInPortal& standIn = portal(c.script);
        ASSERT_TRUE(standIn.up());
        auto sharing = shares();
        auto shared = sharing->share("device-A", "Alice's tablet");
        ASSERT_FALSE(shared.ok());
        EXPECT_EQ(shared.error().kind, c.kind);
        EXPECT_EQ(standIn.record().selectSources, c.selections);
        EXPECT_EQ(ownerAsked().size(), size_t(2 * c.selections)) << "the owner's panel shows only with the chooser";
        EXPECT_FALSE(sharing->live("device-A").has_value());
        EXPECT_EQ(sharing->offersWindows(), (c.script.sourceTypes & 2) != 0);
    }
}

// A device asks again and again while it shows no windows: the owner who said no is not asked anew.
TEST_F(PortalWindowSharing, TheOwnersRefusalStandsUntilTheDevicesSessionEnds) {
    StandInPortal& standIn = portal({.choice = PortalChoice::cancel, .sourceTypes = 1 | 2, .streams = twoWindows().streams});
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    auto session = sharing->hold("device-A");
    ASSERT_FALSE(sharing->share("device-A", "Alice's tablet").ok());
    auto again = sharing->share("device-A", "Alice's tablet");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, PortalStartError::Kind::refused);
    EXPECT_EQ(standIn.record().choicesShown, 1);
    ASSERT_FALSE(sharing->share("device-B", "Bob's phone").ok());
    EXPECT_EQ(standIn.record().choicesShown, 2) << "another device is asked for itself";

    // The device's next session is asked once more, and the owner now shares.
    session.reset();
    standIn.script([](StandInPortalScript& s) { s.choice = PortalChoice::grant; });
    auto next = sharing->hold("device-A");
    ASSERT_TRUE(sharing->share("device-A", "Alice's tablet").ok());
    EXPECT_EQ(standIn.record().choicesShown, 3);
}

// Two listings of one device (its catalog's, a peek's) at once: the owner is shown one chooser at a time.
TEST_F(PortalWindowSharing, TheOwnerIsAskedOnceAtATimeForADevice) {
    StandInPortal& standIn = portal({.choice = PortalChoice::neverAnswer, .sourceTypes = 1 | 2, .streams = twoWindows().streams});
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    auto firstStop = std::make_shared<platform::linux_bus::PortalCancellation>();
    std::optional<Result<PortalWindowShare, PortalStartError>> first, second;
    std::thread asking([&] { first = sharing->share("device-A", "Alice's tablet", firstStop); });
    ASSERT_TRUE(standIn.waitFor([](const StandInPortalRecord& r) { return r.starts == 1; }));
    std::thread waiting([&] { second = sharing->share("device-A", "Alice's tablet"); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(standIn.record().starts, 1) << "a second chooser was shown while the first was";
    EXPECT_EQ(ownerAsked(), std::vector<std::string>{"device-A asked as Alice's tablet"});

    // The first listing stops while the owner chooses; the other one asks now, and the owner shares.
    standIn.script([](StandInPortalScript& s) { s.choice = PortalChoice::grant; });
    firstStop->cancel();
    asking.join();
    waiting.join();
    ASSERT_TRUE(first && !first->ok());
    EXPECT_TRUE(first->error().cancelled);
    ASSERT_TRUE(second && second->ok()) << (second ? second->error().message : "no answer");
    EXPECT_EQ(standIn.record().choicesShown, 2);
    EXPECT_EQ(ownerAsked(), (std::vector<std::string>{"device-A answered", "device-A asked as Alice's tablet",
                                                      "device-A answered"}))
        << "a withdrawn chooser takes its panel along";
}

TEST_F(PortalWindowSharing, TheWindowsTheOwnerSharedAreTheCatalogsWindows) {
    StandInPortal& standIn = portal({.sourceTypes = 1 | 2,
                                     .streams = {{.nodeID = 71, .width = 800, .height = 600, .id = "31"},
                                                 {.nodeID = 72, .width = 300, .height = 200, .id = "32"}}});
    ASSERT_TRUE(standIn.up());
    auto sharing = shares();
    PortalWindowListing listing(sharing, std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    auto listed = listOnce(listing);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_TRUE(listed->displays.empty()) << "no monitor was shared with the device";
    ASSERT_EQ(listed->windows.size(), 2u);
    EXPECT_EQ(listed->windows[1].frame, (PixelRect{0, 0, 800, 600}));
    EXPECT_TRUE(listed->windows[1].onScreen);

    // What the device's catalog makes of them: two windows on screen, at their sizes, by their titles, in
    // the portal's order.
    WindowListing catalog = catalogOf(*listed);
    ASSERT_EQ(catalog.snapshot.windows.size(), 2u);
    const WindowCatalogEntry& first = catalog.snapshot.windows[0];
    const WindowCatalogEntry& second = catalog.snapshot.windows[1];
    EXPECT_EQ(first.windowID, 31u);
    EXPECT_EQ(first.title, "Shared window 1");
    EXPECT_EQ(first.frame, (WorkspaceRect{0, 0, 800, 600}));
    EXPECT_EQ(first.availability, WindowAvailability::visible);
    EXPECT_EQ(first.appName, "Shared window 1");
    EXPECT_EQ(second.windowID, 32u);
    EXPECT_EQ(second.title, "Shared window 2");

    // The next listing, and another listing's of the device, are the live share: the owner is not asked
    // again. The share lives until the device's last listing stops.
    ASSERT_TRUE(listOnce(listing).ok());
    auto peek = std::make_unique<PortalWindowListing>(sharing, std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
    ASSERT_TRUE(listOnce(*peek).ok());
    EXPECT_EQ(standIn.record().choicesShown, 1);
    peek->stop();
    peek.reset();
    EXPECT_TRUE(sharing->live("device-A").has_value());
    EXPECT_EQ(standIn.record().sessionsClosed, 0);
    listing.stop();
    EXPECT_FALSE(sharing->live("device-A").has_value());
    EXPECT_TRUE(standIn.waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed == 1; }));
}

TEST_F(PortalWindowSharing, EachWayTheShareFailsIsToldApart) {
    struct Case {
        const char* name;
        std::optional<StandInPortalScript> script;  // none: no portal runs
        bool stopFirst;
        int code;
        std::string text;  // the whole message, or empty: any
    };
    const Case cases[] = {
        {"no portal", std::nullopt, false, ENOTSUP, kWindowModeNeedsX11},
        {"a portal without window sources", StandInPortalScript{.sourceTypes = 1}, false, ENOTSUP, kWindowModeNeedsX11},
        {"the owner cancels", StandInPortalScript{.choice = PortalChoice::cancel, .sourceTypes = 1 | 2}, false, EPERM,
         "the owner shared no windows: the desktop portal answered 1 (cancelled by the owner) to Start"},
        {"the owner never answers", StandInPortalScript{.choice = PortalChoice::neverAnswer, .sourceTypes = 1 | 2}, false,
         ETIMEDOUT, ""},
        {"the listing was stopped", StandInPortalScript{.sourceTypes = 1 | 2, .streams = {{.nodeID = 5}}}, true, ECANCELED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.reset();
        if (c.script) ASSERT_TRUE(portal(*c.script).up());
        PortalWindowListing listing(shares(1s), std::make_shared<OneMonitor>(), "device-A", "Alice's tablet");
        if (c.stopFirst) listing.stop();
        auto listed = listOnce(listing);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().code, c.code) << listed.error().message;
        if (!c.text.empty()) {
            EXPECT_EQ(listed.error().message, c.text);
        }
    }
}

}  // namespace
}  // namespace velkora::testing
