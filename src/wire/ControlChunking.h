#pragma once
// Large control messages travel as "chunk" control messages of at most 22,000 bytes of their JSON
// each, so that every frame stays a control payload. Only the sender splits; the receiver reassembles
// with ControlChunkAssembler.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/ControlChunkAssembler.h"

namespace velkora {

inline constexpr int64_t kControlChunkBytes = 22'000;
inline constexpr size_t kChunkedControlMessageBytes = 32'000;  // from this size on a message is split
inline constexpr int64_t kMaxControlChunkID = 1'000'000'000;

// The chunk objects of `message` in index order; none for an empty message, one over 4,194,304 bytes
// or a chunk size that is not positive.
std::optional<std::vector<nlohmann::ordered_json>> makeControlChunks(std::span<const uint8_t> message, int64_t id,
                                                                     int64_t chunkSize);

// The chunk id after `current`: ids run from 1 to 1,000,000,000 and then start again at 1.
int64_t nextControlChunkID(int64_t current);

// What the sender writes for one serialised control message: the JSON texts to frame, in order, or
// nothing and the line to log. `chunkID` is the session's last chunk id, advanced when the message is
// split; `receiverTakesChunks` is whether the receiver's hello has "chunks" above 0.
struct ControlMessageSend {
    std::vector<std::string> texts;
    std::optional<std::string> notSentLogLine;
};
ControlMessageSend prepareControlMessageSend(std::string_view json, std::optional<std::string_view> type,
                                             bool receiverTakesChunks, int64_t& chunkID);

// What the receiver does with one "chunk" message: nothing, log a dropped message, or dispatch the
// reassembled message. Chunks before the session is accepted are ignored, and a reassembled message
// that is itself a chunk is dropped without a word. The reassembled message comes with its parse (a
// discarded value when it is not JSON), so the dispatcher need not parse it again.
struct ReceivedChunk {
    std::optional<std::string> logLine;
    std::optional<std::vector<uint8_t>> message;
    std::optional<nlohmann::json> parsed;
};
ReceivedChunk receiveControlChunk(ControlChunkAssembler& assembler, const nlohmann::json& chunk, double now,
                                  bool receiverAccepted);

}  // namespace velkora
