/*
 * Feeds hand-built JSON messages to the reply decoder and checks what comes out of it. The first
 * test calls the decoder directly, because it expects refusals; the others go through one helper
 * that expects the message to be accepted. Together they fix the decoder's leniency: beyond a bad
 * op, a bad field costs only itself, its list element or its list. They also fix the limits on
 * lists, texts and base64 data.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "workspace/client/messages/RemoteFilesReply.h"

namespace velkora {
namespace {

using json = nlohmann::json;

// A refused message fails the test with its JSON, but the empty default returned here lets the
// remaining checks run instead of reading an empty optional.
RemoteFilesReply decoded(const json& message) {
    auto reply = RemoteFilesReply::decode(message);
    EXPECT_TRUE(reply) << message.dump();
    return reply.value_or(RemoteFilesReply{});
}

TEST(RemoteFilesReply, OnlyAnUnusableOpRefusesAMessage) {
    struct Case {
        json message;
        bool decodes;
    };
    // The limit of 16 counts characters: the accented op takes more than 16 bytes and still
    // decodes. The last case has a wrong type in every field but the op and is accepted.
    const Case cases[] = {
        {{{"op", std::string(16, 'o')}}, true},
        {{{"op", std::string(17, 'o')}}, false},
        {{{"op", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}}, true},
        {{{"op", 5}}, false},
        {json::object(), false},
        {{{"op", "list"}, {"req", "x"}, {"entries", 5}, {"roots", "r"}, {"grant", 1}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteFilesReply::decode(c.message).has_value(), c.decodes) << c.message.dump();
}

TEST(RemoteFilesReply, WrongTypesCountAsAbsentAndNumbersFollowTheirOwnRules) {
    const auto plain = decoded({{"op", "list"}});
    EXPECT_TRUE(plain.ok);
    EXPECT_TRUE(plain.complete);
    EXPECT_FALSE(plain.truncated);
    EXPECT_TRUE(plain.entries.empty());
    // An error of the wrong type loses its text, yet its presence alone still makes the reply not
    // ok. An ok of the wrong type is ignored and stays true.
    const auto failed = decoded({{"op", "list"}, {"error", 5}});
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error);
    EXPECT_TRUE(decoded({{"op", "list"}, {"ok", "no"}}).ok);

    // A fractional req is dropped, while size and offset are cut to whole numbers: 7.5 gives 7 and
    // 3.9 gives 3. Digits in a string are not a number.
    const auto numbers = decoded({{"op", "download"}, {"req", 7.5}, {"size", 7.5}, {"o", 3.9}, {"x", 4.0}, {"n", "9"},
                                  {"entries", {{{"name", "a"}, {"size", 7.5}}}}});
    EXPECT_FALSE(numbers.req);
    EXPECT_EQ(numbers.size, 7);
    EXPECT_EQ(numbers.offset, 3);
    EXPECT_EQ(numbers.x, 4);
    EXPECT_FALSE(numbers.length);
    ASSERT_EQ(numbers.entries.size(), 1u);
    // Unlike the message's own size, an entry's fractional size is dropped, not cut.
    EXPECT_FALSE(numbers.entries[0].size);
}

TEST(RemoteFilesReply, ListsAreBoundedAndBadElementsSkippedOrTheWholeListDropped) {
    json roots = json::array();
    roots.push_back({{"id", ""}, {"name", "skipped"}});
    for (int i = 0; i < 40; ++i) roots.push_back({{"id", "R" + std::to_string(i)}});
    const auto many = decoded({{"op", "state"}, {"roots", roots}});
    // Of 41 roots the first 32 are looked at, and the one with an empty ID uses up a place, which
    // leaves R0 to R30.
    ASSERT_EQ(many.roots.size(), 31u);
    EXPECT_EQ(many.roots[0], (RemoteFileRootItem{"R0", "R0"}));

    // One element of the wrong type drops the whole list, whereas a list that is merely too long
    // is cut.
    EXPECT_TRUE(decoded({{"op", "list"}, {"entries", {{{"name", "a"}}, 5}}}).entries.empty());
    EXPECT_TRUE(decoded({{"op", "list"}, {"path", {"a", 5}}}).path.empty());
    json path = json::array();
    for (int i = 0; i < 70; ++i) path.push_back("p" + std::to_string(i));
    EXPECT_EQ(decoded({{"op", "list"}, {"path", path}}).path.size(), 64u);

    const auto entries = decoded({{"op", "search"}, {"root", "R"},
                                  {"entries", {{{"name", ".."}}, {{"name", "a/b"}}, {{"name", "d"}, {"dir", true}},
                                               {{"name", "app"}, {"kind", "app"}}, {{"name", "odd"}, {"dir", true}, {"kind", "sofa"}},
                                               {{"name", "found"}, {"in", 5}}}}});
    // The names ".." and "a/b" are skipped, so four of six entries remain and the indexes below
    // start at "d".
    ASSERT_EQ(entries.entries.size(), 4u);
    EXPECT_EQ(entries.entries[0].kind, RemoteFileKind::folder);
    EXPECT_EQ(entries.entries[1].kind, RemoteFileKind::app);
    // An unknown kind falls back to the dir flag.
    EXPECT_EQ(entries.entries[2].kind, RemoteFileKind::folder);
    EXPECT_EQ(entries.entries[3].location, std::vector<std::string>{});
    EXPECT_EQ(entries.entries[3].root, "R");
    EXPECT_EQ(entries.entries[3].id(), "R//found");
    // Without "in" an entry does not take the message's root, so the part before the first slash
    // is empty.
    EXPECT_EQ(entries.entries[0].id(), "//d");
    const auto rootless = decoded({{"op", "search"}, {"entries", {{{"name", "found"}, {"in", {"x", "y"}}}}}});
    EXPECT_FALSE(rootless.entries.at(0).root);
    EXPECT_EQ(rootless.entries.at(0).id(), "/x/y/found");

    EXPECT_EQ(decoded({{"op", "openWithApps"}, {"apps", {{{"name", "No bundle"}}, {{"bundle", "b"}, {"name", "B"}}}}}).apps,
              (std::vector<RemoteOpenWithApp>{{"b", "B", false}}));
}

TEST(RemoteFilesReply, BytesAndTextsStayWithinTheirBounds) {
    const std::string longest(40'000, 'A');
    // Four base64 characters carry three bytes, so 40,000 give exactly 30,000. One more group
    // drops the data instead of cutting it.
    EXPECT_EQ(decoded({{"op", "data"}, {"d", longest}}).data->size(), 30'000u);
    EXPECT_FALSE(decoded({{"op", "data"}, {"d", longest + "AAAA"}}).data);
    EXPECT_FALSE(decoded({{"op", "preview"}, {"jpeg", std::string(3'000'001, 'A')}}).image);
    EXPECT_FALSE(decoded({{"op", "preview"}, {"jpeg", "AAAA\nAAAA"}}).image);
    EXPECT_EQ(decoded({{"op", "preview"}, {"jpeg", "AAAA"}}).image->size(), 3u);
    // Characters, not bytes: "e" with a combining accent counts once.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "e\xcc\x81";
    // Each accented character is three bytes long, so the 32 kept of 40 take 96 bytes.
    EXPECT_EQ(decoded({{"op", "list"}, {"error", accented}}).error, accented.substr(0, 32 * 3));

    const auto grant = decoded({{"op", "state"}, {"grant", {{"duration", "always"}, {"scope", "allAccessible"},
                                                            {"caps", {"browse", "download", "upload", "modify", "delete",
                                                                      "a", "b", "c", "d"}},
                                                            {"hidden", "yes"}}}}).grant;
    ASSERT_TRUE(grant);
    EXPECT_TRUE(grant->always);
    EXPECT_TRUE(grant->allFiles);
    // Nine capabilities are sent and the first eight kept, so "d" is missing.
    EXPECT_EQ(grant->capabilities, (std::set<std::string>{"browse", "download", "upload", "modify", "delete", "a", "b", "c"}));
    EXPECT_FALSE(grant->hidden);

    const auto info = decoded({{"op", "info"}, {"info", json::object()}}).info;
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, RemoteFileInfo{});
}

}  // namespace
}  // namespace velkora
