#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/text/Base64.h"
#include "wire/ControlChunking.h"
#include "foundation/ShortDigest.h"

namespace velkora {
namespace {

using Json = nlohmann::json;
using Kind = ControlChunkAssembler::AddResult::Kind;

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A compact JSON object of exactly `size` bytes.
std::string messageOfSize(size_t size, std::string_view type = "big") {
    std::string head = "{\"type\":\"" + std::string(type) + "\",\"pad\":\"";
    std::string text = head + std::string(size - head.size() - 2, 'x') + "\"}";
    return text;
}

// Chunks of a small message with small slices, as parsed JSON the receiver would see.
std::vector<Json> chunksOf(std::string_view message, int64_t id, int64_t size) {
    std::vector<Json> out;
    auto chunks = makeControlChunks(bytesOf(message), id, size);
    for (const auto& chunk : *chunks) out.push_back(Json::parse(chunk.dump()));
    return out;
}

TEST(ShortDigestAndBase64, KnownValues) {
    EXPECT_EQ(shortDigest(bytesOf("hello")), "2cf24dba5fb0a30e");
    EXPECT_EQ(shortDigest(bytesOf("")), "e3b0c44298fc1c14");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm9-", "=Zm9", "Zg==Zg==", "Z=g="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(MakeControlChunks, ChunkZeroCarriesLengthAndDigest) {
    auto chunks = makeControlChunks(bytesOf("hello"), 7, 2);
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 3u);
    EXPECT_EQ((*chunks)[0].dump(), R"({"type":"chunk","id":7,"i":0,"n":3,"d":"aGU=","len":5,"sha":"2cf24dba5fb0a30e"})");
    EXPECT_EQ((*chunks)[1].dump(), R"({"type":"chunk","id":7,"i":1,"n":3,"d":"bGw="})");
    EXPECT_EQ((*chunks)[2].dump(), R"({"type":"chunk","id":7,"i":2,"n":3,"d":"bw=="})");

    EXPECT_FALSE(makeControlChunks({}, 1, 22'000));
    std::vector<uint8_t> tooLong(4'194'305, 'a');
    EXPECT_FALSE(makeControlChunks(tooLong, 1, 22'000));
    EXPECT_FALSE(makeControlChunks(bytesOf("hello"), 1, 0));
    auto whole = makeControlChunks(bytesOf("hello"), 1, INT64_MAX);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 1u);
}

TEST(ControlMessageSend, SplitsFrom32000Bytes) {
    struct Case {
        size_t size;
        bool receiverTakesChunks;
        std::vector<size_t> slices;  // empty: sent whole (when the log line is absent)
        std::optional<std::string> logLine;
    };
    const std::vector<Case> cases = {
        {31'999, false, {}, std::nullopt},
        {32'000, true, {22'000, 10'000}, std::nullopt},
        {32'000, false, {}, "control: big of 32000 bytes not sent (receiver can't take it in parts)"},
        {4'194'305, true, {}, "control: big of 4194305 bytes not sent (receiver can't take it in parts)"},
    };
    for (const auto& c : cases) {
        std::string message = messageOfSize(c.size);
        int64_t chunkID = 41;
        auto send = prepareControlMessageSend(message, "big", c.receiverTakesChunks, chunkID);
        EXPECT_EQ(send.notSentLogLine, c.logLine) << c.size;
        if (c.logLine) {
            EXPECT_TRUE(send.texts.empty());
            continue;
        }
        if (c.slices.empty()) {
            EXPECT_EQ(send.texts, std::vector<std::string>{message});
            EXPECT_EQ(chunkID, 41);
            continue;
        }
        EXPECT_EQ(chunkID, 42);
        ASSERT_EQ(send.texts.size(), c.slices.size());
        std::string joined;
        for (size_t t = 0; t < send.texts.size(); ++t) {
            auto chunk = Json::parse(send.texts[t]);
            EXPECT_EQ(chunk["id"], 42);
            EXPECT_EQ(chunk["i"], t);
            auto slice = base64Decode(chunk["d"].get<std::string>());
            ASSERT_TRUE(slice);
            EXPECT_EQ(slice->size(), c.slices[t]);
            joined.append(slice->begin(), slice->end());
        }
        EXPECT_EQ(joined, message);
    }
}

TEST(ControlMessageSend, TextsAreTheChunkObjectsSerialised) {
    for (size_t size : {32'000u, 44'000u, 66'001u}) {
        std::string message = messageOfSize(size);
        int64_t chunkID = 999'999'999;
        auto send = prepareControlMessageSend(message, "big", true, chunkID);
        auto chunks = makeControlChunks(bytesOf(message), 1'000'000'000, 22'000);
        ASSERT_TRUE(chunks);
        std::vector<std::string> dumped;
        for (const auto& chunk : *chunks) dumped.push_back(chunk.dump());
        EXPECT_EQ(send.texts, dumped) << size;
    }
}

TEST(ControlMessageSend, TheLargestMessageRoundTripsIn191Chunks) {
    std::string message = messageOfSize(4'194'304, "layout");
    int64_t chunkID = 0;
    auto send = prepareControlMessageSend(message, "layout", true, chunkID);
    ASSERT_EQ(send.texts.size(), 191u);
    ControlChunkAssembler assembler;
    for (size_t t = 0; t + 1 < send.texts.size(); ++t) {
        EXPECT_LT(send.texts[t].size(), 32'767u);
        auto received = receiveControlChunk(assembler, Json::parse(send.texts[t]), 1.0, true);
        EXPECT_FALSE(received.logLine);
        EXPECT_FALSE(received.message);
    }
    auto last = receiveControlChunk(assembler, Json::parse(send.texts.back()), 1.0, true);
    ASSERT_TRUE(last.message);
    EXPECT_EQ(std::string(last.message->begin(), last.message->end()), message);
    EXPECT_TRUE(assembler.partials().empty());
}

TEST(ControlMessageSend, ChunkIDWrapsToOne) {
    EXPECT_EQ(nextControlChunkID(0), 1);
    EXPECT_EQ(nextControlChunkID(999'999'999), 1'000'000'000);
    EXPECT_EQ(nextControlChunkID(1'000'000'000), 1);
}

// A step of a reassembly scenario: the chunk, the time, and what add() answers.
struct Step {
    Json chunk;
    double now;
    Kind kind;
    std::string reason = "";
};

Json with(Json chunk, const std::string& key, Json value) {
    if (value.is_null())
        chunk.erase(key);
    else
        chunk[key] = std::move(value);
    return chunk;
}

TEST(ControlChunkAssembler, Scenarios) {
    const auto a = chunksOf("{\"type\":\"x\",\"v\":123456}", 1, 8);  // 3 chunks of 8, 8, 7 bytes
    const auto b = chunksOf("{\"type\":\"y\"}", 2, 6);               // 2 chunks
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 2u);
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
        std::vector<int64_t> partialsAfter;
    };
    const std::vector<Scenario> scenarios = {
        {"in order", {{a[0], 0, Kind::pending}, {a[1], 1, Kind::pending}, {a[2], 2, Kind::complete}}, {}},
        {"interleaved messages", {{a[0], 0, Kind::pending}, {b[0], 0, Kind::pending}, {b[1], 0, Kind::complete},
                                  {a[1], 0, Kind::pending}, {a[2], 0, Kind::complete}}, {}},
        {"i as a string is malformed and leaves others",
         {{b[0], 0, Kind::pending}, {with(a[1], "i", "1"), 0, Kind::failed, "malformed"}}, {2}},
        {"d too long is malformed", {{b[0], 0, Kind::pending}, {with(b[1], "d", std::string(29'342, 'A')), 0, Kind::failed, "malformed"}}, {2}},
        {"d of 29,341 characters is decoded", {{b[0], 0, Kind::pending}, {with(b[1], "d", std::string(29'341, 'A')), 0, Kind::failed, "bad base64"}}, {}},
        {"missing n is malformed", {{with(a[0], "n", nullptr), 0, Kind::failed, "malformed"}}, {}},
        {"bad base64 drops the partial", {{a[0], 0, Kind::pending}, {with(a[1], "d", "!!!!"), 0, Kind::failed, "bad base64"},
                                          {a[2], 0, Kind::failed, "no start"}}, {}},
        {"len 0", {{a[0], 0, Kind::pending}, {with(a[0], "len", 0), 0, Kind::failed, "bad header"}}, {}},
        {"len over 4 MiB", {{with(a[0], "len", 4'194'305), 0, Kind::failed, "bad header"}}, {}},
        {"15-character sha", {{with(a[0], "sha", "0123456789abcde"), 0, Kind::failed, "bad header"}}, {}},
        {"n 0", {{with(a[0], "n", 0), 0, Kind::failed, "bad header"}}, {}},
        {"len below n", {{with(with(a[0], "n", 30), "len", 29), 0, Kind::failed, "bad header"}}, {}},
        {"missing sha", {{with(a[0], "sha", nullptr), 0, Kind::failed, "bad header"}}, {}},
        {"no start", {{a[1], 0, Kind::failed, "no start"}}, {}},
        {"0 then 2 then 1", {{a[0], 0, Kind::pending}, {a[2], 0, Kind::failed, "out of order"}, {a[1], 0, Kind::failed, "no start"}}, {}},
        {"n differs from chunk 0", {{a[0], 0, Kind::pending}, {with(a[1], "n", 4), 0, Kind::failed, "out of order"}}, {}},
        {"repeated chunk", {{a[0], 0, Kind::pending}, {a[1], 0, Kind::pending}, {a[1], 0, Kind::failed, "out of order"}}, {}},
        {"too long", {{with(a[0], "len", 20), 0, Kind::pending}, {a[1], 0, Kind::pending}, {a[2], 0, Kind::failed, "too long"}}, {}},
        {"short", {{with(a[0], "len", 30), 0, Kind::pending}, {a[1], 0, Kind::pending}, {a[2], 0, Kind::failed, "short"}}, {}},
        {"upper-case digest", {{with(a[0], "sha", "ABCDEF0123456789"), 0, Kind::pending}, {a[1], 0, Kind::pending},
                               {a[2], 0, Kind::failed, "digest"}}, {}},
        {"restart with chunk 0", {{a[0], 0, Kind::pending}, {a[1], 0, Kind::pending}, {a[0], 1, Kind::pending},
                                  {a[1], 1, Kind::pending}, {a[2], 1, Kind::complete}}, {}},
        {"15.0 s idle still accepted", {{a[0], 10, Kind::pending}, {a[1], 25, Kind::pending}, {a[2], 40, Kind::complete}}, {}},
        {"15.5 s idle is gone", {{a[0], 10, Kind::pending}, {a[1], 25.5, Kind::failed, "no start"}}, {}},
        {"idle partials go when any chunk arrives", {{a[0], 0, Kind::pending}, {b[0], 16, Kind::pending}}, {2}},
    };
    for (const auto& s : scenarios) {
        ControlChunkAssembler assembler;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            auto result = assembler.add(s.steps[i].chunk, s.steps[i].now);
            EXPECT_EQ(result.kind, s.steps[i].kind) << s.name << " step " << i;
            EXPECT_EQ(result.reason, s.steps[i].reason) << s.name << " step " << i;
        }
        std::vector<int64_t> ids;
        for (const auto& [id, partial] : assembler.partials()) ids.push_back(id);
        EXPECT_EQ(ids, s.partialsAfter) << s.name;
    }
}

TEST(ControlChunkAssembler, CompleteGivesTheExactBytes) {
    const std::string message = "{\"type\":\"x\",\"v\":123456}";
    ControlChunkAssembler assembler;
    ControlChunkAssembler::AddResult last;
    for (const auto& chunk : chunksOf(message, 9, 8)) last = assembler.add(chunk, 0);
    ASSERT_EQ(last.kind, Kind::complete);
    EXPECT_EQ(std::string(last.bytes.begin(), last.bytes.end()), message);
}

TEST(ControlChunkAssembler, AFifthMessageEvictsTheOneTouchedLongestAgo) {
    ControlChunkAssembler assembler;
    const double touched[] = {3, 1, 4, 2};  // id 2 is the oldest
    for (int64_t id = 1; id <= 4; ++id)
        ASSERT_EQ(assembler.add(chunksOf("{\"k\":\"abcdef\"}", id, 4)[0], touched[id - 1]).kind, Kind::pending);

    // Chunk 0 of a pending id restarts it without evicting anything.
    ASSERT_EQ(assembler.add(chunksOf("{\"k\":\"abcdef\"}", 3, 4)[0], 5).kind, Kind::pending);
    EXPECT_EQ(assembler.partials().size(), 4u);

    ASSERT_EQ(assembler.add(chunksOf("{\"k\":\"abcdef\"}", 5, 4)[0], 6).kind, Kind::pending);
    std::vector<int64_t> ids;
    for (const auto& [id, partial] : assembler.partials()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4, 5}));
}

TEST(ReceiveControlChunk, AcceptanceNestingAndLogLines) {
    ControlChunkAssembler assembler;
    const auto nested = chunksOf(R"({"type":"chunk","id":1})", 3, 100);
    const auto plain = chunksOf(R"({"type":"ping"})", 4, 100);

    auto early = receiveControlChunk(assembler, plain[0], 0, false);
    EXPECT_FALSE(early.logLine);
    EXPECT_FALSE(early.message);

    auto nestedResult = receiveControlChunk(assembler, nested[0], 0, true);
    EXPECT_FALSE(nestedResult.logLine);
    EXPECT_FALSE(nestedResult.message);

    auto dropped = receiveControlChunk(assembler, with(plain[0], "i", 1), 0, true);
    EXPECT_EQ(dropped.logLine, "control chunk dropped: no start");

    auto delivered = receiveControlChunk(assembler, plain[0], 0, true);
    ASSERT_TRUE(delivered.message);
    ASSERT_TRUE(delivered.parsed);
    EXPECT_EQ(delivered.parsed->value("type", ""), "ping");
    EXPECT_EQ(std::string(delivered.message->begin(), delivered.message->end()), R"({"type":"ping"})");
}

}  // namespace
}  // namespace velkora
