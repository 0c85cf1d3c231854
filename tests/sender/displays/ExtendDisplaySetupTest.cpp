// The Extend set-up on in-memory monitors and displays: the plan, the identity search, retries, poisoned
// identities, and the errors it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/extend/ExtendDisplaySetup.h"
#include "sender/capture/SenderStartErrors.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::FakeDisplayConfiguration;
using testing::FakeVirtualMonitors;
using testing::ManualScheduler;
using testing::MemoryDefaults;

// Drives the Extend set-up from request to outcome against fakes and records what it asks of its
// host. RecordingHost answers waits and capture starts inside the call itself, but keeps the
// questions about shareable displays until a test answers them. The fixture's run() wires a set-up
// to the fake monitors, the displays, the registry and the stored defaults, then moves a manual
// clock until an outcome arrives. All of these outlive a single run, so a test that runs twice
// sees what the first run left unless it clears the lists or replaces the host.
struct RecordingHost final : ExtendSetupHost {
    // Requests from the fixture carry a generation, so there the flag alone decides; a start
    // without one counts as stale.
    bool isStaleStart(std::optional<uint64_t> generation) const override { return stale || !generation; }
    void publishStatus(std::string text) override { statuses.push_back(std::move(text)); }
    void publishShape(const ExtendDisplayShapePreference& preference) override { shapes.push_back(preference); }
    void reportIdentityBump(uint32_t offset) override { bumps.push_back(offset); }
    // The host shares ownership of the display, so a test ends that share by resetting held or by
    // replacing the whole host.
    void holdVirtualDisplay(std::shared_ptr<VirtualDisplay> display, std::optional<std::string> key) override {
        held = std::move(display);
        heldKey = std::move(key);
    }
    void waitForDisplayListed(uint32_t displayID, std::function<void(std::optional<Error>)> done) override {
        // The record and the count of live displays are taken before the answer, so they show the
        // desktop as it was when the set-up began to wait.
        waited.push_back(displayID);
        if (monitors)
            aliveAtWait.push_back(int(std::count_if(monitors->made.begin(), monitors->made.end(),
                                                    [](const auto& state) { return state->alive; })));
        // An empty optional means the display was listed. Each wait uses up one queued answer, so
        // a single queued error fails the first wait and lets the next succeed.
        std::optional<Error> answer;
        if (!listings.empty()) {
            answer = listings.front();
            listings.pop_front();
        }
        // Runs before done, so a test can change the displays or make the start stale while the
        // set-up is still waiting.
        if (onWait) onWait();
        done(answer);
    }
    void useInputDisplay(uint32_t displayID) override { inputDisplays.push_back(displayID); }
    void startCapture(uint32_t displayID, CaptureSize size, int frameRate, std::optional<uint64_t>,
                      std::function<void(std::optional<Error>)> done) override {
        // Recorded before the answer, so a capture that fails is counted too.
        captures.push_back({displayID, size, frameRate});
        done(captureError);
    }
    void listShareableDisplays(std::function<void(std::vector<uint32_t>)> listed) override {
        // Holding the callback lets a test check what is logged before the listing arrives and
        // choose the listing itself.
        listingAsks.push_back(std::move(listed));
    }
    void showTestPattern(uint32_t displayID) override { testPatterns.push_back(displayID); }

    bool stale = false;
    std::vector<std::string> statuses;
    std::vector<ExtendDisplayShapePreference> shapes;
    std::vector<uint32_t> bumps;
    std::shared_ptr<VirtualDisplay> held;
    std::optional<std::string> heldKey;
    std::deque<std::optional<Error>> listings;  // one answer per wait; none: listed
    std::function<void()> onWait;
    std::vector<uint32_t> waited;
    // Left null, aliveAtWait stays empty; a replaced host needs it set again.
    FakeVirtualMonitors* monitors = nullptr;
    std::vector<int> aliveAtWait;  // displays on the desktop at each wait
    std::vector<uint32_t> inputDisplays;
    struct Capture {
        uint32_t displayID;
        CaptureSize size;
        int frameRate;
    };
    std::vector<Capture> captures;
    // Unlike the queued listings, this is not used up: while it is set, every capture start fails.
    std::optional<Error> captureError;
    std::vector<std::function<void(std::vector<uint32_t>)>> listingAsks;  // unanswered until the test answers
    std::vector<uint32_t> testPatterns;  // the displays the set-up asked to show the test pattern on
};

// 2732x2048 pixels at scale 2 are 1366x1024 points, the size the expected plans start from. The
// default id equals the peerID that request() sets, so a test must pass another one to tell the
// two apart.
DeviceHello tabletHello(std::optional<std::string> id = "tablet-1") {
    DeviceHello hello;
    hello.pixelsWide = 2732;
    hello.pixelsHigh = 2048;
    hello.scale = 2;
    hello.id = std::move(id);
    hello.device = "Tab";
    return hello;
}

class ExtendDisplaySetupTest : public ::testing::Test {
protected:
    // Display 1 is on the desktop before any virtual display, which is why it shows up in the
    // expected capture listing.
    void SetUp() override { displays.add(1, {0, 0, 1920, 1080}, true); }

    // Returns the set-up's outcome, or nothing when none came.
    std::optional<Result<ExtendDisplaySetup::Outcome>> run(ExtendDisplaySetup::Request request) {
        std::optional<Result<ExtendDisplaySetup::Outcome>> outcome;
        // The services point at the fixture's own members, so monitors.made, the registry and
        // lines carry over from one run to the next.
        VirtualDisplay::Services services{&monitors, &displays, &registry, queue,
                                          [this](std::string_view line) { lines.emplace_back(line); }};
        auto setup = std::make_shared<ExtendDisplaySetup>(std::move(request), host, queue, services, &defaults,
                                                          [&](Result<ExtendDisplaySetup::Outcome> result) { outcome = result; });
        setup->run();
        // The clock moves in steps of one second, at most 100 times, so a set-up that never
        // finishes gives an empty outcome instead of hanging the test.
        for (int i = 0; i < 100 && !outcome; ++i) queue->advance(1s);
        return outcome;
    }
    // A valid 16:9 request that tests alter as needed. Serial 42 is the base of the identity
    // search: offset 0 gives serial 42, offset 1 gives 43. The address of ownerObject is what
    // tells this session from the other owners in the registry.
    ExtendDisplaySetup::Request request(DeviceHello hello = tabletHello()) {
        ExtendDisplaySetup::Request r;
        r.hello = std::move(hello);
        r.generation = 3;
        r.endpointName = "Desk tablet";
        r.displaySerial = 42;
        r.peerID = "tablet-1";
        r.preference = {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
        r.frameRateFor = [](CaptureSize) { return 60; };
        r.owner = &ownerObject;
        return r;
    }
    // Counts whole lines only; a line that merely contains the text does not match.
    size_t count(const std::vector<std::string>& list, const std::string& text) const {
        return size_t(std::count(list.begin(), list.end(), text));
    }

    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    MemoryDefaults defaults;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    // Declared after displays, monitors and registry, so a display it still holds at the end is
    // released while those exist.
    RecordingHost host;
    std::vector<std::string> lines;
    int ownerObject = 0;
};

TEST_F(ExtendDisplaySetupTest, SixteenByNineTabletGetsItsDisplayAndCapture) {
    auto outcome = run(request());
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "no outcome");
    const auto& result = outcome->value();
    // 1366 points across at 16:9 come to 768.4, hence 768. At 2 pixels per point the capture is
    // 2732x1536.
    EXPECT_EQ(result.plan, (ExtendDisplayPlan{1366, 768, 1366, 768}));
    EXPECT_EQ(result.captureSize, (CaptureSize{2732, 1536}));
    ASSERT_EQ(monitors.made.size(), 1u);
    EXPECT_EQ(monitors.made[0]->settings, (VirtualMonitorSettings{1366, 768, 60, 2}));
    EXPECT_EQ(monitors.made[0]->descriptor.name, "Velkora — Desk tablet");
    EXPECT_EQ(monitors.made[0]->descriptor.serial, 42u);
    // The product number moves with the identity offset as the serial does: 20307 is offset 0, and
    // offset 2 gives 20309.
    EXPECT_EQ(monitors.made[0]->descriptor.productID, 20307u);
    ASSERT_TRUE(host.held);
    EXPECT_EQ(host.heldKey, "tablet-1");
    ASSERT_EQ(host.captures.size(), 1u);
    EXPECT_EQ(host.captures[0].displayID, host.held->displayID());
    EXPECT_EQ(host.inputDisplays, std::vector<uint32_t>{host.held->displayID()});
    EXPECT_EQ(host.testPatterns, std::vector<uint32_t>{host.held->displayID()});
    EXPECT_EQ(lines.front(), "phone hello: 2732x2048 @2.0x");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("displayDebug: topologyDiag reason=setupExtend", 0) == 0;
    }));
    EXPECT_TRUE(host.bumps.empty());
}

// A computer at one pixel per point announces its points at two; the display and its capture take the
// pixels per point the desktop gives that.
TEST_F(ExtendDisplaySetupTest, TheDisplayAndItsCaptureTakeThePixelsPerPointTheDesktopGives) {
    struct Case {
        const char* name;
        std::optional<double> desktop;  // none: the desktop scales each monitor on its own
        double pixelsPerPoint;
        CaptureSize capture;
    };
    // 3200x2000 at a stated 2 is 1600x1000 points in each row; only the factor back to pixels
    // differs, so a desktop at 1 captures 1600x1000 and one at 2 captures 3200x2000.
    const Case cases[] = {
        {"a desktop at one pixel per point", 1, 1, {1600, 1000}},
        {"a desktop at two pixels per point", 2, 2, {3200, 2000}},
        {"a monitor of its own scale", std::nullopt, 2, {3200, 2000}},
    };
    DeviceHello computer = tabletHello("computer-1");
    computer.pixelsWide = 3200;
    computer.pixelsHigh = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitors.desktopScale = c.desktop;
        ExtendDisplaySetup::Request r = request(computer);
        r.preference = {ExtendDisplayShape::automatic, true, ExtendDesktopSize::standard};
        auto outcome = run(std::move(r));
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "no outcome");
        EXPECT_EQ(outcome->value().plan, (ExtendDisplayPlan{1600, 1000, 1600, 1000}));
        EXPECT_EQ(outcome->value().pixelsPerPoint, c.pixelsPerPoint);
        EXPECT_EQ(outcome->value().captureSize, c.capture);
        EXPECT_EQ(monitors.made.back()->settings, (VirtualMonitorSettings{1600, 1000, 60, c.pixelsPerPoint}));
        // The monitors are told the hello's scale in each row, even where the desktop then gives
        // 1.
        EXPECT_EQ(monitors.statedScales.back(), 2.0);
        ASSERT_FALSE(host.captures.empty());
        EXPECT_EQ(host.captures.back().size, c.capture);
        // Drops the host's hold on this row's display before the next run. The lists of monitors
        // and captures keep growing, so the checks read their last entries.
        host.held.reset();
    }
}

TEST_F(ExtendDisplaySetupTest, TheTopologyBurstClosesWithTheDisplaysTheCaptureListingShows) {
    auto outcome = run(request());
    ASSERT_TRUE(outcome && outcome->ok());
    ASSERT_TRUE(host.held);
    const uint32_t id = host.held->displayID();
    const std::string closing = "displayDebug: topologyDiag scShareableDisplayIDs=[1, " + std::to_string(id) + "]";
    ASSERT_EQ(host.listingAsks.size(), 1u) << "the listing is asked once the display is captured";
    EXPECT_EQ(count(lines, closing), 0u) << "nothing before the listing answers";
    // Answered after run() has returned and given up its own reference to the set-up, so the
    // closing line must still be written at that point.
    host.listingAsks[0]({1, id});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), closing);
    const auto burst = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("displayDebug: topologyDiag reason=setupExtend", 0) == 0;
    });
    // A missing burst fails here too: find_if then returns the end, whose index is the number of
    // lines and not below the last index.
    EXPECT_LT(burst - lines.begin(), std::ptrdiff_t(lines.size()) - 1) << "the closing line comes after the burst";

    // A start whose capture failed writes no burst and asks no listing.
    host.listingAsks.clear();
    host.captureError = Error{"capture refused", EIO};
    auto failed = run(request());
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_TRUE(host.listingAsks.empty());
}

TEST_F(ExtendDisplaySetupTest, NamesKeysAndPlans) {
    DeviceHello anonymous = tabletHello(std::nullopt);
    // Without an id in the hello the key comes from the serial, as eight hex digits: 42 is 2a.
    EXPECT_EQ(extendDisplayKey(anonymous, 42), "serial-0000002a");
    EXPECT_EQ(extendDisplayKey(tabletHello(), 42), "tablet-1");
    // The generic endpoint name gives way to the hello's device name, and to "device" when there
    // is none; a specific name such as "Desk tablet" is kept.
    EXPECT_EQ(extendDisplayName("iPhone / iPad (USB)", anonymous), "Velkora — Tab");
    anonymous.device.reset();
    EXPECT_EQ(extendDisplayName("iPhone / iPad", anonymous), "Velkora — device");
    EXPECT_EQ(extendDisplayName("Desk tablet", anonymous), "Velkora — Desk tablet");
    // The serial wraps around at 32 bits: 0xFFFFFFFF plus 2 is 1.
    EXPECT_EQ(extendDisplayIdentity(0xFFFFFFFF, 2), (VirtualDisplayIdentity{1, 20309}));

    struct Case {
        const char* name;
        ExtendDisplayShapePreference preference;
        ExtendDisplayPlan plan;
    };
    // The first pair is the desktop size, the second the size before the larger setting shrinks
    // it: four fifths of 1366x768 is 1092.8x614.4, giving 1092x614. Without the full display,
    // automatic turns 1366x1024 into 16:10, where 853.75 becomes 854.
    const Case cases[] = {
        {"16:9 standard", {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard}, {1366, 768, 1366, 768}},
        {"16:9 larger", {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::larger}, {1092, 614, 1366, 768}},
        {"automatic keeps 16:10", {ExtendDisplayShape::automatic, false, ExtendDesktopSize::standard}, {1366, 854, 1366, 854}},
        {"automatic, full display", {ExtendDisplayShape::automatic, true, ExtendDesktopSize::standard}, {1366, 1024, 1366, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planExtendDisplay(tabletHello(), c.preference), c.plan);
    }
}

// The stored shape is the one of the device the certificate proved; an id the hello gives picks nothing.
TEST_F(ExtendDisplaySetupTest, AStoredShapeReplacesTheSessionsPreference) {
    saveExtendShape(defaults, {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::larger}, "tablet-1");
    saveExtendShape(defaults, {ExtendDisplayShape::r1x1, false, ExtendDesktopSize::standard}, "says-it-is");
    // Only the hello's id changes; peerID stays "tablet-1", so the two saved shapes show which of
    // the ids is used for the lookup.
    auto r = request(tabletHello("says-it-is"));
    r.preference = {};
    auto outcome = run(r);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value().plan, (ExtendDisplayPlan{1092, 614, 1366, 768}));
    ASSERT_EQ(host.shapes.size(), 1u);
    EXPECT_EQ(host.shapes[0].desktopSize, ExtendDesktopSize::larger);
    // The reserve covers the unscaled size, so "standard" later needs no new display.
    EXPECT_EQ(monitors.made[0]->descriptor.maxPixelsWide, 2732);
}

TEST_F(ExtendDisplaySetupTest, IdentitiesHeldByOtherSessionsAreSkipped) {
    int other = 0;
    // Another owner takes the identity that offset 0 would give for serial 42, so the search
    // starts at offset 1 and the display gets serial 43.
    registry.registerDisplay(&other, 900, extendDisplayIdentity(42, 0), &other);
    auto outcome = run(request());
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(count(lines, "extendDebug: display identity +0 is held by another live session — probing [1, 2, 3]"), 1u);
    EXPECT_EQ(monitors.made[0]->descriptor.serial, 43u);
    // Skipping an identity that is in use is not a bump: only a display that fails to come online
    // moves the base offset.
    EXPECT_TRUE(host.bumps.empty());

    // Twelve held offsets: nothing to try.
    lines.clear();
    std::vector<int> owners(12);
    // Offsets 0 to 11 are all taken, which leaves the candidate list empty, so the run fails
    // without a display.
    for (uint32_t k = 0; k < 12; ++k) registry.registerDisplay(&owners[k], 900 + k, extendDisplayIdentity(42, k), &other);
    auto none = run(request());
    ASSERT_TRUE(none && !none->ok());
    EXPECT_EQ(none->error().code, senderstart::kDisplayNotCreated);
    EXPECT_EQ(count(lines, "extendDebug: display identity +0 is held by another live session — probing []"), 1u);
}

TEST_F(ExtendDisplaySetupTest, RefusedSettingsAreRetriedThenTheNextIdentityServes) {
    // Exactly the eight tries of the first identity are refused, so the first try of offset 1
    // succeeds.
    monitors.refuseSettings = 8;
    auto outcome = run(request());
    ASSERT_TRUE(outcome && outcome->ok()) << outcome->error().message;
    EXPECT_EQ(count(host.statuses, "Preparing virtual display…"), 8u);
    EXPECT_EQ(count(lines, "virtual display creation failed (identity +0, attempt 8) — retrying"), 1u);
    EXPECT_EQ(monitors.made.back()->descriptor.serial, 43u);
    EXPECT_TRUE(host.bumps.empty());
    // Refused settings do not poison an identity, so the base offset stays 0 although the display
    // was made at offset 1.
    EXPECT_EQ(outcome->value().baseIdentityOffset, 0u);

    // Every try refused: 8 + 3 + 3, then the error of last resort.
    monitors.refuseSettings = -1;
    host.statuses.clear();
    auto failed = run(request());
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().code, senderstart::kDisplayNotCreated);
    EXPECT_EQ(host.statuses.size(), 14u);
}

TEST_F(ExtendDisplaySetupTest, ADisplayThatNeverComesOnlinePoisonsItsIdentity) {
    // One error for the first wait; the second wait finds the queue empty and counts as listed.
    host.listings = {Error{"the display never appeared in the capture listing", 3}};
    auto outcome = run(request());
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(count(host.statuses, "Display blocked by saved display state — trying a fresh identity…"), 1u);
    EXPECT_EQ(count(lines, "virtual display (identity +0) never came online — trying a fresh identity"), 1u);
    // The bump told to the host and the offset in the outcome agree, both naming the identity that
    // worked.
    EXPECT_EQ(host.bumps, std::vector<uint32_t>{1});
    EXPECT_EQ(outcome->value().baseIdentityOffset, 1u);
    EXPECT_FALSE(monitors.made[0]->alive);  // the poisoned display is gone
    EXPECT_EQ(registry.allDisplayIDs(), std::set<uint32_t>{host.held->displayID()});

    // Listed but not usable counts the same; every candidate failing ends with code 5.
    host = RecordingHost{};
    // Turns off each live display during the wait, which then still answers "listed"; the set-up
    // has to check for itself that the display is active.
    host.onWait = [this] {
        for (auto& [id, state] : monitors.byID)
            if (state->alive) displays.at(id).facts.isActive = false;
    };
    host.monitors = &monitors;
    auto blocked = run(request());
    ASSERT_TRUE(blocked && !blocked->ok());
    EXPECT_EQ(host.aliveAtWait, (std::vector<int>{1, 1, 1}));  // each poisoned display went before the next came
    EXPECT_EQ(blocked->error().code, senderstart::kSavedStateBlocksDisplays);
    // One wait for each of the three identities tried, with no second wait on a poisoned one.
    EXPECT_EQ(host.waited.size(), 3u);
    EXPECT_FALSE(host.held);
    EXPECT_TRUE(registry.allDisplayIDs().empty());
}

TEST_F(ExtendDisplaySetupTest, CaptureServiceErrorsAndStaleStartsEndAtOnce) {
    struct Case {
        const char* name;
        Error answer;
        int code;
    };
    // These errors are not about the identity, so the set-up passes their code on after a single
    // wait. Code 3 in the test above goes on to the next identity instead.
    const Case cases[] = {
        {"no answer", Error{"the capture service did not answer in time", 13}, 13},
        {"no displays", Error{"the capture service listed no displays", 4}, 4},
        {"cancelled", startCancelled("stopped"), ECANCELED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host clears the recorded waits, so the count of one below belongs to this row
        // alone.
        host = RecordingHost{};
        host.listings = {c.answer};
        auto outcome = run(request());
        ASSERT_TRUE(outcome && !outcome->ok());
        EXPECT_EQ(outcome->error().code, c.code);
        EXPECT_EQ(host.waited.size(), 1u);
        EXPECT_FALSE(host.held);
        EXPECT_TRUE(host.testPatterns.empty());
    }
    host = RecordingHost{};
    // The start goes stale during a wait that itself succeeds. The set-up must notice this
    // afterwards, end as cancelled, start no capture and leave nothing in the registry.
    host.onWait = [this] { host.stale = true; };
    auto stale = run(request());
    ASSERT_TRUE(stale && !stale->ok());
    EXPECT_TRUE(isCancellation(stale->error()));
    EXPECT_FALSE(host.held);
    EXPECT_TRUE(host.captures.empty());
    EXPECT_TRUE(registry.allDisplayIDs().empty());
}

// The test pattern goes only onto a display whose capture started.
TEST_F(ExtendDisplaySetupTest, ACaptureThatFailsToStartGetsNoTestPattern) {
    host.captureError = Error{"the capture stream did not start", EIO};
    auto outcome = run(request());
    ASSERT_TRUE(outcome && !outcome->ok());
    // The capture was asked for once and not retried, so the missing test pattern is due to the
    // failed start and not to a set-up that ended earlier.
    EXPECT_EQ(host.captures.size(), 1u);
    EXPECT_TRUE(host.testPatterns.empty());
}

}  // namespace
}  // namespace velkora
