// Frame assembly of a video stream carrying 256 KB payloads (target: at least 1 GB/s), and a 4 MiB
// control message chunked and reassembled (target: under 20 ms).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "wire/ControlChunking.h"
#include "transport/framing/FramePayloadRules.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/framing/QUICFrameAssembler.h"

namespace {

using namespace velkora;

void FrameAssembly256KB(benchmark::State& state) {
    constexpr size_t kPayload = 256 * 1024;
    constexpr size_t kFrames = 16;
    std::vector<uint8_t> payload(kPayload, 0x42);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < kFrames; ++i) {
        auto frame = *makeLengthPrefixedFrame(payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The receiver reads in pieces of up to 256 KiB.
    const size_t piece = static_cast<size_t>(kReceiveChunkBytes);
    for (auto _ : state) {
        QUICFrameAssembler assembler(kVideoMaxPayloadBytes, kVideoMaxBufferedBytes);
        size_t delivered = 0;
        for (size_t at = 0; at < stream.size(); at += piece) {
            auto n = std::min(piece, stream.size() - at);
            auto result = assembler.append(std::span<const uint8_t>(stream.data() + at, n));
            for (const auto& p : *result) delivered += p.size();
        }
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(FrameAssembly256KB)->Unit(benchmark::kMicrosecond);

std::string largestMessage() {
    std::string message = "{\"type\":\"layout\",\"pad\":\"";
    message += std::string(4 * 1024 * 1024 - message.size() - 2, 'x');
    message += "\"}";
    return message;
}

// Splitting into frame texts and reassembling from the chunk objects the receiver's dispatcher hands
// over (it parses every control frame to find its type, chunked or not).
void ChunkAndReassemble4MiB(benchmark::State& state) {
    const std::string message = largestMessage();
    int64_t id = 0;
    std::vector<nlohmann::json> received;
    for (const auto& text : prepareControlMessageSend(message, "layout", true, id).texts)
        received.push_back(nlohmann::json::parse(text));
    for (auto _ : state) {
        int64_t chunkID = 0;
        auto send = prepareControlMessageSend(message, "layout", true, chunkID);
        benchmark::DoNotOptimize(send.texts.data());
        ControlChunkAssembler assembler;
        ControlChunkAssembler::AddResult last;
        for (const auto& chunk : received) last = assembler.add(chunk, 0);
        if (last.bytes.size() != message.size()) state.SkipWithError("message not reassembled");
    }
}
BENCHMARK(ChunkAndReassemble4MiB)->Unit(benchmark::kMillisecond);

// The whole road for comparison: split, parse every frame as the dispatcher does, reassemble and parse
// the reassembled message for dispatch.
void ChunkParseAndDispatch4MiB(benchmark::State& state) {
    const std::string message = largestMessage();
    for (auto _ : state) {
        int64_t id = 0;
        auto send = prepareControlMessageSend(message, "layout", true, id);
        ControlChunkAssembler assembler;
        size_t completed = 0;
        for (const auto& text : send.texts) {
            auto received = receiveControlChunk(assembler, nlohmann::json::parse(text), 0, true);
            if (received.message) completed = received.message->size();
        }
        if (completed != message.size()) state.SkipWithError("message not reassembled");
    }
}
BENCHMARK(ChunkParseAndDispatch4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
