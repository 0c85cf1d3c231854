// "receiverUI" messages and app gesture commands from a peer: a decoded update written back decodes to
// the same update.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "wire/ReceiverUIPreferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    if (auto commands = appGestureCommandsFromJSON(message)) {
        if (appGestureCommandsFromJSON(nlohmann::json::parse(toJSON(*commands).dump())) != commands) std::abort();
        (void)commands->zoomIn.displayText();
    }
    if (auto update = ReceiverUIPreferenceUpdate::decode(message)) {
        if (ReceiverUIPreferenceUpdate::decode(nlohmann::json::parse(update->message().dump())) != update) std::abort();
    }
    return 0;
}
