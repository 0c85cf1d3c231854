// Trackpad layouts, overview detail requests and stage-peek ids from a peer: a parsed layout written
// back parses to the same sample.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "wire/TrackpadLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    if (auto sample = TrackpadLayoutWire::parse(message)) {
        if (sample->displays.size() > TrackpadLayoutWire::kMaxDisplays) std::abort();
        auto again = TrackpadLayoutWire::parse(
            nlohmann::json::parse(TrackpadLayoutWire::encode(sample->displays, sample->cursor, sample->inWindow).dump()));
        if (again != sample) std::abort();
    }
    if (auto request = parseOverviewDisplayDetailRequest(&message)) {
        if (request->region) (void)request->region->rect();
    }
    (void)parseTrackpadStagePeekID(message);
    return 0;
}
