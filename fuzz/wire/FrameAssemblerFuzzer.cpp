// A media stream from a peer, cut into receives at the places the input chooses: the assembler never
// holds more than its bound (the receiver's real ones), and every payload it gives goes through the
// payload rules.
#include <cstdlib>
#include <span>

#include "transport/framing/FramePayloadRules.h"
#include "transport/framing/QUICFrameAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    if (size < 2) return 0;
    // First byte: the piece size; second: which stream and whether media is admitted.
    const size_t piece = size_t(data[0]) + 1;
    const bool video = data[1] & 1;
    const bool admitted = data[1] & 2;
    // The assembler the receiver makes for the stream, with its real bounds.
    auto made = makeMediaFrameAssembler(video ? TransportChannel::video : TransportChannel::audio);
    if (!made.ok()) std::abort();
    QUICFrameAssembler& assembler = *made;
    std::span<const uint8_t> rest(data + 2, size - 2);
    while (!rest.empty()) {
        auto take = std::min(piece, rest.size());
        auto result = assembler.append(rest.first(take));
        rest = rest.subspan(take);
        if (!result.ok()) {
            (void)mediaFramingFailure(video ? TransportChannel::video : TransportChannel::audio, result.error()).logLine(1);
            return 0;
        }
        if (static_cast<int64_t>(assembler.bufferedByteCount()) > assembler.maxBufferedBytes()) std::abort();
        for (const auto& payload : *result) {
            if (payload.empty() || static_cast<int64_t>(payload.size()) > assembler.maxPayloadBytes()) std::abort();
            (void)(video ? routeQUICVideoPayload(payload, admitted) : routeQUICAudioPayload(payload, admitted));
            (void)routeQUICControlPayload(payload);
            (void)routeTCPPayload(payload);
        }
    }
    return 0;
}
