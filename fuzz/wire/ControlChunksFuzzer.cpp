// "chunk" messages from a peer, one JSON text per line, arriving a second apart. The assembler answers
// every one and never holds more than its partial limit; what it completes matches its digest.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "../ControlMessage.h"
#include "wire/ControlChunking.h"
#include "foundation/ShortDigest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ControlChunkAssembler assembler;
    double now = 0;
    while (!input.empty()) {
        auto end = input.find('\n');
        auto line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto chunk = fuzzing::controlMessage(line);
        if (chunk.is_discarded()) continue;
        auto received = receiveControlChunk(assembler, chunk, now, true);
        if (received.message && received.message->empty()) std::abort();
        if (assembler.partials().size() > ControlChunkAssembler::kMaxPartials) std::abort();
        now += 1;
    }
    // Whatever the input, its own bytes split and reassembled come back unchanged.
    int64_t id = 0;
    auto sent = prepareControlMessageSend(std::string_view(reinterpret_cast<const char*>(data), size).substr(0, 70'000),
                                          "fuzz", true, id);
    if (sent.texts.size() > 1) {
        ControlChunkAssembler fresh;
        ControlChunkAssembler::AddResult last;
        for (const auto& text : sent.texts) last = fresh.add(nlohmann::json::parse(text), 0);
        if (last.kind != ControlChunkAssembler::AddResult::Kind::complete ||
            std::string_view(reinterpret_cast<const char*>(last.bytes.data()), last.bytes.size()) !=
                std::string_view(reinterpret_cast<const char*>(data), std::min<size_t>(size, 70'000)))
            std::abort();
    }
    return 0;
}
