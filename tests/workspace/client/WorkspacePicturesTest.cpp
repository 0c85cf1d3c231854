// The receiver's pictures of the sender: the planners that pace stills and icons, the requests made
// while panels show them, the answers decoded into bounded stores, and the model that drives it all
// from its catalogs and events. Pictures are JPEG and PNG made here with Qt; time is a manual wall clock
// and a manual scheduler; every message sent is recorded.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "support/ManualScheduler.h"
#include "workspace/client/pictures/PictureRequestPlanners.h"
#include "workspace/client/pictures/WorkspacePictures.h"
#include "workspace/pictures/PictureDecoding.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// Paints a flat picture and encodes it in memory, so the tests need no picture files and even a
// 4097 x 4097 PNG stays small. The format is a Qt format name. A failed encode is reported here;
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::vector<uint8_t> encodedPicture(int width, int height, const char* format = "JPG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return {bytes.begin(), bytes.end()};
}

// Both ends are included: range(1, 24) gives 24 IDs, and a first above last gives none. The last
// ID must lie below the uint32_t maximum, because the loop ends only once id has passed it.
std::vector<uint32_t> range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// ---- planners

TEST(ThumbnailRequestPlanner, AsksEachWindowOnceAndAtMost24AtATime) {
    ThumbnailRequestPlanner planner;
    // Repeats within one call collapse, and the order of first appearance is kept.
    EXPECT_EQ(planner.idsToRequest({5, 6, 5, 7, 6}, 100), (std::vector<uint32_t>{5, 6, 7}));
    // A fresh planner is needed, as the one above is still waiting for 5, 6 and 7 at time 100 and
    // would leave them out.
    ThumbnailRequestPlanner many;
    const auto all = range(1, 30);
    EXPECT_EQ(many.idsToRequest(all, 100), range(1, 24));
    // Same instant, same list: the first 24 are already awaited, so the second call moves on to
    // the six that the limit had cut off.
    EXPECT_EQ(many.idsToRequest(all, 100), range(25, 30));
    // 2.4 s after both asks all 30 are still awaited. At 102.5 all 30 are due together and the
    // limit of 24 cuts the list again.
    EXPECT_TRUE(many.idsToRequest(all, 102.4).empty());
    // An unanswered ask is repeated from 2.5 s on.
    EXPECT_EQ(many.idsToRequest(all, 102.5), range(1, 24));
}

TEST(ThumbnailRequestPlanner, WaitsAfterAnAnswerOrARefusal) {
    struct Case {
        const char* name;
        bool refused;
        // Seconds from the note made at time 50 to the next ask.
        double after;
        bool askedAgain;
    } cases[] = {
        {"received 7.9 s ago", false, 7.9, false},
        {"received 8 s ago", false, 8, true},
        {"refused 11.9 s ago", true, 11.9, false},
        {"refused 12 s ago", true, 12, true},
    };
    for (const auto& c : cases) {
        ThumbnailRequestPlanner planner;
        // The result is dropped; the call is here to record an ask. By time 50 its own 2.5 s wait
        // is long over, so only the answer or the refusal can hold window 9 back below.
        planner.idsToRequest({9}, 0);
        if (c.refused) planner.noteFailed(9, 50);
        else planner.noteReceived(9, 50);
        // A received still rests for 8 s and a refused one for 12 s, both ends included: a refusal
        // at 50 is silent at 61.9 and asked again at 62.
        EXPECT_EQ(planner.idsToRequest({9}, 50 + c.after).size(), c.askedAgain ? 1u : 0u) << c.name;
    }
    ThumbnailRequestPlanner forgotten;
    forgotten.noteReceived(3, 10);
    // Without this the still noted at 10 would hold window 3 back until 18. Forgetting wipes that
    // wait, so the same instant already asks.
    forgotten.forget(3);
    EXPECT_EQ(forgotten.idsToRequest({3}, 10), (std::vector<uint32_t>{3}));
}

TEST(AppIconRequestPlanner, BacksOffFourAsksAndSkipsEmptyOrHeldBundles) {
    AppIconRequestPlanner planner;
    // The planner keeps no record of which icons have arrived. Every call is given this predicate,
    // and what it reports as held is left out.
    auto held = [](const std::string& bundle) { return bundle == "held"; };
    EXPECT_EQ(planner.bundlesToRequest({"", "held", "a", "a"}, held, 0), (std::vector<std::string>{"a"}));
    // A skipped bundle leaves no entry in asked, so no attempt is used up for an icon that is
    // already there.
    EXPECT_FALSE(planner.asked.contains("held"));
    // Asked again 4, 8 and 16 s after the asks before, then given up.
    const std::pair<double, bool> steps[] = {{3.99, false}, {4, true}, {11.99, false}, {12, true},
                                             {27.99, false}, {28, true}, {1000, false}};
    // The steps share one planner and must run in order, because each granted ask moves the next
    // due time: asks at 0, 4, 4 + 8 = 12 and 12 + 16 = 28. After the fourth, even time 1000 brings
    // no more.
    for (const auto& [at, asked] : steps) EXPECT_EQ(planner.bundlesToRequest({"a"}, held, at).size(), asked ? 1u : 0u) << at;
    // A bundle that was given up is neither pending nor due, so a retry driven by these two
    // answers comes to an end.
    EXPECT_TRUE(planner.pendingBundles(held).empty());
    EXPECT_FALSE(planner.nextRetryAt(held));
}

TEST(AppIconRequestPlanner, AnUnsentAskIsTakenBack) {
    AppIconRequestPlanner planner;
    auto none = [](const std::string&) { return false; };
    planner.bundlesToRequest({"a"}, none, 0);
    // The sole attempt is taken back, so the ask at 0.1 goes through instead of waiting until 4.
    planner.decrementAttempts({"a"});
    EXPECT_EQ(planner.bundlesToRequest({"a"}, none, 0.1), (std::vector<std::string>{"a"}));
    planner.bundlesToRequest({"a"}, none, 5);
    planner.decrementAttempts({"a"});
    // The ask at 5 was the second that counted. Taking it back lowers the count from 2 to 1 but
    // keeps the time 5, so the next wait is the 4 s of a first attempt again.
    EXPECT_EQ(planner.asked.at("a"), (AppIconRequestPlanner::Ask{5, 1}));
    planner.bundlesToRequest({"b"}, none, 6);
    EXPECT_EQ(planner.pendingBundles(none), (std::vector<std::string>{"a", "b"}));
    // The earliest due time wins: a is due at 5 + 4 = 9 and b at 6 + 4 = 10. Once a is held, only
    // b's time remains.
    EXPECT_EQ(planner.nextRetryAt(none), 9);
    EXPECT_EQ(planner.nextRetryAt([](const std::string& b) { return b == "a"; }), 10);
}

// ---- decoding

TEST(PictureDecoding, BoundsThePictureAndRefusesWhatIsTooLargeOrNoPicture) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int limit;
        int width, height;  // 0: refused
    } cases[] = {
        {"JPEG scaled to the limit", encodedPicture(800, 400), 560, 560, 280},
        {"PNG smaller than the limit", encodedPicture(40, 30, "PNG"), 96, 40, 30},
        {"4097 x 4097", encodedPicture(4097, 4097, "PNG"), 560, 0, 0},
        {"not a picture", {'n', 'o', 'p', 'e'}, 560, 0, 0},
        {"a cut JPEG", {}, 560, 0, 0},
    };
    const auto jpeg = encodedPicture(64, 64);
    // The cut picture is filled in here because it needs a whole JPEG first. Twenty bytes begin
    // like a JPEG but hold no picture data. Index 4 must stay that case's place in the table.
    cases[4].bytes.assign(jpeg.begin(), jpeg.begin() + 20);
    for (const auto& c : cases) {
        // The limit bounds the longer side and keeps the shape: 800 x 400 with limit 560 is scaled
        // by 0.7 to 560 x 280. A smaller picture is not enlarged, so 40 x 30 stays as it is under
        // 96.
        const auto picture = decodeThumbnailImage(c.bytes, c.limit);
        if (c.width == 0) {
            EXPECT_FALSE(picture) << c.name;
            continue;
        }
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->width, c.width) << c.name;
        EXPECT_EQ(picture->height, c.height) << c.name;
        // Four bytes a pixel with no padding between rows: 560 x 280 gives 627200 bytes.
        EXPECT_EQ(picture->rgba.size(), size_t(c.width) * size_t(c.height) * 4) << c.name;
    }
}

// ---- the pictures component

struct PicturesFixture : ::testing::Test {
    // Declared before pictures, which takes it in its initializer: members are built in this order
    // and destroyed in reverse, so the scheduler outlives the component that uses it.
    testing::ManualScheduler main;
    WorkspacePictures pictures{main};
    // Seconds, moved by hand and independent of the scheduler. A test that waits for a retry has
    // to advance both.
    double wall = 1000;
    std::vector<nlohmann::ordered_json> sent;
    // What send reports back. A message is recorded even when this is false, so sent counts
    // attempts and not deliveries.
    bool sending = true;

    PicturesFixture() {
        pictures.wallClock = [this] { return wall; };
        pictures.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return sending;
        };
    }
    // Every window gets the same bundle. With the default empty one, a request made from the
    // catalog carries no icons.
    static WorkspaceCatalogMessage windows(const std::vector<uint32_t>& ids, const std::string& bundle = "") {
        WorkspaceCatalogMessage catalog;
        for (uint32_t id : ids) {
            CatalogWindowItem item;
            item.id = id;
            item.bundleID = bundle;
            catalog.windows.push_back(item);
        }
        return catalog;
    }
    static CatalogDisplayItem display(uint32_t id, bool own = false, bool program = false) {
        CatalogDisplayItem item;
        item.id = id;
        // An ordinary display is left without overview details, so the component must cope with
        // their absence as well as read the two flags.
        if (own || program) {
            item.overview = OverviewDisplay{};
            item.overview->isOwn = own;
            item.overview->isDrox = program;
        }
        return item;
    }
};

TEST_F(PicturesFixture, NoPanelOpenAsksForNothing) {
    auto catalog = windows(range(1, 3), "org.example.Notes");
    catalog.displays = {display(7)};
    // The catalog offers windows, a bundle and a display, so it is the panels, all closed here,
    // that hold the message back. No icon ask is recorded either, hence no retry.
    pictures.requestThumbnails(catalog, {});
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(pictures.iconRetryPending());
}

TEST_F(PicturesFixture, ThePanelsDecideTheSizeAndWhetherDisplaysAreAsked) {
    auto catalog = windows(range(1, 30));
    catalog.displays = {display(7), display(8, true), display(9, false, true), display(10)};
    pictures.requestThumbnails(catalog, {.rail = true});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ids"], nlohmann::ordered_json(range(1, 24)));
    EXPECT_EQ(sent[0]["max"], 320);
    EXPECT_FALSE(sent[0].contains("displays"));
    EXPECT_FALSE(sent[0].contains("icons"));
    // Within 2.5 s the first 24 are still awaited.
    wall += 1;
    pictures.requestThumbnails(catalog, {.rail = true, .displayOverview = true});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["ids"], nlohmann::ordered_json(range(25, 30)));
    EXPECT_EQ(sent[1]["max"], 560);
    // Displays 8 and 9 are left out, one being the receiver's own and the other flagged isDrox.
    // Display 10 proves that the list goes on past them.
    EXPECT_EQ(sent[1]["displays"], nlohmann::ordered_json({7, 10}));
}

TEST_F(PicturesFixture, AnIconNotSentIsAskedForByTheNextRequest) {
    sending = false;
    pictures.requestThumbnails(windows({1}, "org.example.Notes"), {.overview = true});
    sending = true;
    // Far less than the 4 s an ask normally waits, so the icon can be asked for only if the failed
    // send took its attempt back.
    wall += 0.1;
    pictures.requestIcons({"org.example.Notes"});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["icons"], nlohmann::ordered_json({"org.example.Notes"}));
    // A request for icons alone still carries ids, as an empty array.
    EXPECT_EQ(sent[1]["ids"], nlohmann::ordered_json::array());
}

TEST_F(PicturesFixture, IconsThatDoNotComeAreRetriedByOnePendingRetry) {
    // Stored without having been asked for. A held icon is enough to keep the request below from
    // sending anything or leaving a retry.
    pictures.applyIcon("held", encodedPicture(32, 32, "PNG"), {});
    pictures.requestIcons({"held"});
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(pictures.iconRetryPending());

    pictures.requestIcons({"a"});
    ASSERT_EQ(sent.size(), 1u);
    pictures.scheduleIconRetry();
    pictures.scheduleIconRetry();
    EXPECT_EQ(main.pending(), 1u);
    // The retry is due 4 s after the ask, on the wall clock.
    wall += 4;
    // The wall clock has to move before the scheduler does: the retry reads it while advance runs,
    // and would otherwise find that no time had passed and nothing was due.
    main.advance(4s);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["icons"], nlohmann::ordered_json({"a"}));
    // An icon that does not decode leaves the ask pending: it is asked for again 8 s later.
    pictures.applyIcon("a", {'x'}, {});
    EXPECT_FALSE(pictures.hasIcon("a"));
    wall += 8;
    main.advance(8s);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["icons"], nlohmann::ordered_json({"a"}));
    // Once it has come, the chain ends.
    pictures.applyIcon("a", encodedPicture(32, 32, "PNG"), {});
    EXPECT_TRUE(pictures.hasIcon("a"));
    // 16 s is the next step of the back-off after 4 and 8, so an ask that was still pending would
    // go out here.
    wall += 16;
    main.advance(16s);
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_FALSE(pictures.iconRetryPending());
}

TEST_F(PicturesFixture, StillsAreKeptBoundedAndAnEmptyAnswerKeepsThePicture) {
    pictures.applyThumbnail(1, encodedPicture(320, 200), false);
    ASSERT_TRUE(pictures.thumbnails().contains(1));
    // No bytes means the sender had no picture. That marks a window unavailable only when nothing
    // is held for it, as window 2 shows.
    pictures.applyThumbnail(1, std::nullopt, false);
    EXPECT_TRUE(pictures.thumbnails().contains(1));
    EXPECT_FALSE(pictures.unavailableThumbnails().contains(1));
    pictures.applyThumbnail(2, std::nullopt, false);
    EXPECT_TRUE(pictures.unavailableThumbnails().contains(2));
    // A picture that fails to decode counts like an empty answer: nothing is stored and the window
    // becomes unavailable.
    pictures.applyThumbnail(3, encodedPicture(4097, 4097, "PNG"), false);
    EXPECT_FALSE(pictures.thumbnails().contains(3));
    EXPECT_TRUE(pictures.unavailableThumbnails().contains(3));

    const auto still = encodedPicture(16, 16);
    for (uint32_t id = 10; id < 10 + WorkspacePictures::kMostThumbnails; ++id) {
        // Each still gets its own time, so which one is oldest is never a tie. Only ID 10 is
        // passed as stale.
        wall += 1;
        pictures.applyThumbnail(id, still, id == 10);
    }
    // 73 held: the one stored earliest (window 1) goes, and may be asked for at once again.
    EXPECT_EQ(pictures.thumbnails().size(), WorkspacePictures::kMostThumbnails);
    EXPECT_FALSE(pictures.thumbnails().contains(1));
    EXPECT_TRUE(pictures.staleThumbnails().contains(10));
    // Window 81 was stored at this very instant and is still within its 8 s rest, so only window 1
    // is asked for.
    pictures.requestThumbnails(windows({1, 81}), {.overview = true});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ids"], nlohmann::ordered_json({1}));
}

TEST_F(PicturesFixture, TheStillsThePickerShowsFirstOutlastAHundredOthers) {
    const auto still = encodedPicture(16, 16);
    pictures.setThumbnailPriority(range(1, 24));
    // Windows 1-24 came first, so they are the oldest when 76 more arrive.
    for (uint32_t id = 1; id <= 100; ++id) {
        wall += 1;
        pictures.applyThumbnail(id, still, false);
    }
    // Of 100 stills 72 remain: the 24 with priority and the newest 48 others, 53 to 100. Windows
    // 25 to 52 were evicted one by one.
    EXPECT_EQ(pictures.thumbnails().size(), WorkspacePictures::kMostThumbnails);
    for (uint32_t id = 1; id <= 24; ++id) EXPECT_TRUE(pictures.thumbnails().contains(id)) << id;
    EXPECT_FALSE(pictures.thumbnails().contains(25)) << "the oldest of the rest made room";
    EXPECT_TRUE(pictures.thumbnails().contains(100));
}

TEST_F(PicturesFixture, TuckedFloatsWithoutAPictureAskForLargeStillsAtMostEveryFiveSeconds) {
    const auto catalog = windows({4, 5, 6});
    pictures.applyThumbnail(5, encodedPicture(16, 16), false);
    // 5 has a still already, 9 is not listed, and a display's ID is no window.
    pictures.requestTuckedFloatStills(catalog, {4, 5, 9, 0x8000'0001u, 6});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ids"], nlohmann::ordered_json({4, 6}));
    EXPECT_EQ(sent[0]["max"], 560);
    wall += 5;
    pictures.requestTuckedFloatStills(catalog, {4, 6});
    // Here the limit itself still blocks: unlike the planners' waits, the pause must be longer
    // than 5 s.
    EXPECT_EQ(sent.size(), 1u) << "asked exactly 5 s ago";
    wall += 0.5;
    pictures.requestTuckedFloatStills(catalog, {4, 6});
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(PicturesFixture, IconsKeepThoseOnScreenWhenFull) {
    const auto icon = encodedPicture(8, 8, "PNG");
    for (size_t i = 0; i < WorkspacePictures::kMostIcons; ++i) pictures.applyIcon("app" + std::to_string(i), icon, {});
    // Again for a held bundle: replaced, nothing evicted.
    pictures.applyIcon("app0", icon, {});
    EXPECT_EQ(pictures.icons().size(), WorkspacePictures::kMostIcons);
    EXPECT_TRUE(pictures.hasIcon("app1"));
    // A new bundle evicts the earliest that no window on screen shows: app0 moved to the end.
    pictures.applyIcon("new", icon, {"app1"});
    EXPECT_TRUE(pictures.hasIcon("new"));
    EXPECT_FALSE(pictures.hasIcon("app2"));
    EXPECT_TRUE(pictures.hasIcon("app1"));
    EXPECT_TRUE(pictures.hasIcon("app0"));
    // With every held bundle on screen there is nothing to evict, so the newcomer is turned away
    // and the store stays at its limit.
    std::set<std::string> all;
    for (const auto& [bundle, picture] : pictures.icons()) all.insert(bundle);
    pictures.applyIcon("another", icon, all);
    EXPECT_FALSE(pictures.hasIcon("another"));
    EXPECT_EQ(pictures.icons().size(), WorkspacePictures::kMostIcons);
}

TEST_F(PicturesFixture, DisplayStillsOnlyForListedDisplays) {
    std::vector<CatalogDisplayItem> listed;
    for (uint32_t id = 1; id <= 9; ++id) listed.push_back(display(id));
    const auto still = encodedPicture(64, 36);
    pictures.applyDisplayThumbnail(2, still, listed);
    pictures.applyDisplayThumbnail(9, still, listed);  // beyond the first 8
    pictures.applyDisplayThumbnail(40, still, listed);
    EXPECT_EQ(pictures.displayThumbnails().size(), 1u);
    EXPECT_TRUE(pictures.displayThumbnails().contains(2));
    // Keeping the stills of display 3 alone drops that of display 2, which is no longer in the
    // list.
    pictures.keepDisplayStillsOf({display(3)});
    EXPECT_TRUE(pictures.displayThumbnails().empty());
}

// ---- the model

struct PicturesModel : testing::RecordingWorkspaceModel {
    double wall = 5000;
    PicturesModel() {
        // The clock is replaced before the first event, so nothing the model notes while
        // connecting carries real time.
        model.wallClock = [this] { return wall; };
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{{"window"}}});
        post({WorkspaceEvent::Mode{true}});
    }
    void clear() { sent.clear(); }
};

TEST(WorkspacePicturesModel, CatalogsAskForStillsOnlyWhileAPanelShowsThem) {
    PicturesModel f;
    auto catalog = testing::catalogListing({{4, "Notes"}, {5, "Clock"}});
    catalog.windows[0].bundleID = "org.example.Notes";
    f.post({WorkspaceEvent::Catalog{catalog}});
    EXPECT_EQ(f.count("windowThumbnailRequest"), 0u);

    f.model.openWindowOverview();
    f.post({WorkspaceEvent::Catalog{catalog}});
    ASSERT_EQ(f.count("windowThumbnailRequest"), 1u);
    const auto& request = f.sent.back();
    EXPECT_EQ(request["ids"], nlohmann::ordered_json({4, 5}));
    EXPECT_EQ(request["max"], 320);
    EXPECT_EQ(request["icons"], nlohmann::ordered_json({"org.example.Notes"}));

    // The still of Notes comes; the next catalog asks only for the one still unanswered after 2.5 s.
    f.post({WorkspaceEvent::Thumbnail{4, 1, encodedPicture(320, 180), false}});
    ASSERT_TRUE(f.model.pictures().thumbnails().contains(4));
    EXPECT_EQ(f.model.pictures().thumbnails().at(4)->width, 320);
    // Past the 2.5 s wait for window 5, but within the 8 s rest of window 4, whose still has just
    // come.
    f.wall += 3;
    f.clear();
    f.post({WorkspaceEvent::Catalog{catalog}});
    ASSERT_EQ(f.count("windowThumbnailRequest"), 1u);
    EXPECT_EQ(f.sent.back()["ids"], nlohmann::ordered_json({5}));
}

TEST(WorkspacePicturesModel, AnAppListThatComesAsksForTheIconsOfItsFirstApps) {
    PicturesModel f;
    std::vector<SenderAppItem> apps;
    for (int k = 0; k < 70; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "App %02d", k);
        apps.push_back({"org.example.app" + std::to_string(k), name, false, 0, std::nullopt});
    }
    f.clear();
    f.post({WorkspaceEvent::AppCatalog{1, apps}});
    ASSERT_EQ(f.count("windowThumbnailRequest"), 1u);
    const auto& icons = f.sent.back()["icons"];
    ASSERT_EQ(icons.size(), 48u) << "one request carries at most 48";
    // Compared with the model's own list and not with the one posted, so the test does not depend
    // on how the model orders apps. No panel is open: the app list alone causes this request.
    EXPECT_EQ(icons[0], f.model.apps()[0].bundleID);
    EXPECT_EQ(icons[47], f.model.apps()[47].bundleID);
}

TEST(WorkspacePicturesModel, ALockDropsTheStillsAndAnotherSenderDropsTheIcons) {
    PicturesModel f;
    auto catalog = testing::catalogListing({{4, "Notes"}});
    catalog.displays = {PicturesFixture::display(7)};
    // The catalog must come first, since display stills are taken only for listed displays. That
    // is why the one for 8 is dropped below.
    f.post({WorkspaceEvent::Catalog{catalog}});
    f.post({WorkspaceEvent::Thumbnail{4, 1, encodedPicture(32, 32), false}});
    f.post({WorkspaceEvent::DisplayThumbnail{7, encodedPicture(32, 32)}});
    f.post({WorkspaceEvent::DisplayThumbnail{8, encodedPicture(32, 32)}});
    f.post({WorkspaceEvent::Icon{"org.example.Notes", encodedPicture(16, 16, "PNG")}});
    EXPECT_EQ(f.model.pictures().displayThumbnails().size(), 1u);
    f.post({WorkspaceEvent::SenderLock{true}});
    EXPECT_TRUE(f.model.pictures().thumbnails().empty());
    EXPECT_TRUE(f.model.pictures().displayThumbnails().empty());
    EXPECT_TRUE(f.model.pictures().hasIcon("org.example.Notes"));
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_TRUE(f.model.pictures().hasIcon("org.example.Notes"));
    // The icons outlive the disconnect and go only when a different name connects; the constructor
    // connected as A.
    f.post({WorkspaceEvent::Connected{"B"}});
    EXPECT_FALSE(f.model.pictures().hasIcon("org.example.Notes"));
}

}  // namespace
}  // namespace velkora
