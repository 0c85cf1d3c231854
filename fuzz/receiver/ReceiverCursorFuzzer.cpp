// The sender's pointer reports as the receiver reads them: any bytes as a control message, routed on
// "type" to the "cursor" and "cursorImg" handlers. Aborts when an accepted report carries a coordinate
// that is not finite or an accepted picture exceeds its bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "receiver/window/ReceiverCursorMessages.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReceiverCursorMessages messages({[](double x, double y, bool) {
                                                if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
                                            },
                                            [](const ReceiverCursorImage& image) {
                                                if (image.png.size() > ReceiverCursorMessages::kMaxImageBase64Bytes ||
                                                    !std::isfinite(image.normalizedWidth) ||
                                                    !std::isfinite(image.normalizedHeight) || !std::isfinite(image.anchorX) ||
                                                    !std::isfinite(image.anchorY))
                                                    std::abort();
                                            }});
    auto message = fuzzing::controlMessage(data, size);
    if (!message.is_object()) return 0;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return 0;
    if (*type == "cursor") messages.handleCursor(message);
    else if (*type == "cursorImg") messages.handleCursorImage(message);
    if (size > 0 && data[0] == 'R') messages.resetForNewConnection();
    return 0;
}
