/*
 * Drives the receiver's file browser model with replies in their wire form and checks the requests
 * it sends and the state it then shows. One fixture holds a bare model, the other a receiver
 * controller fed through the session's event routing; both record outgoing messages in sent. Many
 * tests make the sender ready, then answer a recorded request by its number, because a list or
 * preview answer with another number is dropped. Timeouts, typing pauses and notices run on a
 * manual clock, so nothing expires until a test advances it.
 */
#include <gtest/gtest.h>

#include <QSize>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "support/EncodedImage.h"
#include "receiver/files/RemoteFilesModel.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/role/ReceiverEventRouting.h"

namespace velkora {
namespace {

using json = nlohmann::json;
using testing::ManualScheduler;
using testing::TempHome;
using Access = RemoteFilesModel::Access;

// Members are built in the order they are declared. The model takes the scheduler and a path under
// the temporary home, so both must stand above it.
class FilesClient {
public:
    FilesClient() {
        // The recorded copy goes through text into plain json, whose objects compare without
        // regard to key order. A request is recorded even while connected is false; the result is
        // what tells the model that it was not sent.
        model.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(json::parse(message.dump()));
            return connected;
        };
    }
    // Uses the real decoder, so a test also fails when the wire form is not understood. The ASSERT
    // leaves only this helper: the calling test goes on, with the model unchanged.
    void reply(const json& message) {
        auto decoded = RemoteFilesReply::decode(message);
        ASSERT_TRUE(decoded) << message.dump();
        model.handleReply(*decoded);
    }
    // A "ready" sender sharing `roots`, with the browser open.
    void ready(std::vector<std::string> roots = {"R1"}) {
        // The browser is open before the state arrives. With a single root the model then sends a
        // list at once, as request number 1, so tests that count requests clear sent afterwards or
        // allow for it.
        model.setOpen(true);
        json items = json::array();
        for (const auto& id : roots) items.push_back({{"id", id}, {"name", id}});
        reply({{"op", "state"}, {"state", "ready"}, {"roots", items}});
    }
    ManualScheduler main;
    TempHome home;
    RemoteFilesModel model{main, (home.folders().runtimeBase / "RemoteFinder").string()};
    std::vector<json> sent;
    bool connected = true;
};

TEST(RemoteFilesModel, AFirstReadyWithOneRootListsItAndAStaleListReplyStillCarriesItsAccessError) {
    FilesClient client;
    client.ready();
    EXPECT_EQ(client.model.state().access, Access::ready);
    // The state reply named no capabilities, so these two are the default.
    EXPECT_EQ(client.model.state().grant->capabilities, (std::set<std::string>{"browse", "download"}));
    ASSERT_EQ(client.sent.size(), 1u);
    // An empty path means the root itself. Numbering starts at 1, which is why other tests can
    // answer this first list with a fixed 1.
    EXPECT_EQ(client.sent[0], json({{"type", "filesRequest"}, {"op", "list"}, {"req", 1}, {"root", "R1"}, {"path", json::array()}}));
    EXPECT_TRUE(client.model.state().loading);

    client.reply({{"op", "list"}, {"req", 1}, {"ok", true}, {"root", "R1"}, {"path", json::array()},
                  {"entries", {{{"name", "a.txt"}}}}});
    EXPECT_FALSE(client.model.state().loading);
    ASSERT_EQ(client.model.state().entries.size(), 1u);

    // No list is outstanding now: a list reply with "req" is dropped, but not its access error.
    client.reply({{"op", "list"}, {"req", 9}, {"ok", true}, {"root", "R1"}, {"path", json::array()}, {"entries", json::array()}});
    EXPECT_EQ(client.model.state().entries.size(), 1u);
    // Number 9 was never issued, yet the access error still takes effect and the grant goes.
    client.reply({{"op", "list"}, {"req", 9}, {"ok", false}, {"error", "revoked"}});
    EXPECT_EQ(client.model.state().access, Access::revoked);
    EXPECT_FALSE(client.model.state().grant);
}

TEST(RemoteFilesModel, AListThatFailsOrGetsNoAnswerSaysWhy) {
    FilesClient client;
    client.ready();
    client.reply({{"op", "list"}, {"req", 1}, {"ok", false}});
    EXPECT_EQ(client.model.state().folderError, "notFound");

    client.model.refresh();
    // Pins the limit from both sides: one millisecond short of kListTimeout the list is still
    // loading, and on the exact millisecond it gives up.
    client.main.advance(RemoteFilesModel::kListTimeout - std::chrono::milliseconds(1));
    EXPECT_TRUE(client.model.state().loading);
    client.main.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(client.model.state().loading);
    EXPECT_EQ(client.model.state().folderError, "timeout");

    client.connected = false;
    client.model.refresh();
    EXPECT_EQ(client.model.state().folderError, "disconnected");
    EXPECT_FALSE(client.model.state().loading);
}

TEST(RemoteFilesModel, ASearchWaitsForTypingToPauseAndSearchesEachRootInTurn) {
    FilesClient client;
    client.ready({"R1", "R2"});
    client.sent.clear();
    // A query of spaces alone counts as empty and starts no search.
    client.model.setQuery("  ");
    client.main.advance(std::chrono::seconds(1));
    EXPECT_TRUE(client.sent.empty());
    EXPECT_FALSE(client.model.state().searching);

    // Five changes 60 ms apart take 300 ms and still send nothing, because each restarts the wait.
    // Just the last text is searched for, cut from 150 characters to 100.
    for (const std::string& typed : {std::string("r"), std::string("re"), std::string("rep"), std::string("repo"),
                                     std::string(150, 'q')}) {
        client.model.setQuery(typed);
        client.main.advance(std::chrono::milliseconds(60));
    }
    EXPECT_TRUE(client.sent.empty());
    client.main.advance(RemoteFilesModel::kSearchDelay);
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0]["q"], std::string(100, 'q'));
    EXPECT_EQ(client.sent[0]["root"], "R1");

    const int64_t first = client.sent[0]["req"];
    // R2 is asked once R1 has answered, so this reply is what brings out the second request.
    client.reply({{"op", "search"}, {"req", first}, {"ok", true}, {"complete", false}, {"entries", {{{"name", "q1"}, {"in", json::array()}}}}});
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(client.sent[1]["root"], "R2");
    EXPECT_TRUE(client.model.state().searching);
    // The last root's failure ends the search but keeps what R1 found, and the results stay marked
    // incomplete.
    client.reply({{"op", "search"}, {"req", client.sent[1]["req"]}, {"ok", false}, {"error", "notFound"}});
    EXPECT_FALSE(client.model.state().searching);
    EXPECT_FALSE(client.model.state().searchComplete);
    EXPECT_EQ(client.model.state().results.size(), 1u);
}

TEST(RemoteFilesModel, RequestNumbersWrapAfterOneBillion) {
    FilesClient client;
    int64_t last = 0;
    // The first number is 1, so kMaxRequestID calls end exactly on the maximum and the next starts
    // again at 1, not 0. Each number is really drawn, so the test's running time grows with the
    // constant.
    for (int64_t i = 0; i < RemoteFilesModel::kMaxRequestID; ++i) last = client.model.issueRequestID();
    EXPECT_EQ(last, RemoteFilesModel::kMaxRequestID);
    EXPECT_EQ(client.model.issueRequestID(), 1);
}

TEST(RemoteFilesModel, ADisconnectForgetsTheSenderAndANewerNoticeReplacesAnOlderOne) {
    FilesClient client;
    client.ready();
    // The open reply carries no file name, so the notice can name the photo only because willOpen
    // stored it beforehand.
    client.model.willOpen("photo.jpg");
    client.reply({{"op", "open"}, {"ok", true}});
    EXPECT_EQ(client.model.state().notice->kind, RemoteFilesModel::Notice::Kind::opened);
    EXPECT_EQ(client.model.state().notice->text, "photo.jpg");
    client.main.advance(std::chrono::seconds(2));
    // The first notice came at 0 s and this one at 2 s. At 4 s it is still there, so the first
    // one's timer did not remove it. By 5 s, three seconds after it came, it is gone.
    client.reply({{"op", "open"}, {"ok", false}, {"error", "control"}});
    client.main.advance(std::chrono::seconds(2));
    ASSERT_TRUE(client.model.state().notice);
    EXPECT_EQ(client.model.state().notice->kind, RemoteFilesModel::Notice::Kind::needsControl);
    client.main.advance(std::chrono::seconds(1));
    EXPECT_FALSE(client.model.state().notice);

    // Leaves a search waiting for its typing pause. The disconnect has to cancel it, or a request
    // would go out during the 30 seconds below.
    client.model.setQuery("report");
    client.model.handleDisconnect();
    EXPECT_EQ(client.model.state().access, Access::unknown);
    EXPECT_FALSE(client.model.state().location.root);
    EXPECT_FALSE(client.model.state().grant);
    EXPECT_TRUE(client.model.state().query.empty());
    EXPECT_TRUE(client.model.state().searchComplete);
    const size_t before = client.sent.size();
    client.main.advance(std::chrono::seconds(30));
    EXPECT_EQ(client.sent.size(), before);
}

// The receiver controller's models, handed each event as a receiver session routes it, with the messages
// they send recorded.
struct ControllerModels {
    // Both models write to one list, so sent shows their messages in the order they went out,
    // whichever model sent them. Returning true makes each send count as done.
    ControllerModels() {
        auto record = [this](const nlohmann::ordered_json& message) {
            sent.push_back(json::parse(message.dump()));
            return true;
        };
        controller.workspace()->send = record;
        controller.files().send = record;
    }
    void post(const WorkspaceEvent& event) {
        routeWorkspaceEvent(event, {controller.workspace().get(), &controller.files(), controller.clipboard()});
    }
    ManualScheduler main;
    TempHome home;
    ReceiverController controller{main, std::make_unique<ReceiverOwnershipLock>()};
    std::vector<json> sent;
};

TEST(RemoteFilesModel, TheSessionsEventsFeedItTheSendersFeaturesRepliesAndDisconnects) {
    ControllerModels models;
    auto& files = models.controller.files();
    std::vector<json>& sent = models.sent;
    models.post({WorkspaceEvent::Features{{"files"}}});
    EXPECT_TRUE(files.state().available);
    files.setOpen(true);
    models.post({WorkspaceEvent::Files{*RemoteFilesReply::decode(
        json{{"op", "state"}, {"state", "ready"}, {"roots", {{{"id", "R1"}, {"name", "Shared"}}}}})}});
    EXPECT_EQ(files.state().access, Access::ready);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["op"], "list");

    // A disconnect takes back both availability and access. The features that follow lack "files",
    // so they must not bring the browser back.
    models.post({WorkspaceEvent::Disconnected{}});
    EXPECT_FALSE(files.state().available);
    EXPECT_EQ(files.state().access, Access::unknown);
    models.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_FALSE(files.state().available);
}

TEST(WorkspaceConnectionModel, FeaturesWithoutFilesCloseTheSendersFiles) {
    ControllerModels f;
    WorkspaceModel& model = *f.controller.workspace();
    f.post({WorkspaceEvent::Features{{"window", "files"}}});
    EXPECT_TRUE(f.controller.files().state().available);
    // The new feature list replaces the earlier one as a whole: "window" stays, so the workspace
    // remains available, while the missing "files" closes the browser.
    f.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_TRUE(model.available());
    EXPECT_FALSE(f.controller.files().state().available);
    // Floats need the sender's "windowFloat"; without it a new hello takes them away again.
    f.post({WorkspaceEvent::Features{{"window", "windowFloat", "floatLift"}}});
    EXPECT_TRUE(model.canFloat());
    f.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_FALSE(model.canFloat());
}

TEST(RemoteFilesModel, TheShownEntriesAreFilteredAndSortedAndTheSelectionFollowsThem) {
    FilesClient client;
    client.ready();
    // The order of arrival differs from each expected order below. file10.txt and beach.jpg share
    // size 5 to make a tie, beach.jpg has no date, and .secret carries the sender's hidden flag.
    client.reply({{"op", "list"}, {"req", 1}, {"ok", true}, {"root", "R1"}, {"path", json::array()},
                  {"entries", {{{"name", "file10.txt"}, {"size", 5}, {"mod", 300}, {"kind", "text"}},
                               {{"name", "File9.txt"}, {"size", 50}, {"mod", 100}, {"kind", "text"}},
                               {{"name", "Photos"}, {"dir", true}, {"mod", 200}},
                               {{"name", "beach.jpg"}, {"size", 5}, {"kind", "image"}},
                               {{"name", ".secret"}, {"size", 1}, {"hidden", true}}}}});
    using Sort = RemoteFilesModel::Sort;
    using Filter = RemoteFilesModel::KindFilter;
    struct Case {
        const char* what;
        Sort sort;
        bool ascending;
        Filter filter;
        bool showHidden;
        std::vector<std::string> expected;
    };
    // By name, 9 comes before 10 although the character "1" sorts before "9". Dates run from none
    // (beach.jpg) through 100 and 200 to 300. Descending size is the ascending list turned round,
    // so the folder moves to the end and the tie at 5 swaps too.
    const Case cases[] = {
        {"by name, numbers by value, case ignored", Sort::name, true, Filter::all, false,
         {"beach.jpg", "File9.txt", "file10.txt", "Photos"}},
        {"by size: folders first, equal sizes by name", Sort::size, true, Filter::all, false,
         {"Photos", "beach.jpg", "file10.txt", "File9.txt"}},
        {"by size the other way: folders last", Sort::size, false, Filter::all, false,
         {"File9.txt", "file10.txt", "beach.jpg", "Photos"}},
        {"by date: no date first", Sort::date, true, Filter::all, false, {"beach.jpg", "File9.txt", "Photos", "file10.txt"}},
        {"by kind name", Sort::kind, true, Filter::all, false, {"Photos", "beach.jpg", "File9.txt", "file10.txt"}},
        {"documents only", Sort::name, true, Filter::documents, false, {"File9.txt", "file10.txt"}},
        {"folders only", Sort::name, true, Filter::folders, false, {"Photos"}},
        {"hidden ones shown", Sort::name, true, Filter::all, true, {".secret", "beach.jpg", "File9.txt", "file10.txt", "Photos"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.model.setSort(c.sort);
        client.model.setAscending(c.ascending);
        client.model.setKindFilter(c.filter);
        client.model.setShowHidden(c.showHidden);
        std::vector<std::string> names;
        for (const auto& entry : client.model.state().visibleEntries) names.push_back(entry.name);
        EXPECT_EQ(names, c.expected);
    }

    client.model.setShowHidden(false);
    client.model.setKindFilter(Filter::all);
    client.model.setSelecting(true);
    // Selections hold entry keys, which for these entries are "//" and the name. Both are visible
    // at this point, as the filter was just set back to all.
    client.model.setSelection({"//beach.jpg", "//Photos"});
    // Photos is a folder and drops out of view, so it must leave the selection too; otherwise the
    // selection would hold an entry that is not shown.
    client.model.setKindFilter(Filter::images);
    EXPECT_EQ(client.model.state().selection, std::set<std::string>{"//beach.jpg"});
    client.model.setSelecting(false);
    EXPECT_TRUE(client.model.state().selection.empty());
}

TEST(RemoteFilesModel, AStreamTakesOnlyPiecesThatContinueItsRangeAndRangesWithTheirShortDigest) {
    auto bytesOf = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    auto piece = [&](std::string_view text) { return base64Encode(bytesOf(text)); };
    using Bytes = std::optional<std::vector<uint8_t>>;
    // Each case opens stream 7 and queues two reads, offsets 0 to 4 and 5 to 9. A read still
    // waiting is absent from completed, unlike a failed one, which is there without bytes.
    struct Case {
        const char* what;
        std::vector<json> replies;
        std::vector<Bytes> completed;  // what each of the two reads got, in the order they completed
        std::optional<std::string> failure;
    };
    const std::string first = shortDigest(bytesOf("hello"));
    // A range is filled from its start: "lo" at offset 3 is refused while offset 0 is expected.
    // "hello world" is 11 bytes for a range of 5. A failure ends the whole stream, so both reads
    // complete without bytes, even the one the reply did not concern. In the first case just the
    // range at 0 is answered, so completed has one item.
    const Case cases[] = {
        {"both ranges whole", {{{"op", "data"}, {"x", 7}, {"o", 0}, {"d", piece("hello")}},
                               {{"op", "read"}, {"x", 7}, {"ok", true}, {"o", 0}, {"n", 5}, {"sha", first}}},
         {bytesOf("hello")}, std::nullopt},
        {"pieces in reverse order", {{{"op", "data"}, {"x", 7}, {"o", 3}, {"d", piece("lo")}}},
         {std::nullopt, std::nullopt}, "badData"},
        {"a piece running past its range", {{{"op", "data"}, {"x", 7}, {"o", 0}, {"d", piece("hello world")}}},
         {std::nullopt, std::nullopt}, "badData"},
        {"the whole digest instead of its first 16 digits",
         {{{"op", "data"}, {"x", 7}, {"o", 0}, {"d", piece("hello")}},
          {{"op", "read"}, {"x", 7}, {"ok", true}, {"o", 0}, {"n", 5}, {"sha", sha256Hex(bytesOf("hello"))}}},
         {std::nullopt, std::nullopt}, "digest"},
        {"the sender's error", {{{"op", "read"}, {"x", 7}, {"ok", false}, {"error", "readFailed"}}},
         {std::nullopt, std::nullopt}, "readFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilesClient client;
        auto& stream = client.model.openStream(7, 10);
        std::vector<Bytes> completed;
        stream.read(0, 5, [&](Bytes bytes) { completed.push_back(std::move(bytes)); });
        stream.read(5, 5, [&](Bytes bytes) { completed.push_back(std::move(bytes)); });
        for (const auto& reply : c.replies) client.reply(reply);
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(stream.failure(), c.failure);
    }

    FilesClient client;
    client.model.openStream(7, 10);
    client.model.openStream(8, 10);
    client.sent.clear();
    // Each open stream gets a close request of its own during the disconnect, in the order 7, 8.
    client.model.handleDisconnect();
    std::vector<json> closes;
    for (const auto& request : client.sent)
        if (request["op"] == "close") closes.push_back(request["x"]);
    EXPECT_EQ(closes, (std::vector<json>{7, 8}));
}

TEST(RemoteFilesModel, BrowsingSettingsAreReadOnceAndTheSortIsWrittenOnEveryChange) {
    struct Case {
        const char* what;
        json style, sort, ascending;
        RemoteFilesModel::Style expectedStyle;
        RemoteFilesModel::Sort expectedSort;
        bool expectedAscending;
    };
    using Style = RemoteFilesModel::Style;
    using Sort = RemoteFilesModel::Sort;
    // Names are matched by exact case, so "Grid" is not "grid". Unusable values fall back to list,
    // name and ascending, and the number 0 is not taken for false.
    const Case cases[] = {
        {"stored values", "grid", "size", false, Style::grid, Sort::size, false},
        {"values of no meaning", "Grid", "colour", "no", Style::list, Sort::name, true},
        {"values of the wrong type", 1, 2, 0, Style::list, Sort::name, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilesClient client;
        testing::MemoryDefaults defaults;
        defaults.set("files.style", c.style);
        defaults.set("files.sort", c.sort);
        defaults.set("files.ascending", c.ascending);
        client.model.useSettings(defaults);
        EXPECT_EQ(client.model.state().style, c.expectedStyle);
        EXPECT_EQ(client.model.state().sort, c.expectedSort);
        EXPECT_EQ(client.model.state().ascending, c.expectedAscending);
        // In the last two cases the order is ascending already, yet the stored "no" or 0 must
        // still give way to true. The style is left alone, so its stored value stays, even one the
        // model could not use.
        client.model.setSort(Sort::date);
        client.model.setAscending(true);
        EXPECT_EQ(defaults.value("files.sort"), json("date"));
        EXPECT_EQ(defaults.value("files.ascending"), json(true));
        EXPECT_EQ(defaults.value("files.style"), c.style);
    }
}

using PreviewKind = RemoteFilesModel::PreviewContent::Kind;

RemoteFileEntry namedEntry(const std::string& name) {
    RemoteFileEntry entry;
    entry.name = name;
    return entry;
}

// A JPEG whose header claims `width` by `height` pixels, made from a small one: the claim is all a
// decoder that refuses large pictures reads before refusing.
std::vector<uint8_t> jpegClaiming(int width, int height) {
    auto bytes = testing::encodedImage(8, 8, Qt::red);
    // Looks for ff c0, the marker of a baseline frame. Two length bytes and one precision byte
    // follow, then height and width, high byte first: 4097 is 0x1001 and becomes 10 01. The bound
    // keeps i + 8 inside the data.
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] != 0xff || bytes[i + 1] != 0xc0) continue;
        bytes[i + 5] = uint8_t(height >> 8), bytes[i + 6] = uint8_t(height);
        bytes[i + 7] = uint8_t(width >> 8), bytes[i + 8] = uint8_t(width);
        return bytes;
    }
    // Reached when the encoder wrote no baseline frame. ADD_FAILURE marks the test failed without
    // leaving the function, so a value still has to be returned.
    ADD_FAILURE() << "no frame header";
    return {};
}

TEST(RemoteFilesModel, APreviewAsksTheSenderOnceAndShowsWhatItsAnswerHolds) {
    struct Case {
        const char* what;
        json answer;
        RemoteFilesModel::PreviewContent expected;  // its picture compared by size and colour only
        QSize picture;
        bool kept;  // shown again from the cache without asking
    };
    const auto jpeg = [](const std::vector<uint8_t>& bytes) { return base64Encode(bytes); };
    const RemoteFilesModel::PreviewContent image{PreviewKind::image, nullptr, {}, false};
    const RemoteFilesModel::PreviewContent unavailable{PreviewKind::unavailable, nullptr, {}, false};
    // 3000 by 1500 is shrunk to 1600 by 800, keeping its shape. 4097 by 4096 is 16,781,312 pixels,
    // 4,096 over the limit, and is refused. Undecodable pictures, "noPreview", "unsupported" and a
    // refusal without an error name are kept as unavailable; "notFound" is shown as failed and not
    // kept, so the next showing asks again.
    const Case cases[] = {
        {"text", {{"ok", true}, {"text", "hello"}, {"truncated", true}}, {PreviewKind::text, nullptr, "hello", true}, {}, true},
        {"a picture", {{"ok", true}, {"jpeg", jpeg(testing::encodedImage(3, 2, Qt::red))}, {"w", 3}, {"h", 2}}, image, {3, 2}, true},
        {"a picture larger than a preview is shown",
         {{"ok", true}, {"jpeg", jpeg(testing::encodedImage(3000, 1500, Qt::red))}, {"w", 3000}, {"h", 1500}}, image, {1600, 800}, true},
        {"a picture of more than 16,777,216 pixels", {{"ok", true}, {"jpeg", jpeg(jpegClaiming(4097, 4096))}}, unavailable, {}, true},
        {"bytes that are no picture", {{"ok", true}, {"jpeg", jpeg({'n', 'o', 'p', 'e'})}}, unavailable, {}, true},
        {"no preview", {{"ok", false}, {"error", "noPreview"}}, unavailable, {}, true},
        {"unsupported", {{"ok", false}, {"error", "unsupported"}}, unavailable, {}, true},
        {"no error", {{"ok", false}}, unavailable, {}, true},
        {"a picture that is no Base64", {{"ok", true}, {"jpeg", "%%%"}}, unavailable, {}, true},
        {"another error", {{"ok", false}, {"error", "notFound"}}, {PreviewKind::failed, nullptr, "notFound", false}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilesClient client;
        client.ready();
        client.sent.clear();
        client.model.showPreview(namedEntry("a.txt"), "R1", {"docs", "a.txt"}, 900);
        ASSERT_EQ(client.sent.size(), 1u);
        EXPECT_EQ(client.sent[0], json({{"type", "filesRequest"}, {"op", "preview"}, {"req", client.sent[0]["req"]},
                                        {"root", "R1"}, {"path", {"docs", "a.txt"}}, {"max", 900}}));
        ASSERT_TRUE(client.model.state().preview);
        EXPECT_EQ(client.model.state().preview->content.kind, PreviewKind::loading);

        json answer = c.answer;
        answer["op"] = "preview";
        answer["root"] = "R1";
        answer["path"] = {"docs", "a.txt"};
        answer["req"] = client.sent[0]["req"].get<int64_t>() + 1;  // an answer to an older request
        client.reply(answer);
        EXPECT_EQ(client.model.state().preview->content.kind, PreviewKind::loading);
        answer["req"] = client.sent[0]["req"];
        client.reply(answer);
        auto shown = client.model.state().preview->content;
        // Takes the picture out of the copy, because the expected content holds none. Its size and
        // colour are checked by themselves below.
        const SharedPicture picture = std::exchange(shown.image, nullptr);
        EXPECT_EQ(shown, c.expected);
        ASSERT_EQ(picture != nullptr, c.expected.kind == PreviewKind::image);
        if (picture) {
            EXPECT_EQ(QSize(picture->width, picture->height), c.picture);
            // JPEG is lossy, so pure red comes back only approximately; the bounds leave room for
            // that.
            EXPECT_GT(picture->rgba[0], 200) << "red";
            EXPECT_LT(picture->rgba[1], 60);
        }

        client.model.closePreview();
        EXPECT_FALSE(client.model.state().preview);
        client.model.showPreview(namedEntry("a.txt"), "R1", {"docs", "a.txt"});
        EXPECT_EQ(client.sent.size(), c.kept ? 1u : 2u);
        if (c.kept) {
            EXPECT_EQ(client.model.state().preview->content.kind, c.expected.kind);
            // Compares pointers: the cache holds the decoded picture itself, so showing it again
            // decodes nothing. Without a picture both sides are null.
            EXPECT_EQ(client.model.state().preview->content.image, picture) << "the same decoded picture";
        } else {
            EXPECT_EQ(client.model.state().preview->content, (RemoteFilesModel::PreviewContent{PreviewKind::loading, nullptr, {}, false}));
        }
    }
}

TEST(RemoteFilesModel, ALoadingPreviewFailsWithAnAccessErrorAndPreviewsGoWithTheConnection) {
    FilesClient client;
    client.ready();
    client.model.showPreview(namedEntry("a.txt"), "R1", {"a.txt"});
    // The access error comes in a reply to another operation, yet it must end the loading preview,
    // which might otherwise wait for an answer that does not come.
    client.reply({{"op", "list"}, {"ok", false}, {"error", "revoked"}});
    EXPECT_EQ(client.model.state().preview->content, (RemoteFilesModel::PreviewContent{PreviewKind::failed, {}, "revoked", false}));

    client.ready();
    client.model.showPreview(namedEntry("b.txt"), "R1", {"b.txt"});
    // The answer has to arrive before the disconnect, or nothing would be cached and the request
    // counted later would prove nothing.
    client.reply({{"op", "preview"}, {"req", client.sent.back()["req"]}, {"ok", true}, {"text", "b"}});
    client.model.handleDisconnect();
    EXPECT_FALSE(client.model.state().preview);
    client.ready();
    client.sent.clear();
    client.model.showPreview(namedEntry("b.txt"), "R1", {"b.txt"});
    EXPECT_EQ(client.sent.size(), 1u) << "the cache went with the connection";

    // c.txt was not shown before, so the cache cannot answer for it. The request fails to go out
    // and the preview fails at once instead of staying in its loading state.
    client.connected = false;
    client.model.showPreview(namedEntry("c.txt"), "R1", {"c.txt"});
    EXPECT_EQ(client.model.state().preview->content, (RemoteFilesModel::PreviewContent{PreviewKind::failed, {}, "disconnected", false}));
}

TEST(RemoteFilesModel, TheThirteenthCachedPreviewPushesOutTheLeastRecentlyStored) {
    FilesClient client;
    client.ready();
    // Answers only when the preview is loading. For one taken from the cache nothing was sent, and
    // the last recorded request belongs to another file.
    auto preview = [&](const std::string& name) {
        client.model.showPreview(namedEntry(name), "R1", {name});
        if (client.model.state().preview->content.kind == PreviewKind::loading)
            client.reply({{"op", "preview"}, {"req", client.sent.back()["req"]}, {"ok", true}, {"text", name}});
    };
    for (int i = 0; i < 12; ++i) preview("f" + std::to_string(i));
    const auto asked = [&] { return client.sent.size(); };
    size_t before = asked();
    preview("f0");  // shown from the cache, which stores nothing anew
    EXPECT_EQ(asked(), before);
    // Eviction goes by when a preview was stored, not when it was last shown: f0 was shown a
    // moment ago and still goes.
    preview("f12");  // pushes out f0, the least recently stored
    before = asked();
    preview("f1");
    EXPECT_EQ(asked(), before) << "f1 is still cached";
    preview("f0");
    EXPECT_EQ(asked(), before + 1) << "f0 was pushed out";
}

TEST(RemoteFilesModel, ThumbnailsOfTheShownFolderAreAskedOnceAndTheOldestGoesPastTwoHundredForty) {
    FilesClient client;
    client.ready();
    // requestThumbnails is given no folder; it asks about the shown one. Answering the list first
    // settles that on R1 with an empty path.
    client.reply({{"op", "list"}, {"req", 1}, {"ok", true}, {"root", "R1"}, {"path", json::array()}, {"entries", json::array()}});
    client.sent.clear();
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    // Sixty names are more than one request takes: the first 48 go out and the other 12 are left
    // off.
    client.model.requestThumbnails(names, 128);
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0]["op"], "thumbs");
    EXPECT_EQ(client.sent[0]["root"], "R1");
    EXPECT_EQ(client.sent[0]["max"], 128);
    EXPECT_EQ(client.sent[0]["names"], json(std::vector<std::string>(names.begin(), names.begin() + 48)));

    const std::vector<uint8_t> jpeg = testing::encodedImage(4, 2, Qt::red);
    auto thumb = [&](const std::string& name, const json& path, bool ok, const std::vector<uint8_t>& bytes) {
        // A thumb message has no request number. It is matched by root, path and name, so pictures
        // can come one at a time.
        json message{{"op", "thumb"}, {"root", "R1"}, {"path", path}, {"name", name}, {"ok", ok}};
        if (ok) message["jpeg"] = base64Encode(bytes);
        client.reply(message);
    };
    // The sender refuses p1, p2 belongs to another folder, p4 starts like a JPEG but holds no
    // picture, and p5 claims 25,000,000 pixels. So p1, p4 and p5 become unthumbable, while p2
    // leaves no trace in the shown folder. p3 shrinks from 600 by 300 to 256 by 128.
    thumb("p0.jpg", json::array(), true, jpeg);
    thumb("p1.jpg", json::array(), false, {});
    thumb("p2.jpg", {"elsewhere"}, true, jpeg);
    thumb("p3.jpg", json::array(), true, testing::encodedImage(600, 300, Qt::red));
    thumb("p4.jpg", json::array(), true, {0xff, 0xd8, 0xff, 9});
    thumb("p5.jpg", json::array(), true, jpegClaiming(5000, 5000));
    const auto key = [](const std::string& name) { return RemoteFilesModel::thumbnailKey("R1", {}, name); };
    const auto size = [&](const std::string& name) {
        const auto& picture = client.model.state().thumbnails.at(key(name));
        return QSize(picture->width, picture->height);
    };
    EXPECT_EQ(size("p0.jpg"), QSize(4, 2));
    EXPECT_EQ(size("p3.jpg"), QSize(256, 128)) << "decoded no larger than a thumbnail";
    for (const char* name : {"p1.jpg", "p4.jpg", "p5.jpg"}) {
        EXPECT_TRUE(client.model.state().unthumbable.contains(key(name))) << name;
        EXPECT_FALSE(client.model.state().thumbnails.contains(key(name))) << name;
    }
    EXPECT_FALSE(client.model.state().thumbnails.contains(key("p2.jpg")));

    // p2.jpg was in the first request too, but got neither a picture nor a refusal for this
    // folder, so it is asked for again.
    client.model.requestThumbnails({"p0.jpg", "p1.jpg", "p2.jpg", "p4.jpg"});
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(client.sent[1]["names"], json({"p2.jpg"})) << "stored and pictureless items are not asked again";

    // p0.jpg and p3.jpg are stored already, so 239 more make 241, one past the limit of 240. The
    // oldest, p0.jpg, goes and p3.jpg stays. The q pictures are stored although they were not
    // requested.
    for (int i = 1; i <= 239; ++i) thumb("q" + std::to_string(i), json::array(), true, jpeg);
    EXPECT_EQ(client.model.state().thumbnails.size(), 240u);
    EXPECT_FALSE(client.model.state().thumbnails.contains(key("p0.jpg")));
    EXPECT_TRUE(client.model.state().thumbnails.contains(key("p3.jpg")));
    EXPECT_TRUE(client.model.state().thumbnails.contains(key("q1")));

    // The refusals are forgotten along with the pictures, so a later connection can ask for those
    // items again.
    client.model.handleDisconnect();
    EXPECT_TRUE(client.model.state().thumbnails.empty());
    EXPECT_TRUE(client.model.state().unthumbable.empty());
}

TEST(RemoteFilesModel, FavouritesOfTheConnectedSenderAreReadWhenItIsReady) {
    json two = json::array({{{"root", "R1"}, {"path", {"a", "b"}}, {"name", "B"}}, {{"root", "R2"}, {"path", json::array()}, {"name", "R2"}}});
    json many = json::array();
    for (int i = 0; i < 41; ++i) many.push_back({{"root", "R1"}, {"path", {std::to_string(i)}}, {"name", std::to_string(i)}});
    json missingName = two;
    // Spoils the second item alone, so the good first one shows whether a list is taken item by
    // item or as a whole.
    missingName[1].erase("name");
    json badComponent = two;
    badComponent[0]["path"] = {"a", 7};
    struct Case {
        const char* what;
        std::optional<std::string> senderKey;
        json stored;
        size_t expected;
    };
    // One bad item gives 0, not 1: the list is refused as a whole. Too great a length is no such
    // error, and the list is just cut. json("[]") is a string with brackets in it, not an empty
    // list.
    const Case cases[] = {
        {"two favourites", "peer-1", two, 2},
        {"forty-one are cut to forty", "peer-1", many, 40},
        {"one without a name spoils the list", "peer-1", missingName, 0},
        {"a component that is no text", "peer-1", badComponent, 0},
        {"not a list", "peer-1", json("[]"), 0},
        {"stored for another sender", "peer-2", two, 0},
        {"no sender key", std::nullopt, two, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilesClient client;
        testing::MemoryDefaults defaults;
        defaults.set("files.favorites.peer-1", c.stored);
        client.model.useSettings(defaults);
        // Set before ready(), since that is when the favourites are read. The case captured by
        // reference outlives this client.
        client.model.hostKey = [&c] { return c.senderKey; };
        client.ready();
        ASSERT_EQ(client.model.state().favorites.size(), c.expected);
        if (c.expected == 2)
            EXPECT_EQ(client.model.state().favorites[0], (RemoteFilesModel::Favorite{"R1", {"a", "b"}, "B"}));
    }
}

TEST(RemoteFilesModel, TheControllerKeysFavouritesByTheSenderTheWorkspaceModelIsConnectedTo) {
    ControllerModels models;
    testing::MemoryDefaults defaults;
    defaults.set("files.favorites.peer-7", json::array({{{"root", "R1"}, {"path", {"x"}}, {"name", "X"}}}));
    auto& files = models.controller.files();
    files.useSettings(defaults);
    // This test sets no hostKey: the controller ties the model to the sender's key, which comes
    // with this event. It is posted before the ready state, because the favourites are looked up
    // by that key then.
    models.post({WorkspaceEvent::Connected{"peer-7"}});
    models.post({WorkspaceEvent::Features{{"files"}}});
    models.post({WorkspaceEvent::Files{*RemoteFilesReply::decode(
        json{{"op", "state"}, {"state", "ready"}, {"roots", {{{"id", "R1"}, {"name", "Shared"}}}}})}});
    ASSERT_EQ(files.state().favorites.size(), 1u);
    EXPECT_EQ(files.state().favorites[0].name, "X");
}

}  // namespace
}  // namespace velkora
