// The stream state messages and numeric payloads from a peer: every reader answers without trapping.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "foundation/NumericPayloadReaders.h"
#include "wire/StreamStateMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    // The message is retyped for each name in turn, so one body reaches every parser under all
    // five types, whatever type it came with. A message that is not an object stays as it is and
    // still goes to each parser.
    for (const char* type : {"mirrorDisplayState", "maxFPSState", "streamCodecState", "videoState", "audioState"}) {
        if (message.is_object()) message["type"] = type;
        (void)MirrorDisplayStateUpdate::parse(message);
        if (auto update = MaxFPSStateUpdate::parse(message)) {
            auto body = update->encode();
            body["type"] = "maxFPSState";
            if (MaxFPSStateUpdate::parse(nlohmann::json::parse(body.dump())) != update) std::abort();
        }
        if (auto codec = parseStreamCodecStateMessage(message)) {
            if (parseStreamCodecStateMessage(nlohmann::json::parse(makeStreamCodecStateMessage(codec->codec, codec->reason).dump())) != codec)
                std::abort();
        }
        (void)parseVideoStateMessage(message);
        (void)parseAudioState(message);
    }
    // After the loop the object's "type" member holds "audioState", so even an object that arrived
    // empty gives the numeric readers one string.
    if (message.is_object()) {
        for (const auto& [key, value] : message.items()) {
            (void)numericIntValue(&value, -100000, 100000, true);
            // The dimension is computed only from a member that was read as a number under these
            // bounds.
            if (auto d = numericDoubleValue(&value, -1e12, 1e12)) (void)evenClampedDimension(*d);
        }
    }
    return 0;
}
