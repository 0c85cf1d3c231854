// Bytes a waiting sender sends before its invitation is answered: the frame walk never reads past the
// buffer, every kept payload is a whole frame's, and the examination answers for any content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "receiver/invitations/WaitingSenderFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const auto& frame : velkora::extractJSONFrames(buffer)) {
        if (frame.empty() || frame.size() > 32'767 || frame.front() != '{') std::abort();
        total += frame.size() + 4;
    }
    if (total > size) std::abort();
    (void)velkora::examineWaitingSender(buffer);
    return 0;
}
