// Copies made on this computer as devices receive them: which copies are offered, to whom and with what,
// and how the bytes that did not travel inside the event are served to the devices that read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "HubRig.h"
#include "foundation/text/Base64.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using Json = nlohmann::json;
using testing::ManualScheduler;
using testing::MemoryDefaults;
using namespace std::chrono_literals;

using OffersTest = testing::ClipHubRig;
using testing::filled;

TEST_F(OffersTest, TheSameCopyIsOfferedOnce) {
    // Placed on the pasteboard before any device has joined, so it must neither be sent nor use up
    // a number: the first offered copy below is number 1.
    pasteboard_.copy({{"text/plain"}, std::string("before")});
    join("s1");
    copy({{"text/plain"}, std::string("hello")});
    copy({{"text/plain"}, std::string("hello")});
    const auto events = got("s1", "event");
    ASSERT_EQ(events.size(), 1u) << "the copy made before the device could receive is never offered";
    EXPECT_EQ(events[0]["o"], "mac-origin");
    EXPECT_EQ(events[0]["s"], 1);
    EXPECT_EQ(events[0]["at"], 1'700'000'000'000);
    EXPECT_EQ(events[0]["items"][0]["reps"][0]["d"], base64Encode(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(log_, std::vector<std::string>{"clipboard: local copy 1: 1 item(s), 0 file entries, 5 bytes"});
    // The number is stored as soon as it is used, so a later run does not give it to another copy.
    EXPECT_EQ(defaults_.value("clipboard.sync.seq"), Json(1));
    ASSERT_TRUE(hub_->lastTransfer());
    EXPECT_EQ(hub_->lastTransfer()->device, "Tablet s1");
    EXPECT_EQ(hub_->lastTransfer()->summary, "Text");
}

TEST_F(OffersTest, PrivateAndOwnCopiesStayHere) {
    join("s1");
    copy({{"text/plain", "x-kde-passwordManagerHint"}, std::string("secret")});
    EXPECT_TRUE(hub_->skippedPrivate());
    // This copy carries both a concealed mark and this program's own type. The own type decides:
    // the copy is not offered, and it is not reported as private either.
    copy({{"text/plain", "org.nspasteboard.ConcealedType", "app.radevirozez.clip"}, std::string("passed on")});
    EXPECT_FALSE(hub_->skippedPrivate()) << "a copy this program wrote is not someone else's secret";
    EXPECT_TRUE(got("s1", "event").empty());
}

TEST_F(OffersTest, LargePiecesBecomeBlobsAndEachDeviceGetsWhatItTakes) {
    // The first device limits size and the second limits kind, so one copy must yield two
    // different events: 20 bytes of text fit under 1000, while 5,000 of html and 14,000 of picture
    // do not.
    join("s1", R"(,"max":1000)");
    join("s2", R"(,"types":"text")");
    ClipboardContents contents{{"text/plain", "text/html", "image/png"}, std::string(20, 't')};
    contents.html = filled(5000, 'h');
    contents.png = filled(14'000, 'p');
    copy(contents);
    const auto small = got("s1", "event");
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(small[0]["items"][0]["reps"].size(), 1u) << "html and the picture are above its max";
    EXPECT_EQ(small[0]["items"][0]["reps"][0]["t"], "text");
    const auto text = got("s2", "event");
    ASSERT_EQ(text.size(), 1u);
    ASSERT_EQ(text[0]["items"][0]["reps"].size(), 1u);

    // Within the 16,000-byte budget: text and html inline, the picture as blob 0.
    join("s3");
    // The 10,000 bytes of text fit the budget, but with 10,000 more for the picture they would
    // pass 16,000, so the picture gets a blob number instead of data.
    copy({{"text/plain", "image/png"}, std::string(10'000, 'a'), std::nullopt, std::nullopt, std::nullopt, filled(10'000, 'p')});
    // The newest event is taken because s3 was already sent the current copy when it joined.
    const auto full = got("s3", "event").back();
    EXPECT_TRUE(full["items"][0]["reps"][0].contains("d"));
    EXPECT_EQ(full["items"][0]["reps"][1]["b"], 0);
    EXPECT_FALSE(full["items"][0]["reps"][1].contains("d"));
}

TEST_F(OffersTest, ServesDataBlobsWithinTheirLength) {
    join("s1");
    ClipboardContents contents{{"image/png"}};
    contents.png = filled(60'000, 'p');
    copy(contents);
    const Json event = got("s1", "event").at(0);

    const auto whole = read("s1", readOf(event, 0, 0, 60'000));
    // Three data frames and a closing one: the third starts at 44,000 and so carries the last
    // 16,000 bytes, and the closing frame's n gives all 60,000.
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[2]["off"], 44'000);
    EXPECT_EQ(whole[3]["n"], 60'000);

    struct Case {
        const char* name;
        Json request;
        std::optional<Json> end;  // the closing frame's expected keys; none: no answer
    };
    // An offset equal to the length is valid and reads zero bytes; one byte further is badRange.
    // Requests with an impossible count, offset or sequence number get no answer at all, not even
    // an error.
    const Case cases[] = {
        {"at the end", readOf(event, 0, 60'000, 10), Json{{"n", 0}}},
        {"past the end", readOf(event, 0, 60'001, 10), Json{{"error", "badRange"}}},
        {"no such blob", readOf(event, 3, 0, 10), Json{{"error", "gone"}}},
        {"n too large", readOf(event, 0, 0, 262'145), std::nullopt},
        {"n 0", readOf(event, 0, 0, 0), std::nullopt},
        {"negative offset", readOf(event, 0, -1, 10), std::nullopt},
        {"seq 0", [&] { Json r = readOf(event, 0, 0, 10); r["s"] = 0; return r; }(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto answer = read("s1", c.request);
        if (!c.end) {
            EXPECT_TRUE(answer.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(answer.size(), 1u) << c.name;
        for (const auto& [key, value] : c.end->items()) EXPECT_EQ(answer[0][key], value) << c.name;
    }

    // Three newer copies push the event out.
    for (char c : std::string("xyz")) copy({{"text/plain"}, std::string(1, c)});
    EXPECT_EQ(read("s1", readOf(event, 0, 0, 10)).at(0)["error"], "gone");
    send("s1", Json{{"op", "leave"}});
    // The event is gone by now as well, yet the answer is denied: whether the device may read is
    // settled before whether the blob exists.
    EXPECT_EQ(read("s1", readOf(event, 0, 0, 10)).at(0)["error"], "denied") << "a device that left may read nothing";
}

TEST_F(OffersTest, ServesCopiedFilesOnlyWhileTheyAreAsCopied) {
    const auto folder = home_ / "Copied";
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "a.txt") << "alpha";
    std::ofstream(folder / "inner" / "b.txt") << "bravo";
    std::ofstream(folder / "gone.txt") << "soon gone";
    std::ofstream(folder / "touched.txt") << "touched";
    // A link inside the copied folder must not be offered, since following it could serve a file
    // from outside the folder.
    std::filesystem::create_symlink(folder / "a.txt", folder / "link");
    join("s1");
    join("s2", R"(,"types":"text")");
    copy({{"text/uri-list"}, std::string("text beside files is not sent"), std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, {folder}});
    const Json event = got("s1", "event").at(0);
    EXPECT_TRUE(event["items"].empty());
    // The entries are looked up by their path parts joined with "/", so that the checks do not
    // depend on the order in which the folder was listed.
    std::map<std::string, Json> byPath;
    for (const auto& file : event["files"]) {
        std::string path;
        for (const auto& part : file["p"]) path += (path.empty() ? "" : "/") + part.get<std::string>();
        byPath[path] = file;
    }
    EXPECT_EQ(event["files"][0]["p"], Json({"Copied"})) << "the folder itself comes first";
    // The six are the folder, inner, a.txt, gone.txt, touched.txt and inner/b.txt.
    EXPECT_EQ(byPath.size(), 6u) << "the link is left out";
    EXPECT_FALSE(byPath.contains("Copied/link"));
    EXPECT_EQ(byPath["Copied/inner"]["dir"], true);
    EXPECT_TRUE(got("s2", "event").empty()) << "a device that takes text only gets nothing of a file copy";

    // All changes are made after the event was sent, so the checks below depend on what the hub
    // finds when a file is read, not when it was copied.
    std::filesystem::remove(folder / "gone.txt");
    // The content stays the same and the time moves by five seconds, which is enough for the file
    // to count as changed.
    std::filesystem::last_write_time(folder / "touched.txt", std::filesystem::last_write_time(folder / "touched.txt") + 5s);
    std::filesystem::remove(folder / "inner" / "b.txt");
    // The link leads to a readable file, so following it would serve "alpha" under the name of
    // b.txt. It must be reported as changed instead.
    std::filesystem::create_symlink(folder / "a.txt", folder / "inner" / "b.txt");
    struct Case {
        const char* path;
        const char* error;  // none: served
    };
    for (const Case& c : {Case{"Copied/a.txt", nullptr}, Case{"Copied/gone.txt", "gone"},
                          Case{"Copied/touched.txt", "changed"}, Case{"Copied/inner/b.txt", "changed"}}) {
        const auto answer = read("s1", readOf(event, byPath[c.path]["b"], 0, 100));
        ASSERT_FALSE(answer.empty()) << c.path;
        if (c.error) {
            EXPECT_EQ(answer.back()["error"], c.error) << c.path;
        } else {
            // One data frame with the five bytes and one closing frame.
            ASSERT_EQ(answer.size(), 2u) << c.path;
            EXPECT_EQ(base64Decode(answer[0]["d"].get<std::string>()), (std::vector<uint8_t>{'a', 'l', 'p', 'h', 'a'}));
        }
    }
}

TEST_F(OffersTest, AFileBlobIsDeniedToATextOnlyDeviceWhileItsTextIsServed) {
    join("s1");
    // The same event served to a device that takes text only: the file is refused, the text is not.
    ClipboardContents contents{{"text/plain"}, std::string(20'000, 'q')};
    copy(contents);
    const Json event = got("s1", "event").at(0);
    join("s2", R"(,"types":"text")");
    // The blob was offered to s1 before s2 joined, but what s2 may read depends on the blob's kind
    // and its own wishes, and this is text.
    EXPECT_EQ(read("s2", readOf(event, 0, 0, 10)).back()["n"], 10);

    const auto file = home_ / "note.txt";
    std::ofstream(file) << "note";
    ClipboardContents both{{"text/uri-list"}};
    both.files = {file};
    copy(both);
    const Json files = got("s1", "event").back();
    EXPECT_EQ(read("s2", readOf(files, 0, 0, 10)).back()["error"], "denied");
    // Ten bytes are asked for and the file has four, so n gives the number served, not the number
    // requested.
    EXPECT_EQ(read("s1", readOf(files, 0, 0, 10)).back()["n"], 4);
}

TEST_F(OffersTest, AJoiningDeviceGetsTheCurrentCopyUnlessItHasSeenIt) {
    join("s1");
    copy({{"text/plain"}, std::string("current")});
    join("s2");
    EXPECT_EQ(got("s2", "event").size(), 1u);
    // The map says that this device has seen copies of mac-origin up to number 1, which is the
    // current one, so joining again brings nothing.
    join("s2", R"(,"seen":{"mac-origin":1})");
    EXPECT_EQ(got("s2", "event").size(), 1u) << "a device that saw the copy is not sent it again";
}

// The owner's panel, answered by the test.
class AnsweringPanel final : public ClipboardConsentPresenter::Host {
public:
    void showConsentPanel(const std::string&, const std::string&, bool, ClipboardConsentPresenter::Decide decide) override {
        answer = std::move(decide);
    }
    // An empty answer marks a closed panel; the test below relies on that to tell whether the
    // owner is being asked.
    void closeConsentPanel() override { answer = nullptr; }
    ClipboardConsentPresenter::Decide answer;
};

class AskedOffersTest : public testing::ClipHubRig {
protected:
    AskedOffersTest() { makeHub(); }
    // The hub belongs to the base class and would outlive presenter_ and panel_, which it uses, so
    // it has to go before they are destroyed.
    ~AskedOffersTest() override { hub_.reset(); }
    // A hub of its own, which has offered nothing yet.
    void makeHub() {
        // The old hub goes first because its destructor removes the staging folder, which the new
        // hub shares.
        hub_.reset();
        ClipboardHub::Services services{&defaults_, &pasteboard_, "mac-origin", home_ / "staging", &presenter_,
                                        [this](std::string_view line) { log_.emplace_back(line); }};
        // With both schedulers from the rig, polling and file work move when the test advances
        // time or drains them, not by themselves.
        services.main = &main_;
        services.io = &io_;
        hub_ = std::make_unique<ClipboardHub>(std::move(services));
    }

    AnsweringPanel panel_;
    ClipboardConsentPresenter presenter_{panel_, main_};
};

// A device the owner is asked about (no stored policy): a copy the clipboard reports while the owner
// decides reaches the device once the owner allows it, as it does when another device already receives
// this computer's copies. The toolkit can report a copy made just after the click on Allow before the
// click itself. A copy made before the device asked, or one the owner refused, stays here.
TEST_F(AskedOffersTest, ACopyMadeWhileTheOwnerIsAskedReachesTheDeviceOnceAllowed) {
    struct Row {
        const char* name;
        bool copiedBeforeTheAsk;
        bool anotherDeviceReceives;
        ClipboardConsentDecision answer;
        size_t events;
    };
    const Row rows[] = {
        {"copied while asked", false, false, ClipboardConsentDecision::session, 1},
        {"copied while asked, another device receiving", false, true, ClipboardConsentDecision::session, 1},
        {"copied before the device asked", true, false, ClipboardConsentDecision::session, 0},
        {"copied while asked, refused", false, false, ClipboardConsentDecision::deny, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new hub for each row forgets the session's earlier permission, so the owner is asked
        // every time.
        makeHub();
        const std::string session = "asked";
        sent_.clear();
        if (row.anotherDeviceReceives) join("s2");  // tablet-2 is always allowed
        ClipboardPeerRef ref{session, "tablet-9", "Tablet 9", 1,
                             [this, session](const nlohmann::ordered_json& m) { sent_[session].push_back(Json::parse(m.dump())); }};
        // The row's name is part of the text, so no row's copy repeats the one before it, which
        // would not be offered as new.
        const std::string text = std::string("copy ") + row.name;
        if (row.copiedBeforeTheAsk) copy({{"text/plain"}, text});
        hub_->handleMessage(ref, Json::parse(R"({"op":"join","on":true})"));
        ASSERT_TRUE(panel_.answer);
        ASSERT_EQ(got(session, "state").back()["state"], "asking");
        if (!row.copiedBeforeTheAsk) {
            pasteboard_.copy({{"text/plain"}, text});
            // With a device receiving, the clipboard is looked at before the owner answers.
            if (row.anotherDeviceReceives) main_.advance(ClipboardHub::kPollInterval);
        }
        panel_.answer(row.answer);
        // Without another receiver the copy may be noticed at this poll, after the answer, and
        // must still count as made while the owner was asked.
        main_.advance(ClipboardHub::kPollInterval);
        const auto events = got(session, "event");
        ASSERT_EQ(events.size(), row.events);
        // A row that expects no event has no first element to look at.
        if (row.events)
            EXPECT_EQ(events[0]["items"][0]["reps"][0]["d"], base64Encode(std::vector<uint8_t>(text.begin(), text.end())));
        // Copies made from then on reach an allowed device as ever, once each.
        copy({{"text/plain"}, std::string("later ") + row.name});
        // The later copy adds one for an allowed device: 1 + 1 = 2 when the first copy arrived, 0
        // + 1 = 1 when it was made before the question. A refused device stays at 0.
        EXPECT_EQ(got(session, "event").size(), row.events + (row.answer == ClipboardConsentDecision::deny ? 0 : 1));
    }
}

}  // namespace
}  // namespace velkora
