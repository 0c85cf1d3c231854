// The receiver's reading of "displayArrangeState": a message it keeps has a known state, a reason of at
// most 32 characters and a countdown from 1 to 60, and reads back the same once written again.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "displays/arrangement/DisplayArrangeMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    auto decoded = decodeArrangementState(message);
    if (!decoded) return 0;
    if (decoded->revertIn && (*decoded->revertIn < 1 || *decoded->revertIn > 60)) std::abort();
    if (decoded->reason && decoded->reason->size() > 32 * 4) std::abort();
    auto again = decodeArrangementState(nlohmann::json::parse(decoded->message().dump()));
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
