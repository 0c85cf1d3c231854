// Clipboard sync records: reading and writing "event" messages, the content hash and summaries, which
// copy is current on both sides, and chunked blob reads against the serving side's answers.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "wire/ClipRecords.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

std::vector<uint8_t> clipBytes(std::string_view text) { return {text.begin(), text.end()}; }

Json validEvent() {
    return Json::parse(R"({"type":"clip","op":"event","o":"dev","s":3,"lc":7,"vv":{"mac":2},"ch":"abcd","at":99,
        "items":[{"reps":[{"t":"text","n":5,"h":"0123456789abcdef","d":"aGVsbG8="},
                          {"t":"png","n":40000,"h":"0123456789abcdef","b":0}]}]})");
}

TEST(ClipEventParse, RulesOfTheEventMessage) {
    const uint64_t limit = kClipCounterLimit;
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"as written", [](Json&) {}, true},
        {"origin of 128 characters", [](Json& m) { m["o"] = std::string(128, 'a'); }, true},
        {"origin of 129 characters", [](Json& m) { m["o"] = std::string(129, 'a'); }, false},
        {"origin of 128 two-byte characters", [](Json& m) { std::string o; for (int i = 0; i < 128; ++i) o += "\xc3\xa9"; m["o"] = o; }, true},
        {"empty origin", [](Json& m) { m["o"] = ""; }, false},
        {"seq 0", [](Json& m) { m["s"] = 0; }, false},
        {"lamport 0", [](Json& m) { m["lc"] = 0; }, false},
        {"seq and lamport 2^53", [=](Json& m) { m["s"] = limit; m["lc"] = limit; }, true},
        {"lamport 2^53 + 1", [=](Json& m) { m["lc"] = limit + 1; }, false},
        {"seq as text", [](Json& m) { m["s"] = "3"; }, false},
        {"seq as boolean", [](Json& m) { m["s"] = true; }, false},
        {"hash of 65 characters", [](Json& m) { m["ch"] = std::string(65, 'c'); }, false},
        {"context value -1", [](Json& m) { m["vv"]["x"] = -1; }, false},
        {"context value above 2^53", [=](Json& m) { m["vv"]["x"] = limit + 1; }, false},
        {"context that is not an object", [](Json& m) { m["vv"] = 5; }, true},
        {"unknown kind dropped alone", [](Json& m) { m["items"][0]["reps"].push_back({{"t", "tiff"}, {"n", 9}, {"h", "x"}}); }, true},
        {"digest of 15 characters", [](Json& m) { m["items"][0]["reps"][0]["h"] = "0123456789abcde"; }, false},
        {"inline length unlike its size", [](Json& m) { m["items"][0]["reps"][0]["n"] = 6; }, false},
        {"inline text too long, no blob", [](Json& m) { m["items"][0]["reps"][0]["d"] = std::string(21'342, 'A'); }, false},
        {"size 0 with neither bytes nor blob", [](Json& m) { m["items"][0]["reps"][0] = {{"t", "text"}, {"n", 0}, {"h", "0123456789abcdef"}}; }, true},
        {"negative blob number (an integer, so no size check)", [](Json& m) { m["items"][0]["reps"][1]["b"] = -1; }, true},
        {"blob number as text and no bytes", [](Json& m) { m["items"][0]["reps"][1]["b"] = "0"; }, false},
        {"size above 200,000,000", [](Json& m) { m["items"][0]["reps"][1]["n"] = 200'000'001; }, false},
        {"only unknown kinds", [](Json& m) { m["items"] = Json::parse(R"([{"reps":[{"t":"tiff","n":1,"h":"0123456789abcdef","b":1}]}])"); }, false},
        {"file with ..", [](Json& m) { m["files"] = Json::parse(R"([{"p":["a",".."],"n":1,"b":2}])"); }, false},
        {"file with a slash", [](Json& m) { m["files"] = Json::parse(R"([{"p":["a/b"],"n":1}])"); }, false},
        {"file with an empty component", [](Json& m) { m["files"] = Json::parse(R"([{"p":[""],"n":1}])"); }, false},
        {"file with a backslash", [](Json& m) { m["files"] = Json::parse(R"([{"p":["a\\b"],"n":1}])"); }, false},
        {"component of 255 bytes", [](Json& m) { m["files"] = {{{"p", {std::string(255, 'f')}}, {"n", 1}}}; }, true},
        {"component of 256 bytes", [](Json& m) { m["files"] = {{{"p", {std::string(256, 'f')}}, {"n", 1}}}; }, false},
        {"path of 33 components", [](Json& m) { m["files"] = {{{"p", std::vector<std::string>(33, "d")}, {"n", 0}}}; }, false},
        {"file above 2^40", [](Json& m) { m["files"] = {{{"p", {"f"}}, {"n", (int64_t(1) << 40) + 1}}}; }, false},
        {"files alone", [](Json& m) { m.erase("items"); m["files"] = {{{"p", {"f"}}, {"n", 0}, {"dir", true}}}; }, true},
        {"neither items nor files", [](Json& m) { m["items"] = Json::array(); }, false},
    };
    for (const Case& c : cases) {
        Json message = validEvent();
        c.change(message);
        EXPECT_EQ(ClipEvent::parse(message).has_value(), c.valid) << c.name;
    }
}

TEST(ClipEventParse, ReadsWhatItKeepsAndCutsLongLists) {
    Json message = validEvent();
    message["items"][0]["reps"].push_back({{"t", "tiff"}, {"n", 9}, {"h", "x"}});
    auto event = ClipEvent::parse(message);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->header.id, (ClipEventID{"dev", 3}));
    EXPECT_EQ(event->header.context, (ClipSeenMap{{"mac", 2}, {"dev", 3}})) << "the maker's own entry is raised to its seq";
    ASSERT_EQ(event->items.size(), 1u);
    ASSERT_EQ(event->items[0].reps.size(), 2u);
    EXPECT_EQ(event->items[0].reps[0].inlineData, clipBytes("hello"));
    EXPECT_EQ(event->items[0].reps[1].blob, 0);
    EXPECT_EQ(event->at, 99);

    Json many = validEvent();
    many["items"] = Json::array();
    for (int i = 0; i < 20; ++i) {
        Json reps = Json::array();
        for (int r = 0; r < 7; ++r) reps.push_back({{"t", "text"}, {"n", 0}, {"h", "0123456789abcdef"}});
        many["items"].push_back({{"reps", reps}});
    }
    auto cut = ClipEvent::parse(many);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->items.size(), 16u);
    EXPECT_EQ(cut->items[0].reps.size(), 6u);
}

TEST(ClipEventMessage, WritesWhatParseReadsBack) {
    ClipEvent event;
    event.header = {{"mac", 4}, 9, {{"mac", 4}, {"dev", 2}}, "ffff"};
    event.at = 1'700'000'000'000;
    event.items = {{{{ClipKind::html, 3, clipDigestText(clipBytes("<b>")), clipBytes("<b>"), std::nullopt},
                     {ClipKind::jpeg, 50'000, "0123456789abcdef", std::nullopt, 1}}}};
    event.files = {{{"Folder"}, 0, true, std::nullopt}, {{"Folder", "a.txt"}, 12, false, 2}};
    const auto message = event.message();
    EXPECT_EQ(message["type"], "clip");
    EXPECT_EQ(message["op"], "event");
    EXPECT_FALSE(message["items"][0]["reps"][0].contains("b"));
    EXPECT_FALSE(message["items"][0]["reps"][1].contains("d"));
    EXPECT_EQ(ClipEvent::parse(Json::parse(message.dump())), event);

    event.files.clear();
    EXPECT_FALSE(event.message().contains("files")) << "the key is left out without files";
}

TEST(ClipEventContent, HashAndSummaries) {
    EXPECT_EQ(ClipEvent::contentHash({ClipItem{}}, {}), clipDigestText(clipBytes("|")));
    const ClipRep text{ClipKind::text, 5, "H", std::nullopt, std::nullopt};
    EXPECT_EQ(ClipEvent::contentHash({ClipItem{{text}}}, {}), clipDigestText(clipBytes("text:5:H;|")));
    EXPECT_EQ(ClipEvent::contentHash({}, {{{"a", "b"}, 7, false, 0}, {{"a"}, 0, true, std::nullopt}}),
              clipDigestText(clipBytes("a/b:7:false;a:0:true;")));

    auto rep = [](ClipKind kind) { return ClipRep{kind, 1, "h", std::nullopt, 0}; };
    ClipEvent folder;
    folder.files.push_back({{"Folder"}, 0, true, std::nullopt});
    for (int i = 0; i < 10; ++i) folder.files.push_back({{"Folder", "f" + std::to_string(i)}, 1, false, i});
    ClipEvent two;
    two.files = {{{"a"}, 1, false, 0}, {{"b"}, 1, false, 1}};
    struct Case {
        const char* name;
        ClipEvent event;
        const char* summary;
    };
    const Case cases[] = {
        {"a folder with 10 entries", folder, "1 item"},
        {"two files", two, "2 items"},
        {"text and a link", ClipEvent{{}, 0, {{{rep(ClipKind::text), rep(ClipKind::url)}}}, {}}, "A link"},
        {"a link with html", ClipEvent{{}, 0, {{{rep(ClipKind::url)}}, {{rep(ClipKind::html)}}}, {}}, "Text"},
        {"a png with text", ClipEvent{{}, 0, {{{rep(ClipKind::png), rep(ClipKind::text)}}}, {}}, "An image"},
        {"nothing", ClipEvent{}, "Text"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.event.summary(), c.summary) << c.name;
    EXPECT_EQ(folder.totalBytes(), 10);
}

TEST(ClipboardSyncOrder, LocalCopiesCountOnceEach) {
    ClipboardSync sync("mac", 0, kClipCounterLimit + 5);
    EXPECT_EQ(sync.lamport, kClipCounterLimit);
    EXPECT_TRUE(sync.seen.empty());
    ClipboardSync fresh("mac", 4, 10);
    ASSERT_TRUE(fresh.recordLocal("a"));
    EXPECT_FALSE(fresh.recordLocal("a")) << "the same content is not a new copy";
    auto next = fresh.recordLocal("b");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, (ClipEventID{"mac", 6}));
    EXPECT_EQ(next->lamport, 12u);
    EXPECT_EQ(next->context, (ClipSeenMap{{"mac", 6}}));
    EXPECT_EQ(fresh.apply(*next), ClipApplyResult::own);
}

TEST(ClipboardSyncOrder, ConcurrentCopiesResolveAlikeOnBothSides) {
    ClipboardSync mac("mac", 0, 0), dev("dev", 0, 0);
    auto fromMac = mac.recordLocal("m");
    auto fromDev = dev.recordLocal("d");
    ASSERT_TRUE(fromMac && fromDev);
    ASSERT_EQ(fromMac->lamport, fromDev->lamport);
    EXPECT_EQ(mac.apply(*fromDev), ClipApplyResult(ClipApplyResult::alternative));
    EXPECT_EQ(dev.apply(*fromMac), ClipApplyResult::current);
    EXPECT_EQ(mac.current, dev.current);
    EXPECT_EQ(mac.current->id.origin, "mac") << "\"mac\" sorts after \"dev\"";
    EXPECT_EQ(mac.alternative, dev.alternative);
    EXPECT_EQ(mac.apply(*fromDev), ClipApplyResult::duplicate);

    // A copy made after seeing the current one replaces it and clears the alternative.
    auto later = dev.recordLocal("d2");
    ASSERT_TRUE(later);
    EXPECT_EQ(mac.apply(*later), ClipApplyResult::current);
    EXPECT_FALSE(mac.alternative);
    EXPECT_EQ(mac.lamport, later->lamport);

    // A third side that got the later copy first has, through its context, seen the earlier ones.
    ClipboardSync third("x", 0, 0);
    ASSERT_EQ(third.apply(*later), ClipApplyResult::current);
    EXPECT_EQ(third.seen, (ClipSeenMap{{"dev", 2}, {"mac", 1}}));
    EXPECT_EQ(third.apply(*fromDev), ClipApplyResult::duplicate);
    EXPECT_EQ(third.apply(*fromMac), ClipApplyResult::duplicate);
}

// Serves `blob` to `fetch` as the other side would, until the fetch completes or fails.
std::string fetchAll(ClipBlobFetch& fetch, const std::vector<uint8_t>& blob, std::vector<int64_t>& asked,
                     std::vector<uint8_t>& written) {
    while (auto read = fetch.nextRequest()) {
        const int64_t off = (*read)["off"], n = (*read)["n"];
        asked.push_back(n);
        std::vector<uint8_t> window(blob.begin() + off, blob.begin() + std::min<int64_t>(off + n, blob.size()));
        for (const auto& frame : ClipBlobFetch::readReply((*read)["req"], off, &window, std::nullopt)) {
            if (frame["op"] == "data") EXPECT_LE(base64Decode(frame["d"].get<std::string>())->size(), kClipChunkLimit);
            ClipFetchStep step = fetch.accept(Json::parse(frame.dump()));
            if (step.kind == ClipFetchStep::Kind::failed) return step.code;
            if (step.kind == ClipFetchStep::Kind::chunk) written.insert(written.end(), step.bytes.begin(), step.bytes.end());
        }
    }
    return "complete";
}

TEST(ClipBlobRead, ReadsABlobInWindowsAndChecksTheWhole) {
    std::vector<uint8_t> blob(600'000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 31 + 7);
    ClipBlobFetch fetch{.req = 4, .id = {"mac", 2}, .blob = 0, .size = int64_t(blob.size()), .expectedHash = clipDigestText(blob)};
    std::vector<int64_t> asked;
    std::vector<uint8_t> written;
    EXPECT_EQ(fetchAll(fetch, blob, asked, written), "complete");
    EXPECT_EQ(asked, (std::vector<int64_t>{262'144, 262'144, 75'712}));
    EXPECT_EQ(written, blob);

    ClipBlobFetch damaged{.req = 5, .id = {"mac", 2}, .blob = 0, .size = int64_t(blob.size()), .expectedHash = "0000000000000000"};
    asked.clear();
    written.clear();
    EXPECT_EQ(fetchAll(damaged, blob, asked, written), "digest") << "the whole blob differs from its hash";

    ClipBlobFetch empty{.req = 6, .size = 0};
    EXPECT_FALSE(empty.nextRequest()) << "an empty blob asks for nothing";
}

TEST(ClipBlobRead, BrokenAnswersEndTheRead) {
    const auto bytes = clipBytes("0123456789");
    const std::string sha = clipDigestText(bytes);
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::string code;
    };
    const Case cases[] = {
        {"a frame that skips a byte", {R"({"op":"data","req":1,"off":1,"d":"MTIz"})"}, "badRange"},
        {"a frame past what was asked", {R"({"op":"data","req":1,"off":0,"d":"MDEyMzQ1Njc4OTAx"})"}, "badRange"},
        {"no op", {R"({"req":1})"}, "badRange"},
        {"an unknown op", {R"({"op":"event","req":1})"}, "badRange"},
        {"a wrong digest", {R"({"op":"data","req":1,"off":0,"d":"MDEyMzQ1Njc4OQ=="})", R"({"op":"readEnd","req":1,"off":0,"n":10,"sha":"0000000000000000"})"}, "digest"},
        {"n 0 for a non-empty blob", {R"({"op":"readEnd","req":1,"off":0,"n":0,"sha":")" + clipDigestText({}) + R"("})"}, "digest"},
        {"the maker's error cut to 32", {R"({"op":"readEnd","req":1,"error":")" + std::string(40, 'e') + R"("})"}, std::string(32, 'e')},
        {"answered in full", {R"({"op":"data","req":1,"off":0,"d":"MDEyMzQ1Njc4OQ=="})", R"({"op":"readEnd","req":1,"off":0,"n":10,"sha":")" + sha + R"("})"}, ""},
    };
    for (const Case& c : cases) {
        ClipBlobFetch fetch{.req = 1, .id = {"mac", 1}, .blob = 0, .size = 10, .expectedHash = sha};
        ASSERT_TRUE(fetch.nextRequest());
        ClipFetchStep step;
        for (const auto& frame : c.frames) {
            step = fetch.accept(Json::parse(frame));
            if (step.kind == ClipFetchStep::Kind::failed) break;
        }
        if (c.code.empty()) {
            EXPECT_EQ(step.kind, ClipFetchStep::Kind::chunk) << c.name;
            EXPECT_EQ(step.bytes, bytes) << c.name;
        } else {
            EXPECT_EQ(step.kind, ClipFetchStep::Kind::failed) << c.name;
            EXPECT_EQ(step.code, c.code) << c.name;
        }
    }
}

TEST(ClipBlobRead, AnswersAReadInFramesAndOneEnd) {
    std::vector<uint8_t> window(50'000, 'x');
    const auto reply = ClipBlobFetch::readReply(9, 1'000, &window, std::nullopt);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[0]["off"], 1'000);
    EXPECT_EQ(reply[1]["off"], 23'000);
    EXPECT_EQ(reply[2]["off"], 45'000);
    EXPECT_EQ(base64Decode(reply[2]["d"].get<std::string>())->size(), 6'000u);
    EXPECT_EQ(reply[3]["op"], "readEnd");
    EXPECT_EQ(reply[3]["off"], 1'000);
    EXPECT_EQ(reply[3]["n"], 50'000);
    EXPECT_EQ(reply[3]["sha"], clipDigestText(window));

    const std::vector<uint8_t> none;
    const auto empty = ClipBlobFetch::readReply(9, 0, &none, std::nullopt);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]["n"], 0);
    const auto gone = ClipBlobFetch::readReply(9, 0, nullptr, std::nullopt);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0]["error"], "gone");
}

TEST(ClipJoinRead, KeysOutsideTheirRulesTakeTheirDefaultsOrBounds) {
    const struct {
        const char* join;
        bool on;
        ClipDirection dir;
        ClipTypes types;
        bool files;
        int64_t max;
    } cases[] = {
        {R"({"on":true,"max":-5})", true, ClipDirection::both, ClipTypes::all, true, 0},
        {R"({"on":true,"max":300000000})", true, ClipDirection::both, ClipTypes::all, true, 200'000'000},
        {R"({"on":true,"max":200000000})", true, ClipDirection::both, ClipTypes::all, true, 200'000'000},
        {R"({"on":true,"max":0})", true, ClipDirection::both, ClipTypes::all, true, 0},
        {R"({"on":true,"max":18446744073709551615})", true, ClipDirection::both, ClipTypes::all, true, 10'000'000},
        {R"({"on":true,"max":"5"})", true, ClipDirection::both, ClipTypes::all, true, 10'000'000},
        {R"({"on":true,"max":5.5})", true, ClipDirection::both, ClipTypes::all, true, 10'000'000},
        {R"({"on":1,"dir":"up","types":"TEXT","files":"no"})", false, ClipDirection::both, ClipTypes::all, true, 10'000'000},
        {R"({"on":true,"dir":"toMac","types":"text","files":false,"max":1000})", true, ClipDirection::toHost,
         ClipTypes::text, false, 1000},
        {R"([1])", false, ClipDirection::both, ClipTypes::all, true, 10'000'000},
    };
    for (const auto& c : cases) {
        const ClipJoinWishes wishes = ClipJoinWishes::read(Json::parse(c.join));
        EXPECT_EQ(wishes.on, c.on) << c.join;
        EXPECT_EQ(wishes.dir, c.dir) << c.join;
        EXPECT_EQ(wishes.types, c.types) << c.join;
        EXPECT_EQ(wishes.files, c.files) << c.join;
        EXPECT_EQ(wishes.max, c.max) << c.join;
    }
}

TEST(ClipSeenRead, SkipsBadEntries) {
    const Json join = Json::parse(R"({"seen":{"a":3,"b":-1,"c":"4","d":9007199254740993}})");
    EXPECT_EQ(clipwire::readSeen(join, "seen"), (ClipSeenMap{{"a", 3}}));
    EXPECT_TRUE(clipwire::readSeen(Json::parse(R"({"seen":[1]})"), "seen").empty());
}

}  // namespace
}  // namespace velkora
