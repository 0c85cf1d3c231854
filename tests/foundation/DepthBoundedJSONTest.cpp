// The bounded JSON parse reads every text into the value the JSON library's own parse reads, of the same
// number types, and refuses what that one refuses for the same reason: the fast reader may only be faster.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/DepthBoundedJSON.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

// The value with each number's kind written out: the library's comparison holds 0 and 0u, or 1 and 1.0, equal.
std::string typed(const Json& value) {
    // Builds a text in which two values are equal only if their shapes, contents and number kinds
    // are. The letter goes in front of the dumped digits, so 1 read as unsigned gives u1 and 1.0
    // gives f1.0.
    switch (value.type()) {
    case Json::value_t::number_unsigned: return "u" + value.dump();
    case Json::value_t::number_integer: return "i" + value.dump();
    case Json::value_t::number_float: return "f" + value.dump();
    case Json::value_t::array: {
        std::string text = "[";
        for (const auto& item : value) text += typed(item) + ",";
        return text + "]";
    }
    case Json::value_t::object: {
        std::string text = "{";
        // Dumping the key quotes and escapes it, so a key holding a NUL or a quote cannot blur
        // into the text around it. The library's default object keeps its keys sorted, so the
        // order in the source text plays no part.
        for (const auto& [key, item] : value.items()) text += Json(key).dump() + ":" + typed(item) + ",";
        return text + "}";
    }
    // Strings, booleans and null need no mark: a dumped string carries its quotes, so "true" and
    // true already differ.
    default: return value.dump();
    }
}

std::string nested(int depth, const std::string& inside = "0") {
    // The depth must not be negative, as the cast would turn it into a huge length. nested(2)
    // gives [[0]].
    return std::string(size_t(depth), '[') + inside + std::string(size_t(depth), ']');
}

std::string objects(int depth) {
    std::string text;
    // Each round opens one object inside the last, so objects(2) gives {"k":{"k":0}}.
    for (int i = 0; i < depth; ++i) text += R"({"k":)";
    return text + "0" + std::string(size_t(depth), '}');
}

TEST(DepthBoundedJSON, ReadsEachTextAsTheLibraryDoesAndRefusesWhatItRefuses) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string base64(120'000, 'Q');
    // A row holds no expected result: the library's own parse supplies it in the loop below, so a
    // new row needs only a name and a text.
    const std::vector<Case> cases = {
        {"a message", R"({"type":"filesRequest","op":"read","req":7,"offset":98304,"ok":true,"none":null})"},
        {"unsigned, signed and floating numbers", "[0,5,-5,1.0,1E2,-0.0,2.5e-3,9223372036854775807,-9223372036854775808]"},
        {"the largest unsigned number", "[18446744073709551615]"},
        {"integers past 64 bits read as floating", "[18446744073709551616,-9223372036854775809]"},
        {"a signed zero beside an unsigned one", "[0,-0]"},
        {"a name holding -0 beside a zero", R"({"name":"scan-01.png","size":0})"},
        {"a bare signed zero", "-0"},
        {"a bare number, string and literal", "12"},
        {"a key twice keeps its last value", R"({"a":1,"b":[1],"a":{"c":2}})"},
        {"escapes and a surrogate pair", R"(["\"\\\/\b\f\n\r\t","\u00e9\u20ac\ud83d\ude00","\u0000"])"},
        {"a key holding a NUL", R"({"a\u0000b":1})"},
        {"UTF-8 text", "[\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\"]"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
        {"whitespace around", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n"},
        {"a long string, as a download piece carries", R"({"type":"filesReply","data":")" + base64 + R"("})"},
        {"a text past what a thread keeps its parser for", "[\"" + std::string(600'000, 'x') + "\",1]"},
        {"nested up to the bound", nested(8)},
        {"nested past the bound", nested(9)},
        {"objects up to the bound", objects(8)},
        {"objects past the bound", objects(9)},
        {"too deep before ill-formed UTF-8", std::string(20, '[') + "\"\xFF\""},
        {"ill-formed UTF-8 before too deep", "[\"\xFF\"," + nested(20) + "]"},
        {"a million arrays never closed", std::string(1'000'000, '[')},
        {"a lone high surrogate", R"(["\ud800"])"},
        {"a lone low surrogate", R"(["\udc00"])"},
        {"a high surrogate before a letter", R"(["\ud800\u0041"])"},
        {"an encoded surrogate", "[\"\xED\xA0\x80\"]"},
        {"an overlong encoding", "[\"\xC0\xAF\"]"},
        {"a cut-off character", "[\"\xE2\x82\"]"},
        {"a control character", "[\"a\x01\"]"},
        {"a number too large for a double", "[1e400]"},
        {"a leading zero", "[01]"},
        {"a bare minus", "[-]"},
        {"a point without digits", "[1.]"},
        {"a bad literal", "[nul]"},
        {"a bad escape", R"({"type":"p\qing"})"},
        {"text after the value", R"({"a":1} x)"},
        {"a NUL after the value", std::string("[1] \0", 5)},
        {"two values", "[1][2]"},
        {"empty", ""},
        {"only whitespace", "  "},
    };
    // With this bound nested(8) sits exactly at the limit and nested(9) is one array past it.
    constexpr int kDepth = 8;
    for (const auto& c : cases) {
        // Names the row in a failure message, which would otherwise show only the shared line of
        // the loop.
        SCOPED_TRACE(c.name);
        const auto reference = parseDepthBoundedJSONByLibrary(c.text, kDepth);
        const auto parsed = parseDepthBoundedJSON(c.text, kDepth);
        // This has to stop the test, because the next lines dereference both results or read both
        // errors according to the reference alone. A mismatch therefore also ends the remaining
        // rows.
        ASSERT_EQ(parsed.ok(), reference.ok());
        if (reference.ok()) EXPECT_EQ(typed(*parsed), typed(*reference));
        else EXPECT_EQ(parsed.error(), reference.error());
        // The same characters go through the byte overload without a copy. The length is passed
        // along, so the NUL that ends the five-character row "[1] \0" reaches the parser instead
        // of cutting the text short.
        const std::span bytes(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        const auto fromBytes = parseDepthBoundedJSON(bytes, kDepth);
        ASSERT_EQ(fromBytes.ok(), reference.ok());
        if (reference.ok()) EXPECT_EQ(typed(*fromBytes), typed(*reference));
    }
    // The refusals themselves, as the callers tell them apart.
    EXPECT_EQ(parseDepthBoundedJSON(nested(9), kDepth).error(), DepthBoundedRefusal::tooDeep);
    // The ninth bracket passes the bound long before the ill-formed byte is reached, so depth
    // decides. In the next line the same byte sits one array deep and the text is refused as not
    // JSON.
    EXPECT_EQ(parseDepthBoundedJSON(std::string(20, '[') + "\"\xFF\"", kDepth).error(), DepthBoundedRefusal::tooDeep);
    EXPECT_EQ(parseDepthBoundedJSON("[\"\xFF\"]", kDepth).error(), DepthBoundedRefusal::notJSON);
    // A plain 0 is unsigned, while -0 is a signed integer that prints as 0. The last comma comes
    // from typed, which writes one after each item.
    EXPECT_EQ(typed(*parseDepthBoundedJSON("[0,-0,1.5]", kDepth)), "[u0,i0,f1.5,]");
}

// One thread's parser read a large text and then small ones, and other threads read theirs meanwhile:
// each value is its own text's.
TEST(DepthBoundedJSON, ThreadsAndTextsOfAnySizeReadTheirOwnValues) {
    std::vector<std::thread> threads;
    // Each thread copies t, since the loop variable changes and is gone before the threads finish.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Every third text, from i = 0 on, carries 700,000 characters and the others 10 +
                // i, so the reader goes from a huge text straight to one of 11 characters and back
                // again. The values of t and i show whose text a result came from.
                const std::string text = R"({"t":)" + std::to_string(t) + R"(,"i":)" + std::to_string(i) + R"(,"s":")" +
                                         std::string(size_t(i % 3 == 0 ? 700'000 : 10 + i), char('a' + t)) + R"("})";
                const auto parsed = parseDepthBoundedJSON(text, 4);
                // A failure here leaves only the lambda, ending this thread's loop; the other
                // threads go on and are still joined.
                ASSERT_TRUE(parsed.ok());
                EXPECT_EQ((*parsed)["t"], t);
                EXPECT_EQ((*parsed)["i"], i);
                // Reads the string by reference, so checking its length does not copy 700,000
                // characters.
                EXPECT_EQ((*parsed)["s"].get_ref<const std::string&>().size(), size_t(i % 3 == 0 ? 700'000 : 10 + i));
            }
        });
    // Destroying a thread that was not joined would terminate the process.
    for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace velkora
