// Lock-screen tags on input: the receiver tags a message while the sender's lock screen shows, the sender
// reads the tag back. The first four bytes are the view the receiver tags with, the rest a message. Any
// message reads without fault; a tagged input message reads as tagged, with the view when it is above 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "receiver/control/LockScreenInputTag.h"
#include "sender/lockscreen/HostLockNotice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t view = 0;
    std::memcpy(&view, data, 4);
    const auto parsed = velkora::fuzzing::controlMessage(data + 4, size - 4);
    if (parsed.is_discarded()) return 0;
    const nlohmann::ordered_json message = parsed;

    auto untouched = velkora::readLockScreenTag(nlohmann::json(message));
    if (untouched.view && *untouched.view <= 0) std::abort();

    velkora::LockScreenInputTag tag{true, view};
    auto tagged = tag.tag(message);
    auto read = velkora::readLockScreenTag(nlohmann::json(tagged));
    if (read.view && *read.view <= 0) std::abort();
    if (tagged != message) {
        if (!read.tagged) std::abort();
        if (view > 0 && read.view != view) std::abort();
    }
    if (velkora::LockScreenInputTag{false, view}.tag(message) != message) std::abort();
    return 0;
}
