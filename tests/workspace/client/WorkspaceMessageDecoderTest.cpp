// The sender's workspace messages as the receiver reads them: required keys, defaults, bounds and the
// kinds of JSON value each key takes.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "workspace/client/events/WorkspaceMessageDecoder.h"

namespace velkora {
namespace {

using Event = WorkspaceEvent;
// A peek token in lower case; the decoder hands it back in upper case. A catalog, app list or icon
// that carries it becomes a Trackpad event instead of the ordinary one.
constexpr const char* kPeek = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Runs one message through the decoder the way a received text would go. Malformed JSON makes the
// parser throw, so a typing error in a test's text fails loudly instead of passing as "no event".
// A message without a type is decoded with an empty type.
std::optional<WorkspaceEvent> decodeText(const std::string& text) {
    const auto message = nlohmann::json::parse(text);
    return decodeWorkspaceMessage(message.value("type", ""), message);
}

// The event's payload when it is of that case.
template <class Case>
std::optional<Case> as(const std::optional<WorkspaceEvent>& event) {
    // get_if gives null when the event holds another case, so a wrong kind of event and no event
    // at all both end as nullopt. The payload is copied out because callers pass a temporary event
    // that is gone after the statement.
    const Case* payload = event ? std::get_if<Case>(&event->value) : nullptr;
    return payload ? std::optional<Case>(*payload) : std::nullopt;
}

// Base64 text of `bytes` bytes of 0x5A, then, to reach `length` characters, nothing (length a multiple of 4).
std::string pictureText(size_t length) { return base64Encode(std::vector<uint8_t>(length / 4 * 3, 0x5A)); }

TEST(WorkspaceMessageDecoder, WindowCatalogErrorsWindowsAndPeekReplies) {
    struct Case {
        const char* name;
        std::string message;
        bool starting, unavailable;
        std::vector<uint32_t> windowIDs;
    };
    // Only the word "starting" sets `starting`; any other error present, even the number 5, sets
    // `unavailable`. Of the IDs, -1 and 4294967296 lie outside 32 bits, 7.0 is a floating-point
    // number although it is whole, and the entry with ID 8 has no bundle, so 0 and 4294967295
    // remain. An element that is no object is treated more strictly than a bad entry: it also
    // costs the good window 1.
    const std::vector<Case> cases{
        {"no error", R"({"type":"windowCatalog"})", false, false, {}},
        {"still starting", R"({"type":"windowCatalog","error":"starting"})", true, false, {}},
        {"an error that is no text", R"({"type":"windowCatalog","error":5})", false, true, {}},
        {"an error word", R"({"type":"windowCatalog","error":"denied"})", false, true, {}},
        {"ids out of range are skipped, 0 is read",
         R"({"type":"windowCatalog","windows":[{"id":-1,"bundle":"a"},{"id":4294967296,"bundle":"a"},{"id":0,"bundle":"a"},
            {"id":4294967295,"bundle":"b"},{"id":7.0,"bundle":"a"},{"id":8}]})",
         false, false, {0, 4294967295u}},
        {"one element that is no object empties the list",
         R"({"type":"windowCatalog","windows":[{"id":1,"bundle":"a"},3]})", false, false, {}},
    };
    for (const auto& c : cases) {
        const auto catalog = as<Event::Catalog>(decodeText(c.message));
        ASSERT_TRUE(catalog) << c.name;
        EXPECT_EQ(catalog->catalog.starting, c.starting) << c.name;
        EXPECT_EQ(catalog->catalog.unavailable, c.unavailable) << c.name;
        std::vector<uint32_t> ids;
        for (const auto& window : catalog->catalog.windows) ids.push_back(window.id);
        EXPECT_EQ(ids, c.windowIDs) << c.name;
    }

    EXPECT_FALSE(decodeText(R"({"type":"windowCatalog","trackpadStagePeek":"x"})")) << "a bad token spoils the reply whole";
    // A token that is present but null is refused like a malformed one. It is not the same as a
    // missing token, which would make this an ordinary catalog.
    EXPECT_FALSE(decodeText(R"({"type":"windowCatalog","trackpadStagePeek":null})"));
    const auto peek = as<Event::TrackpadCatalog>(decodeText(std::string(R"({"type":"windowCatalog","trackpadStagePeek":")") +
                                                             kPeek + R"(","windows":[{"id":3,"bundle":"b"}]})"));
    ASSERT_TRUE(peek);
    // The token comes back in upper case, so code that compares it with its own copy has to use
    // the same form.
    EXPECT_EQ(peek->peek, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    ASSERT_EQ(peek->catalog.windows.size(), 1u);
}

TEST(WorkspaceMessageDecoder, CatalogEntriesTakeTheirDefaultsAndAreCutToTheirBounds) {
    nlohmann::json windows = nlohmann::json::array();
    // Ten windows more than the 120 that are kept. Apart from the first, the entries carry just an
    // ID and a bundle, which lets entry 1 show the defaults.
    for (int i = 0; i < 130; ++i) windows.push_back({{"id", i}, {"bundle", "b"}});
    // Both texts are longer than their bounds, 200 against 160 and 90 against 80, and "strip" is a
    // number where a Boolean is expected.
    windows[0] = {{"id", 9},           {"bundle", std::string(200, 'b')}, {"gen", 4},         {"app", std::string(90, 'a')},
                  {"title", "Notes"},  {"w", 640},                        {"h", 480},         {"state", "offscreen"},
                  {"active", true},    {"strip", 1}};
    // The app without a bundle is dropped, while the one without a name is kept with an empty
    // name.
    nlohmann::json apps = nlohmann::json::array({{{"bundle", "x.y"}, {"name", "Ex"}, {"windows", true}}, {{"name", "no bundle"}},
                                                 {{"bundle", "z"}}});
    // The display without an ID is dropped. The one with an unreadable UUID loses just that UUID
    // and stays in the list.
    nlohmann::json displays = nlohmann::json::array(
        {{{"id", 5}, {"w", 1440}, {"h", 900}, {"main", true}, {"uuid", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}},
         {{"id", 6}, {"name", "Right"}, {"uuid", "not-a-uuid"}}, {{"name", "no id"}}});
    const nlohmann::json message{{"type", "windowCatalog"}, {"windows", windows}, {"apps", apps},
                                 {"installed", {{{"bundle", "i"}}}}, {"displays", displays}, {"host", std::string(170, 'h')},
                                 {"shared", true}};
    const auto catalog = as<Event::Catalog>(decodeWorkspaceMessage("windowCatalog", message));
    ASSERT_TRUE(catalog);
    const auto& c = catalog->catalog;
    ASSERT_EQ(c.windows.size(), 120u);
    const CatalogWindowItem& first = c.windows[0];
    EXPECT_EQ(first.bundleID, std::string(160, 'b'));
    EXPECT_EQ(first.app, std::string(80, 'a'));
    EXPECT_EQ(first.generation, 4u);
    EXPECT_EQ(first.title, "Notes");
    EXPECT_EQ(first.width, 640);
    // The flag is derived from the state word "offscreen"; the message has no key of its own for
    // it.
    EXPECT_TRUE(first.minimized);
    EXPECT_TRUE(first.active);
    EXPECT_FALSE(first.inStageStrip) << "1 is no Boolean";
    // Absent keys give generation 0, empty texts, size 0 and false flags, while the display UUID
    // stays absent instead of becoming empty.
    EXPECT_EQ(c.windows[1], (CatalogWindowItem{1, 0, "b", "", "", 0, 0, false, false, false, std::nullopt}));
    EXPECT_EQ(c.apps, (std::vector<CatalogAppItem>{{"x.y", "Ex", true}, {"z", "", false}}));
    EXPECT_EQ(c.installed, (std::vector<InstalledAppItem>{{"i", ""}}));
    ASSERT_EQ(c.displays.size(), 2u);
    EXPECT_EQ(c.displays[0].name, "Display");
    EXPECT_TRUE(c.displays[0].isMain);
    EXPECT_EQ(c.displays[0].displayUUID, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    ASSERT_TRUE(c.displays[0].overview);
    // The overview is made from the display's own "w" and "h", so a display that reports no size
    // cannot have one.
    EXPECT_EQ(c.displays[0].overview->frame.width, 1440);
    EXPECT_EQ(c.displays[1].name, "Right");
    EXPECT_EQ(c.displays[1].displayUUID, std::nullopt);
    EXPECT_EQ(c.displays[1].overview, std::nullopt) << "no size, no overview";
    EXPECT_EQ(c.host, std::string(160, 'h'));
    EXPECT_TRUE(c.sharedWindows);
    // Sharing needs a real true: the number 1 does not turn it on.
    EXPECT_FALSE(WorkspaceCatalogMessage::decode(nlohmann::json{{"type", "windowCatalog"}, {"shared", 1}}).sharedWindows);
}

TEST(WorkspaceMessageDecoder, WorkspaceStateTilesFocusAndStageManager) {
    const auto decoded = as<Event::State>(decodeText(R"({"type":"workspaceState","tiles":[
        {"id":"w1","window":12,"gen":3,"state":"unknown","attempt":250,"layer":"float","restore":true},
        {"id":"w2","state":"live","attempt":-3,"zoom":[2,0.25,0.75],"noPointer":true},
        {"id":"w3","window":2147483648,"zoom":[2,0.5,0.5],"asked":[2,0.5,0.5],"view":7},
        {"id":"w4","window":5,"zoom":[2,0.5,0.5],"asked":[1,0.5,0.5],"rotation":90,"view":-2},
        {"window":9}],
        "stageManagerState":"ON","rejected":{"w5":"limit","w6":3},"gone":[{"window":4,"gen":2},{"window":-1,"gen":2},{"window":4}]})"));
    ASSERT_TRUE(decoded);
    const auto& state = decoded->state;
    ASSERT_EQ(state.tiles.size(), 4u) << "a tile without an id is skipped";
    // An unknown status word falls back to waiting, so the tile itself is kept.
    EXPECT_EQ(state.tiles[0].status, RemoteTileStatus::waiting);
    // Attempts are held within 0 to 99: 250 becomes 99 here, and the -3 of the second tile becomes
    // 0.
    EXPECT_EQ(state.tiles[0].attempt, 99);
    EXPECT_TRUE(state.tiles[0].isFloat);
    EXPECT_TRUE(state.tiles[0].restorable);
    EXPECT_FALSE(state.tiles[0].pointerUnreachable);
    EXPECT_TRUE(state.tiles[1].pointerUnreachable);
    EXPECT_EQ(state.tiles[1].status, RemoteTileStatus::live);
    EXPECT_EQ(state.tiles[1].attempt, 0);
    EXPECT_EQ(state.tiles[1].followed, std::nullopt) << "a zoom without \"asked\" follows nothing";
    EXPECT_EQ(state.tiles[2].followed, std::nullopt) << "the overview pane never follows";
    // For the overview pane the zoom and the view number go to fields of their own, while
    // `followed` stays empty even though "asked" was sent.
    EXPECT_EQ(state.tiles[2].overviewZoom, (WorkspacePaneZoom{2, 0.5, 0.5}));
    EXPECT_EQ(state.tiles[2].overviewViewEpoch, 7);
    ASSERT_TRUE(state.tiles[3].followed);
    EXPECT_EQ(state.tiles[3].followed->rotation, 90);
    // The message names no fit, so this is the default that a followed view starts with.
    EXPECT_EQ(state.tiles[3].followed->fit, "fit");
    EXPECT_EQ(state.tiles[3].followed->viewEpoch, -2) << "a followed view takes any integer epoch";
    // Tile w4 shows an ordinary window, so its "view" belongs to the followed view and must not
    // appear as an overview epoch too.
    EXPECT_EQ(state.tiles[3].overviewViewEpoch, std::nullopt);
    // "ON" in capitals is not a word the decoder knows. It reads as no statement, which differs
    // from the false that "off" gives in the next message.
    EXPECT_EQ(state.stageManagerOn, std::nullopt);
    EXPECT_EQ(state.hostFocus, RemoteHostFocus::noActiveTile);
    // The reason for w6 is a number, so that entry is skipped and the readable one is kept.
    EXPECT_EQ(state.rejected, (std::map<std::string, std::string>{{"w5", "limit"}}));
    // An entry needs a valid window ID and a generation. The second has ID -1 and the third lacks
    // "gen", so one of the three is left.
    EXPECT_EQ(state.gone, (std::vector<WorkspaceHeldWindow>{{4, 2}}));
    EXPECT_TRUE(WorkspaceHeldWindow::matches(state.gone, 4, 2));
    // Both the ID and the generation have to match, so generation 3 of window 4 is not taken for
    // the one reported gone.
    EXPECT_FALSE(WorkspaceHeldWindow::matches(state.gone, 4, 3));

    const auto other = as<Event::State>(decodeText(R"({"type":"workspaceState","stageManagerState":"off","hostFocus":"otherWindowFocused",
        "missionControl":"open","stageAdd":{"window":3,"result":"added"},"stageManager":true,"active":"w1"})"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->state.stageManagerOn, false);
    EXPECT_TRUE(isElsewhere(other->state.hostFocus));
    EXPECT_TRUE(other->state.missionControlOpen);
    EXPECT_EQ(other->state.stageAdd, (StageAddReply{3, "added"}));
    EXPECT_TRUE(other->state.stageManager);
    EXPECT_EQ(other->state.active, "w1");
}

// What a tile of a desktop that tells nobody where its windows and keyboard are says, and a window its
// owner stopped sharing: "unshared" counts only on a closed tile.
TEST(WorkspaceMessageDecoder, TilesOutOfReachOrNoLongerShared) {
    const auto decoded = as<Event::State>(decodeText(R"({"type":"workspaceState","tiles":[
        {"id":"w1","state":"live","noPointer":true,"noKeys":true},
        {"id":"w2","state":"closed","unshared":true,"title":"Shared window 2"},
        {"id":"w3","state":"live","unshared":true},
        {"id":"w4","state":"closed","unshared":"yes"}]})"));
    ASSERT_TRUE(decoded);
    const auto& tiles = decoded->state.tiles;
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_TRUE(tiles[0].pointerUnreachable && tiles[0].keysUnreachable);
    EXPECT_FALSE(tiles[1].keysUnreachable);
    // Two things are needed here, a closed tile and a Boolean true. The live tile w3 fails the
    // first and the text "yes" of w4 fails the second.
    EXPECT_TRUE(tiles[1].noLongerShared);
    EXPECT_EQ(tiles[1].title, "Shared window 2");
    EXPECT_FALSE(tiles[2].noLongerShared) << "a live tile's window is shared";
    EXPECT_FALSE(tiles[3].noLongerShared) << "only true says so";
}

TEST(WorkspaceMessageDecoder, AppCatalogsAndTheirApps) {
    const auto same = as<Event::AppCatalog>(decodeText(R"({"type":"appCatalog","rev":4,"same":true,"apps":[{"bundle":"a"}]})"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->revision, 4);
    // "same" wins over the list sent beside it. Absent apps mean that no new list came, which a
    // caller must not treat as an empty list.
    EXPECT_EQ(same->apps, std::nullopt);

    const auto listed = as<Event::AppCatalog>(decodeText(R"({"type":"appCatalog","rev":5,"apps":[
        {"bundle":""},{"bundle":"org.example.Notes"},{"bundle":"b","name":"Bee","running":true,"windows":2,"used":1700000000},
        {"bundle":"c","used":1.5},{"bundle":"org.example.Files","name":"Files","fileManager":true},
        {"bundle":"d","fileManager":"yes"}]})"));
    ASSERT_TRUE(listed);
    ASSERT_TRUE(listed->apps);
    // The empty bundle is dropped, and a missing name is filled from the bundle. The "used" value
    // 1.5 and the text "yes" for the file manager each cost only their own field, so entries c and
    // d stay.
    EXPECT_EQ(*listed->apps, (std::vector<SenderAppItem>{{"org.example.Notes", "org.example.Notes", false, 0, std::nullopt},
                                                         {"b", "Bee", true, 2, 1700000000.0},
                                                         {"c", "c", false, 0, std::nullopt},
                                                         {"org.example.Files", "Files", false, 0, std::nullopt, true},
                                                         {"d", "d", false, 0, std::nullopt, false}}));
    EXPECT_FALSE(decodeText(R"({"type":"appCatalog","rev":"5"})")) << "the revision is required";
    EXPECT_FALSE(decodeText(R"({"type":"appCatalog","rev":5,"trackpadStagePeek":"x"})"));
    const auto peek = as<Event::TrackpadApps>(decodeText(std::string(R"({"type":"appCatalog","rev":1,"trackpadStagePeek":")") + kPeek + "\"}"));
    ASSERT_TRUE(peek);
    // The peek reply without "apps" gives an empty list here, not an absent one.
    EXPECT_EQ(peek->apps, std::vector<SenderAppItem>{});
}

TEST(WorkspaceMessageDecoder, PicturesAreBoundedBeforeTheyAreDecoded) {
    // The lengths are multiples of four, so each text is complete Base64 of exactly that length:
    // 262,144 characters hold 196,608 bytes.
    const std::string small = pictureText(8), thumbnailLimit = pictureText(262'144), detailLimit = pictureText(700'000);
    // Takes the message by value, so the picture is added to a copy and the templates below can be
    // used again with other texts.
    auto with = [](nlohmann::json message, const char* key, const std::string& text) {
        message[key] = text;
        return decodeWorkspaceMessage(message["type"].get<std::string>(), message);
    };
    const nlohmann::json thumbnail{{"type", "windowThumbnail"}, {"id", 3}, {"gen", 2}, {"stale", true}};
    const auto within = as<Event::Thumbnail>(with(thumbnail, "jpeg", thumbnailLimit));
    ASSERT_TRUE(within);
    ASSERT_TRUE(within->jpeg);
    EXPECT_EQ(within->jpeg->size(), 262'144u / 4 * 3);
    EXPECT_EQ(within->generation, 2u);
    EXPECT_TRUE(within->stale);
    const auto over = as<Event::Thumbnail>(with(thumbnail, "jpeg", thumbnailLimit + "A"));
    ASSERT_TRUE(over) << "a still too large still tells the window has none";
    EXPECT_EQ(over->jpeg, std::nullopt);
    const auto garbled = as<Event::Thumbnail>(with(thumbnail, "jpeg", "AB\nC"));
    ASSERT_TRUE(garbled);
    // Text that does not decode is handled like one that is too long: a window thumbnail still
    // yields its event, without a picture. The display, backdrop and icon messages below yield no
    // event in that situation.
    EXPECT_EQ(garbled->jpeg, std::nullopt);
    EXPECT_FALSE(decodeText(R"({"type":"windowThumbnail","jpeg":"AAAA"})")) << "no id";

    const nlohmann::json display{{"type", "displayThumbnail"}, {"id", 7}};
    EXPECT_TRUE(as<Event::DisplayThumbnail>(with(display, "jpeg", thumbnailLimit)));
    // Four more characters keep the text complete Base64, so its length alone can be the reason
    // for the refusal.
    EXPECT_FALSE(with(display, "jpeg", thumbnailLimit + "AAAA"));
    EXPECT_FALSE(with(display, "jpeg", "A==="));
    nlohmann::json detail = display;
    // This key turns the same display message into a detail, which has the larger limit of 700,000
    // characters.
    detail["detail"] = 960;
    const auto sharp = as<Event::DisplayDetail>(with(detail, "jpeg", detailLimit));
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->request.id, 7u);
    EXPECT_EQ(sharp->request.maxSide, 960);
    EXPECT_FALSE(with(detail, "jpeg", detailLimit + "AAAA"));
    // The braces make a JSON array of four numbers, the form in which a region is read.
    detail["detailRegion"] = {0, 0, 32, 32};
    const auto region = as<Event::DisplayDetail>(with(detail, "jpeg", small));
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->request.region);
    detail["detailRegion"] = "all";
    EXPECT_FALSE(with(detail, "jpeg", small)) << "a region that does not read refuses the detail";
    // The region is removed so that the next refusal can come only from the size: 960 was read
    // above, 961 is not.
    detail.erase("detailRegion");
    detail["detail"] = 961;
    EXPECT_FALSE(with(detail, "jpeg", small)) << "a detail size the request reader refuses is no plain still either";

    const nlohmann::json backdrop{{"type", "workspaceBackdrop"}, {"tile", "w1"}};
    const auto drawn = as<Event::Backdrop>(with(backdrop, "jpeg", detailLimit));
    ASSERT_TRUE(drawn);
    // The backdrop names its tile but no window, and the missing window reads as 0.
    EXPECT_EQ(drawn->windowID, 0u);
    EXPECT_FALSE(with(backdrop, "jpeg", detailLimit + "AAAA"));
    // The length is right for Base64 but the characters are not, so this reaches the decoding step
    // and fails there.
    EXPECT_FALSE(with(backdrop, "jpeg", "%%%%"));

    const nlohmann::json icon{{"type", "appIcon"}, {"bundle", "b"}};
    const auto shown = as<Event::Icon>(with(icon, "png", small));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->bundleID, "b");
    EXPECT_FALSE(with(icon, "png", thumbnailLimit + "AAAA"));
    nlohmann::json peekIcon = icon;
    peekIcon["trackpadStagePeek"] = kPeek;
    EXPECT_TRUE(as<Event::TrackpadIcon>(with(peekIcon, "png", small)));
}

// The answers to requests and the other short messages: which read, with what, and which give nothing.
TEST(WorkspaceMessageDecoder, RepliesAndShortMessages) {
    // One message and the exact event it must give; nullopt stands for a message that yields no
    // event at all.
    struct Case {
        const char* name;
        std::string message;
        std::optional<WorkspaceEvent> expected;
    };
    // A missing or unreadable optional field falls back on its own: a launch without "ok" counts
    // as failed, and "window":1 leaves that field absent. A missing key field, such as the bundle,
    // gives no event. Lock states lean to the locked side, so "dozing" reads as locked, but an
    // empty state says nothing. In the view epochs the text "4" and 1.5 are dropped and w1 stays.
    // The clip is passed on as text with its keys sorted, "op" before "type", because
    // nlohmann::json keeps object keys in order.
    const std::vector<Case> cases{
        {"launch answered", R"({"type":"appLaunchResult","bundle":"b","ok":true,"window":false})",
         Event{Event::LaunchResult{"b", true, false}}},
        {"launch without window", R"({"type":"appLaunchResult","bundle":"b","window":1})", Event{Event::LaunchResult{"b", false, std::nullopt}}},
        {"launch without bundle", R"({"type":"appLaunchResult","ok":true})", std::nullopt},
        {"closed", R"({"type":"windowCloseResult","window":4,"result":"saveDialog"})", Event{Event::CloseResult{4, WindowCloseResult::saveDialog}}},
        {"close of an unknown result", R"({"type":"windowCloseResult","window":4,"result":"gone"})", std::nullopt},
        {"close of no window", R"({"type":"windowCloseResult","window":-4,"result":"closed"})", std::nullopt},
        {"locked", R"({"type":"lockMacResult","result":"locked"})", Event{Event::LockResult{LockHostResult::locked, std::nullopt}}},
        {"locked for a request", R"({"type":"lockMacResult","result":"control","req":3})",
         Event{Event::LockResult{LockHostResult::control, 3}}},
        {"lock of another case", R"({"type":"lockMacResult","result":"Locked"})", std::nullopt},
        {"lock state", R"({"type":"macLockState","state":"unlocked"})", Event{Event::SenderLock{false}}},
        {"lock state unknown", R"({"type":"macLockState","state":"dozing"})", Event{Event::SenderLock{true}}},
        {"lock state empty", R"({"type":"macLockState","state":""})", std::nullopt},
        {"frame", R"({"type":"windowFrameResult","op":"fill","window":3,"result":"filled"})",
         Event{Event::FrameResult{{WindowFrameOp::fill, 3, std::nullopt, WindowFrameResult::filled, false}}}},
        {"frame of no op", R"({"type":"windowFrameResult","window":3,"result":"filled"})", std::nullopt},
        {"arrangement", R"({"type":"displayArrangeState","req":2,"state":"kept"})",
         Event{Event::DisplayArrange{{2, DisplayArrangeState::kept, std::nullopt, std::nullopt}}}},
        {"cursor", R"({"type":"overviewCursor","x":1.5,"y":2,"d":3})", Event{Event::CursorMoved{{1.5, 2, 3}}}},
        {"cursor far away", R"({"type":"overviewCursor","x":1000001,"y":2})", std::nullopt},
        {"menu result without keys", R"({"type":"menuResult"})", Event{Event::MenuResult{false, std::nullopt}}},
        {"menu result", R"({"type":"menuResult","ok":true,"error":"changed"})", Event{Event::MenuResult{true, "changed"}}},
        {"view without tiles", R"({"type":"workspaceView"})", Event{Event::View{}}},
        {"view epochs", R"({"type":"workspaceView","tiles":{"w1":3,"w2":"4","w3":1.5}})", Event{Event::View{{{"w1", 3}}}}},
        {"extended display", R"({"type":"workspaceExtendedDisplayState","request":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
            "status":"ready","display":9,"uuid":"bad"})",
         Event{Event::ExtendedDisplay{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "ready", 9, std::nullopt}}},
        {"extended display without a UUID", R"({"type":"workspaceExtendedDisplayState","request":"r1","status":"ready"})", std::nullopt},
        {"clip passed on", R"({"type":"clip","op":"state"})", Event{Event::Clipboard{R"({"op":"state","type":"clip"})"}}},
        {"files without op", R"({"type":"files"})", std::nullopt},
        {"a type of the session", R"({"type":"welcome"})", std::nullopt},
        {"no type", R"({"tiles":{}})", std::nullopt},
    };
    // Whole events are compared, so the kind of event has to be right as well as its fields.
    for (const auto& c : cases) EXPECT_EQ(decodeText(c.message), c.expected) << c.name;
}

TEST(WorkspaceMessageDecoder, MenuRepliesReadEachFieldOnItsOwn) {
    nlohmann::json items = nlohmann::json::array();
    // A separator needs no title, unlike the item with index 2 below, which is dropped for its
    // empty one.
    items.push_back({{"i", 0}, {"sep", true}});
    // The title is cut from 130 to 120 characters. The shortcut is cut to 12 characters, not
    // bytes: the two symbols and ten of the K, although each symbol takes three bytes in UTF-8.
    items.push_back({{"i", 1}, {"t", std::string(130, 't')}, {"on", false}, {"mark", true}, {"sub", true}, {"key", "⌘⇧" + std::string(20, 'K')}});
    items.push_back({{"i", 500}, {"t", "too far"}});
    items.push_back({{"i", 2}, {"t", ""}});
    // Brings the list to 204 items, above the limit of 160. They share the index 3, and repeated
    // indexes are not merged.
    for (int i = 0; i < 200; ++i) items.push_back({{"i", 3}, {"t", "x"}});
    const auto menu = as<Event::Menu>(decodeWorkspaceMessage("menu", {{"type", "menu"}, {"path", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                                                        {"items", items}, {"tile", "w1"}, {"ok", "yes"}, {"req", 8}}));
    ASSERT_TRUE(menu);
    const AppMenuReply& reply = menu->reply;
    // The ninth step of the path is cut off, and the reply is still read.
    EXPECT_EQ(reply.path, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(reply.ok) << "true when not a Boolean";
    EXPECT_EQ(reply.req, 8);
    EXPECT_EQ(reply.tile, "w1");
    // The limit is applied before unusable items are dropped: the first 160 are the four special
    // ones and 156 plain ones, and two of the four fall out, which leaves 158.
    ASSERT_EQ(reply.items.size(), 2u + 156u) << "of the first 160 items, two are unusable";
    EXPECT_TRUE(reply.items[0].separator);
    EXPECT_EQ(reply.items[1].title, std::string(120, 't'));
    EXPECT_FALSE(reply.items[1].enabled);
    EXPECT_TRUE(reply.items[1].checked);
    EXPECT_EQ(reply.items[1].shortcut, "⌘⇧" + std::string(10, 'K'));
    const auto bad = as<Event::Menu>(decodeText(R"({"type":"menu","path":[1,"2"],"items":"none"})"));
    ASSERT_TRUE(bad);
    // One step that is no number empties the whole path. Keeping just the 1 would name a different
    // menu.
    EXPECT_TRUE(bad->reply.path.empty());
    EXPECT_TRUE(bad->reply.items.empty());
}

}  // namespace
}  // namespace velkora
