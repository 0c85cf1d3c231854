// A device's "displayArrangeRequest": whatever it holds, a request that parses stays within its limits,
// and validation against two real displays either refuses it or names only displays that exist, at
// whole origins that pass the geometry check.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "displays/arrangement/DisplayArrangeMessages.h"
#include "displays/arrangement/DisplayArrangementValidation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    auto request = parseArrangeRequest(message);
    if (!request) return 0;
    if (request->origins.size() > 16 || request->base.size() > 16) std::abort();
    for (const auto& base : request->base)
        if (!(base.frame.width > 0) || !(base.frame.height > 0) || !std::isfinite(base.frame.x)) std::abort();

    ArrangementDisplay main{1, "", {0, 0, 1920, 1080}, true, {}, false, false, true};
    ArrangementDisplay side{2, "", {1920, 0, 1280, 800}, false, {3}, false, false, true};
    const std::vector<ArrangementDisplay> current{main, side};
    auto result = validateArrangement(request->origins, current, {{3, 2}});
    if (auto* changes = std::get_if<ArrangementOrigins>(&result)) {
        if (changes->empty()) std::abort();
        std::vector<ArrangementDisplay> proposed = current;
        for (auto& display : proposed) {
            auto moved = changes->find(display.id);
            if (moved == changes->end()) continue;
            if (!isValidOriginCoordinate(moved->second.x) || !isValidOriginCoordinate(moved->second.y)) std::abort();
            display.frame.x = moved->second.x;
            display.frame.y = moved->second.y;
        }
        for (const auto& [id, origin] : *changes)
            if (id != 1 && id != 2) std::abort();
        // The main display did not move, so relative origins are global ones here.
        if (!changes->count(1) && checkArrangementGeometry(proposed, current)) std::abort();
    }
    return 0;
}
