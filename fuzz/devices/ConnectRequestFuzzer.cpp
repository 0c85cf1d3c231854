// The one message the public connect-request port reads: any bytes give an intent, and only a
// well-formed manual request gives `manual`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/RemoteConnectRequestPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    auto intent = velkora::RemoteConnectRequestPolicy::decode(frame);
    if (intent == velkora::SessionInvitationIntent::manual && (size < 5 || size > 256)) std::abort();
    return 0;
}
