/*
 * Splits large control messages into chunk messages on the sending side and turns received chunks
 * back into one message. Messages under the size threshold go out whole, and larger ones are cut
 * into base64 pieces whose first carries the length and digest of the whole. On receipt the
 * assembler does the collecting, and a completed message is parsed once before it is handed on.
 */
#include "wire/ControlChunking.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"
#include "foundation/WireJSON.h"
#include "wire/ControlMessageParse.h"

namespace velkora {

std::optional<std::vector<nlohmann::ordered_json>> makeControlChunks(std::span<const uint8_t> message, int64_t id,
                                                                     int64_t chunkSize) {
    const auto count = static_cast<int64_t>(message.size());
    if (count == 0 || count > ControlChunkAssembler::kMaxMessageBytes || chunkSize <= 0) return std::nullopt;
    // Rounds up without adding to count: 50,000 bytes at 22,000 give 2 full chunks and a third of
    // 6,000.
    const int64_t n = count / chunkSize + (count % chunkSize != 0 ? 1 : 0);
    std::vector<nlohmann::ordered_json> chunks;
    chunks.reserve(static_cast<size_t>(n));
    for (int64_t t = 0; t < n; ++t) {
        const int64_t start = t * chunkSize;
        const int64_t end = start + std::min(chunkSize, count - start);
        nlohmann::ordered_json chunk;
        chunk["type"] = "chunk";
        chunk["id"] = id;
        chunk["i"] = t;
        chunk["n"] = n;
        chunk["d"] = base64Encode(message.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        // The assembler reads these two only from index 0 and checks the joined bytes against them
        // at the end.
        if (t == 0) {
            chunk["len"] = count;
            chunk["sha"] = shortDigest(message);
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Any value at or above the limit goes back to 1, so 0 is never given out.
int64_t nextControlChunkID(int64_t current) { return current < kMaxControlChunkID ? current + 1 : 1; }

ControlMessageSend prepareControlMessageSend(std::string_view json, std::optional<std::string_view> type,
                                             bool receiverTakesChunks, int64_t& chunkID) {
    if (json.size() < kChunkedControlMessageBytes) return {{std::string(json)}, std::nullopt};
    const auto count = static_cast<int64_t>(json.size());
    // The id moves on before the size check, so a message over the limit uses one up too.
    if (receiverTakesChunks) chunkID = nextControlChunkID(chunkID);
    if (!receiverTakesChunks || count > ControlChunkAssembler::kMaxMessageBytes)
        return {{},
                "control: " + std::string(type.value_or("?")) + " of " + std::to_string(json.size()) +
                    " bytes not sent (receiver can't take it in parts)"};

    // The texts are what serialising makeControlChunks' objects gives, written directly: every value
    // is an integer or plain ASCII, so nothing needs escaping.
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    // The smallest split message, 32,000 bytes, gives 2 chunks, of 22,000 and 10,000 bytes.
    const int64_t n = (count + kControlChunkBytes - 1) / kControlChunkBytes;
    const std::string head = "{\"type\":\"chunk\",\"id\":" + std::to_string(chunkID) + ",\"i\":";
    const std::string total = ",\"n\":" + std::to_string(n) + ",\"d\":\"";
    ControlMessageSend send;
    send.texts.reserve(static_cast<size_t>(n));
    for (int64_t t = 0; t < n; ++t) {
        const int64_t start = t * kControlChunkBytes;
        const int64_t size = std::min(kControlChunkBytes, count - start);
        std::string text;
        // A full chunk reserves 29,332 characters for its base64, which takes 29,336 with the
        // padded last group. The extra 64 cover that group, the index, the closing marks and the
        // first chunk's length and digest.
        text.reserve(head.size() + total.size() + static_cast<size_t>(size) / 3 * 4 + 64);
        text += head;
        text += std::to_string(t);
        text += total;
        appendBase64(text, bytes.subspan(static_cast<size_t>(start), static_cast<size_t>(size)));
        text += '"';
        // The digest is taken over the raw bytes of the whole message, not over this piece or its
        // base64.
        if (t == 0) text += ",\"len\":" + std::to_string(count) + ",\"sha\":\"" + shortDigest(bytes) + "\"";
        text += '}';
        send.texts.push_back(std::move(text));
    }
    return send;
}

ReceivedChunk receiveControlChunk(ControlChunkAssembler& assembler, const nlohmann::json& chunk, double now,
                                  bool receiverAccepted) {
    // Returns before the assembler is touched, so early chunks leave no partial behind.
    if (!receiverAccepted) return {};
    auto result = assembler.add(chunk, now);
    switch (result.kind) {
        case ControlChunkAssembler::AddResult::Kind::failed:
            return {"control chunk dropped: " + std::string(result.reason), std::nullopt, std::nullopt};
        case ControlChunkAssembler::AddResult::Kind::pending: return {};
        case ControlChunkAssembler::AddResult::Kind::complete: break;
    }
    auto parsed = wire::parseControlMessage(std::span<const uint8_t>(result.bytes));
    // Chunks inside chunks are not unpacked, so one reassembly never leads to another.
    if (parsed && wire::hasType(*parsed, "chunk")) return {};
    // The bytes are handed on even when parsing gave nothing; the discarded value tells the
    // dispatcher so.
    return {std::nullopt, std::move(result.bytes), parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded)};
}

}  // namespace velkora
