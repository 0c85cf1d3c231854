/*
 * Checks which control messages the parser reads and which it refuses, as too deep or as not JSON.
 * Two helpers build the payloads, a table sends them through the text overload, and those that are
 * read must equal what nlohmann::json makes of the same text. A second test sends bytes through
 * the other overload. The nesting cases are computed from kMaxControlMessageDepth, so they move
 * with the limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

using wire::ControlParseRefusal;
using wire::kMaxControlMessageDepth;

// `depth` arrays or objects around a 0 inside a message object (the object is one level more), closed or not.
std::string nestedIn(const std::string& open, const std::string& close, int depth, bool closed = true) {
    std::string text = R"({"type":"filesRequest","op":"state","req":7,"x":)";
    for (int i = 0; i < depth; ++i) text += open;
    // Unclosed text ends before the 0, which makes it malformed as well as deep; the table uses
    // this to see which refusal comes first.
    if (!closed) return text;
    text += "0";
    for (int i = 0; i < depth; ++i) text += close;
    return text + "}";
}

// Each entry opens an array, an object and an array, then closes all three. With the message
// object and "items" that is five levels at most, however large count is, so a depth counter that
// never went down on a closing bracket would wrongly refuse 10,000 entries.
std::string wide(int count) {
    std::string text = R"({"type":"clip","items":[)";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(R"([{"a":[1]}])");
    return text + "]}";
}

TEST(ControlMessageParse, RefusesWhatNestsPastTheLimitAndReadsTheRest) {
    struct Case {
        const char* name;
        std::string payload;
        std::optional<ControlParseRefusal> refusal;  // none: read
    };
    const int limit = kMaxControlMessageDepth;
    // The message object takes one level, so limit - 1 wrapped levels are still read and limit is
    // one too many; the bare array has no such object and may use the whole limit. A million
    // unclosed arrays give tooDeep although the text is not JSON either, while three unclosed ones
    // give notJSON. Brackets inside a string do not count.
    const std::vector<Case> cases = {
        {"a plain message", R"({"type":"ping","t":1.5})", std::nullopt},
        {"arrays up to the limit", nestedIn("[", "]", limit - 1), std::nullopt},
        {"one array past the limit", nestedIn("[", "]", limit), ControlParseRefusal::tooDeep},
        {"objects up to the limit", nestedIn(R"({"k":)", "}", limit - 1), std::nullopt},
        {"one object past the limit", nestedIn(R"({"k":)", "}", limit), ControlParseRefusal::tooDeep},
        {"a bare array at the limit", std::string(size_t(limit), '[') + std::string(size_t(limit), ']'), std::nullopt},
        {"a hundred thousand arrays", nestedIn("[", "]", 100'000), ControlParseRefusal::tooDeep},
        {"a million arrays never closed", nestedIn("[", "]", 1'000'000, false), ControlParseRefusal::tooDeep},
        {"deep inside a string", R"({"type":"clip","text":")" + std::string(100'000, '[') + R"("})", std::nullopt},
        {"ten thousand entries three deep", wide(10'000), std::nullopt},
        {"shallow but never closed", nestedIn("[", "]", 3, false), ControlParseRefusal::notJSON},
        {"text after the message", R"({"type":"ping"} x)", ControlParseRefusal::notJSON},
        {"two messages", R"({"type":"ping"}{"type":"ping"})", ControlParseRefusal::notJSON},
        {"a bad escape", R"({"type":"p\qing"})", ControlParseRefusal::notJSON},
        {"empty", "", ControlParseRefusal::notJSON},
    };
    for (const auto& c : cases) {
        auto parsed = wire::parseControlMessage(std::string_view(c.payload));
        if (c.refusal) {
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_EQ(parsed.error(), *c.refusal) << c.name;
        } else {
            ASSERT_TRUE(parsed.ok()) << c.name;
            // This parse throws on malformed text, so it runs only for payloads that are expected
            // to be read.
            EXPECT_EQ(*parsed, nlohmann::json::parse(c.payload)) << c.name;
        }
    }
}

TEST(ControlMessageParse, BytesReadAsTheTextDoes) {
    const std::string text = nestedIn("[", "]", kMaxControlMessageDepth);
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    auto parsed = wire::parseControlMessage(bytes);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), ControlParseRefusal::tooDeep);
    const std::string plain = R"({"type":"videoState","enabled":true})";
    auto read = wire::parseControlMessage(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)["enabled"], true);
    // The 64 is a literal here and does not follow kMaxControlMessageDepth as the nesting cases
    // do.
    EXPECT_EQ(wire::tooDeepControlMessageLine(200'011), "control message refused: nested deeper than 64 levels (200011 bytes)");
}

}  // namespace
}  // namespace velkora
