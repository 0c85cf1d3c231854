// Chunk sequences of whole messages as a peer could send them, in the real sizes: the input picks the
// message (its length up to 200,000 bytes, its bytes repeated from the input), how it is split, and
// then per step which chunk arrives next: in order, repeated, skipped, from another message, damaged in
// one field, or after a pause the assembler forgets partials in. Whatever arrives, the assembler keeps
// at most its bound of partials, and a message it completes is exactly the one that was sent.
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "wire/ControlChunking.h"

namespace {

struct Reader {
    std::span<const uint8_t> bytes;
    uint8_t next() {
        if (bytes.empty()) return 0;
        uint8_t b = bytes[0];
        bytes = bytes.subspan(1);
        return b;
    }
    uint16_t next16() { return uint16_t(next() << 8 | next()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    if (size < 6) return 0;
    Reader in{std::span<const uint8_t>(data, size)};
    // Two messages, so that chunks of one can land among the other's.
    std::vector<std::vector<uint8_t>> messages;
    std::vector<std::vector<nlohmann::ordered_json>> chunks;
    for (int m = 0; m < 2; ++m) {
        const size_t length = 1 + (size_t(in.next16()) * 3) % 200'000;
        const int64_t chunkSize = in.next() & 1 ? kControlChunkBytes : 4'000 + int64_t(in.next16() % 18'000);
        std::vector<uint8_t> message(length);
        for (size_t i = 0; i < length; ++i) message[i] = data[i % size];
        auto made = makeControlChunks(message, m + 1, chunkSize);
        if (!made) return 0;
        messages.push_back(std::move(message));
        chunks.push_back(std::move(*made));
    }
    ControlChunkAssembler assembler;
    std::vector<size_t> position(2, 0);
    double now = 0;
    while (!in.bytes.empty()) {
        const uint8_t op = in.next();
        const int m = op & 1;
        auto& at = position[size_t(m)];
        if (chunks[size_t(m)].empty()) continue;
        nlohmann::json chunk = chunks[size_t(m)][std::min(at, chunks[size_t(m)].size() - 1)];
        switch ((op >> 1) & 7) {
            case 0:
            case 1:
            case 2: ++at; break;                  // in order
            case 3: break;                        // the same chunk again
            case 4: at += 2; break;               // one skipped
            case 5: chunk["i"] = int64_t(in.next16()) - 2; ++at; break;
            case 6: {
                static const char* fields[] = {"n", "len", "sha", "d", "id"};
                const char* field = fields[in.next() % 5];
                chunk[field] = in.next() & 1 ? nlohmann::json(int64_t(in.next16()) - 1) : nlohmann::json("AAAA");
                ++at;
                break;
            }
            case 7: now += ControlChunkAssembler::kIdleSeconds + 1; continue;
        }
        auto received = receiveControlChunk(assembler, chunk, now, true);
        if (assembler.partials().size() > ControlChunkAssembler::kMaxPartials) std::abort();
        if (received.message) {
            // Only an intact message completes: compare with what either message was.
            if (*received.message != messages[0] && *received.message != messages[1]) std::abort();
        }
        now += 0.01;
    }
    return 0;
}
