// Stream prefaces from a peer: any bytes give a result, and an accepted preface is exactly what the
// sender would have written for its channel.
#include <cstdlib>
#include <span>

#include "transport/framing/StreamPreface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto result = parseStreamPreface(std::span<const uint8_t>(data, size));
    if (auto* parsed = std::get_if<StreamPrefaceParsed>(&result)) {
        auto expected = makeStreamPreface(parsed->channel);
        if (size < kStreamPrefaceSize || !std::equal(expected.begin(), expected.end(), data)) std::abort();
    }
    if (std::holds_alternative<StreamPrefaceIncomplete>(result) && size >= kStreamPrefaceSize) std::abort();
    return 0;
}
